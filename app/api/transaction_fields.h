// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/money.h"
#include "app/api/records.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace mivelo {

// How the value of a transaction's field is read from a JSON line, by the rule of value_rules.h
// named here. A missing key and a JSON null are the same to every rule.
enum class FieldRule : uint8_t {
    kIdentifier,    // identifierValue: none for null
    kText,          // textValue, empty for null
    kCategory,      // textValue, fallbackCategory for null; see below
    kAmount,        // amountValue
    kFlag,          // toBool
    kTransferFlag,  // transferFlag
    kDate,          // dateValue, or the time of loading where it gives none
};
// The category, read with the list's category table (transactionFromFields): a blank name (missing,
// null or only spaces) on a line that has a category id takes the table's name for that id
// (fallbackCategory when the table does not know it).

// Where the compact list (TransactionList) keeps a text field: once for all the lines that share
// its value (users, categories, accounts), or among each line's own bytes (ids, titles).
enum class Held : uint8_t { kShared, kOwn };

// The member of Transaction a field is read into; its type follows from the rule.
using TransactionMember =
    std::variant<std::optional<QString> Transaction::*, QString Transaction::*,
                 Money Transaction::*, bool Transaction::*, QDateTime Transaction::*>;

struct TransactionField {
    std::string_view key;          // its name in a line of JSON
    std::string_view fallbackKey;  // read in its place when `key` is missing or null; empty: none
    FieldRule rule;
    TransactionMember member;
    Held held = Held::kShared;  // texts only; the category is always shared
};

// The fields of a transaction line, their JSON names and how each is read: the reading of a JSON
// row (Transaction::fromMap), the compact list's lines and the list reader's fast path all follow
// this table. A new field is one line here and its member of Transaction.
inline constexpr std::array kTransactionFields{
    TransactionField{"id", {}, FieldRule::kIdentifier, &Transaction::id, Held::kOwn},
    TransactionField{"user_id", {}, FieldRule::kIdentifier, &Transaction::userId},
    TransactionField{"title", {}, FieldRule::kText, &Transaction::title, Held::kOwn},
    TransactionField{"category_name", "category", FieldRule::kCategory, &Transaction::category},
    TransactionField{"category_id", {}, FieldRule::kIdentifier, &Transaction::categoryId},
    TransactionField{"amount", {}, FieldRule::kAmount, &Transaction::amount},
    TransactionField{"is_income", {}, FieldRule::kFlag, &Transaction::isIncome},
    TransactionField{"transaction_date", {}, FieldRule::kDate, &Transaction::transactionDate},
    TransactionField{"recurring_id", {}, FieldRule::kIdentifier, &Transaction::recurringId},
    TransactionField{"bank_account_id", "bank_id", FieldRule::kIdentifier,
                     &Transaction::bankAccountId},
    TransactionField{"is_transfer", {}, FieldRule::kTransferFlag, &Transaction::isTransfer},
    TransactionField{
        "transfer_id", {}, FieldRule::kIdentifier, &Transaction::transferId, Held::kOwn},
};
inline constexpr size_t kTransactionFieldCount = kTransactionFields.size();

// The line of a JSON row by the table; with `categoryNamesById`, a blank category name is taken
// from it as kCategory says. Never fails: every missing, null or unreadable value takes its
// fallback, `now` being the date of a line without a readable date.
Transaction transactionFromFields(const Json& row, const QDateTime& now,
                                  const QHash<QString, QString>* categoryNamesById);

// --- The table at compile time. ------------------------------------------------------------------

// The member of field `F`, typed.
template <size_t F>
constexpr auto fieldMember() {
    constexpr TransactionMember member = kTransactionFields[F].member;
    return std::get<member.index()>(member);
}

// The field read into `member`.
template <typename T>
constexpr size_t fieldOf(T Transaction::*member) {
    constexpr size_t typed = TransactionMember(static_cast<T Transaction::*>(nullptr)).index();
    for (size_t f = 0; f < kTransactionFieldCount; ++f) {
        const TransactionMember& held = kTransactionFields[f].member;
        if (held.index() == typed && std::get<typed>(held) == member) return f;
    }
    throw "no field is read into this member";
}

// Calls `each.template operator()<F>()` for every field, in the table's order.
template <typename Each>
constexpr void forEachTransactionField(Each&& each) {
    [&]<size_t... F>(std::index_sequence<F...>) { (each.template operator()<F>(), ...); }
    (std::make_index_sequence<kTransactionFieldCount>());
}

// What a field takes in a line of the compact list.
enum class FieldStorage : uint8_t { kSharedText, kOwnText, kAmount, kFlag, kDate };

constexpr FieldStorage storageOf(const TransactionField& field) {
    switch (field.rule) {
        case FieldRule::kAmount:
            return FieldStorage::kAmount;
        case FieldRule::kFlag:
        case FieldRule::kTransferFlag:
            return FieldStorage::kFlag;
        case FieldRule::kDate:
            return FieldStorage::kDate;
        case FieldRule::kCategory:
            return FieldStorage::kSharedText;
        case FieldRule::kIdentifier:
        case FieldRule::kText:
            break;
    }
    return field.held == Held::kOwn ? FieldStorage::kOwnText : FieldStorage::kSharedText;
}

// How many fields a line holds of that storage.
constexpr size_t storageCount(FieldStorage storage) {
    return static_cast<size_t>(
        std::count_if(kTransactionFields.begin(), kTransactionFields.end(),
                      [storage](const TransactionField& f) { return storageOf(f) == storage; }));
}

// The place of field `f` among the line's fields of its storage.
constexpr size_t storageSlot(size_t f) {
    const FieldStorage storage = storageOf(kTransactionFields[f]);
    return static_cast<size_t>(std::count_if(
        kTransactionFields.begin(), kTransactionFields.begin() + static_cast<std::ptrdiff_t>(f),
        [storage](const TransactionField& other) { return storageOf(other) == storage; }));
}

// Each rule is read into a member of its type.
constexpr bool memberFitsRule(const TransactionField& field) {
    const auto holds = [&field]<typename T>(T Transaction::*) {
        return std::holds_alternative<T Transaction::*>(field.member);
    };
    switch (field.rule) {
        case FieldRule::kIdentifier:
            return holds(&Transaction::id);
        case FieldRule::kText:
        case FieldRule::kCategory:
            return holds(&Transaction::title);
        case FieldRule::kAmount:
            return holds(&Transaction::amount);
        case FieldRule::kFlag:
        case FieldRule::kTransferFlag:
            return holds(&Transaction::isIncome);
        case FieldRule::kDate:
            return holds(&Transaction::transactionDate);
    }
    return false;
}
static_assert(std::all_of(kTransactionFields.begin(), kTransactionFields.end(), memberFitsRule));
// The category's rule reads the line's category id, and the compact list's figures read these.
static_assert(fieldOf(&Transaction::categoryId) < kTransactionFieldCount);

}  // namespace mivelo
