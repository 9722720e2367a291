// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "server/common/api_error.h"
#include "server/storage/records.h"

namespace mivelo::server {

inline constexpr const char* kTransactionNotFound = "Transaction introuvable.";
inline constexpr const char* kBankNotFound = "Compte bancaire introuvable.";
inline constexpr const char* kCategoryNotFound = "Catégorie introuvable.";
inline constexpr const char* kRecurringNotFound = "Prélèvement introuvable.";
inline constexpr const char* kTransferNotFound = "Virement introuvable.";

// Names the server gives lines itself.
inline constexpr const char* kIncomeCategory = "Revenus";
inline constexpr const char* kTransferCategory = "Transfert bancaire";

// A quota reached answers 409 (the request is sound; the user's data already holds the most rows of
// that kind), naming the kind and the limit.
[[noreturn]] inline void quotaReached(const char* whatPlural, std::int64_t limit) {
    throw ApiError(409, std::string("Limite atteinte : vous ne pouvez pas avoir plus de ") +
                            std::to_string(limit) + " " + whatPlural + ".");
}

// Turns the outcome of a write into the reply the user reads; Ok passes.
inline void checkWrite(WriteStatus status, const char* notFound) {
    switch (status) {
        case WriteStatus::Ok:
            return;
        case WriteStatus::NotFound:
            throw ApiError(404, notFound);
        case WriteStatus::UnknownCategory:
            throw ApiError(404, kCategoryNotFound, "Champ « category_id »");
        case WriteStatus::UnknownBankAccount:
            throw ApiError(404, kBankNotFound, "Champ « bank_account_id »");
        case WriteStatus::SameAccount:
            throw ApiError(400, "Les deux comptes doivent être différents.");
        case WriteStatus::IsTransferLine:
            throw ApiError(409,
                           "Cette transaction fait partie d’un virement entre vos comptes : "
                           "supprimez le virement "
                           "puis enregistrez-en un nouveau.");
        case WriteStatus::QuotaReached:
            throw ApiError(409, "Limite atteinte pour votre compte.");
        case WriteStatus::Changed:
            throw ApiError(409,
                           "Cet élément vient d’être modifié ailleurs : rechargez puis réessayez.");
    }
}

}  // namespace mivelo::server
