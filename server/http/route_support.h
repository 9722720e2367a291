#pragma once

#include <string>

#include "server/common/api_error.h"
#include "server/storage/records.h"

namespace mivelo::server {

inline constexpr const char* kTransactionNotFound = "Transaction introuvable.";
inline constexpr const char* kBankNotFound = "Compte bancaire introuvable.";
inline constexpr const char* kCategoryNotFound = "Catégorie introuvable.";
inline constexpr const char* kRecurringNotFound = "Prélèvement introuvable.";
inline constexpr const char* kTransferNotFound = "Virement introuvable.";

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
                           "Cette transaction fait partie d’un virement entre vos comptes : supprimez le virement "
                           "puis enregistrez-en un nouveau.");
    }
}

}  // namespace mivelo::server
