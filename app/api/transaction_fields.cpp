// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/transaction_fields.h"

#include "app/api/value_rules.h"

namespace mivelo {

namespace {

// A line with no field read yet: copied, where a fresh one would make its default category's text.
const Transaction& blankLine() {
    // Built once, on the first call, and const, so each copy starts from the same defaults and
    // shares the category's text.
    static const Transaction line;
    return line;
}

// kCategory: `value` is the name, or the fallback key's value where the name is missing or null.
QString categoryValue(const TransactionField& field, const Json& row, const Json& value,
                      const QHash<QString, QString>* categoryNamesById) {
    if (categoryNamesById) {
        // Only the main key is tested, not its fallback: with a table and a category id, the
        // table's name wins over a value under "category".
        const Json& name = memberOrNull(row, field.key);
        const Json& id =
            memberOrNull(row, kTransactionFields[fieldOf(&Transaction::categoryId)].key);
        const bool blank = name.is_null() || jsonTextForm(name).trimmed().isEmpty();
        // The id is looked up in its text form, so the table's keys must have that form too: a
        // blank name with id 7 looks up "7". Without an id, the reading below applies.
        if (blank && !id.is_null())
            return categoryNamesById->value(jsonTextForm(id), fallbackCategory.toString());
    }
    return textValue(value, fallbackCategory.toString());
}

}  // namespace

Transaction transactionFromFields(const Json& row, const QDateTime& now,
                                  const QHash<QString, QString>* categoryNamesById) {
    Transaction line = blankLine();
    // The body is instantiated once per field. The members differ in type, so the choice must be
    // `if constexpr`: a plain `if` would have to compile every assignment for every field.
    forEachTransactionField([&]<size_t F>() {
        constexpr TransactionField field = kTransactionFields[F];
        const Json& value = field.fallbackKey.empty()
                                ? memberOrNull(row, field.key)
                                : firstPresent(row, field.key, field.fallbackKey);
        // A reference into `line`; a copy would leave the line blank.
        auto& member = line.*fieldMember<F>();
        if constexpr (field.rule == FieldRule::kIdentifier) {
            member = identifierValue(value);
        } else if constexpr (field.rule == FieldRule::kText) {
            member = textValue(value, QString());
        } else if constexpr (field.rule == FieldRule::kCategory) {
            member = categoryValue(field, row, value, categoryNamesById);
        } else if constexpr (field.rule == FieldRule::kAmount) {
            member = amountValue(value);
        } else if constexpr (field.rule == FieldRule::kFlag) {
            member = toBool(value);
        } else if constexpr (field.rule == FieldRule::kTransferFlag) {
            member = transferFlag(value);
        } else {
            // Only `kDate` is left here. A new `FieldRule` needs its own branch above, or it would
            // be read as a date.
            member = dateValue(value).value_or(now);
        }
    });
    return line;
}

}  // namespace mivelo
