// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/request_bodies.h"

#include "app/api/formatting.h"

namespace mivelo {

namespace {

// The string is converted to UTF-8. An empty string goes out as "" and never as null, so a caller
// that wants null has to choose it itself.
JsonBody text(const QString& value) { return value.toStdString(); }

// Only an absent value becomes null: an optional holding an empty string still goes out as "".
// Both branches of the conditional must be a `JsonBody`, hence the explicit `JsonBody(nullptr)`.
JsonBody textOrNull(const std::optional<QString>& value) {
    return value ? text(*value) : JsonBody(nullptr);
}

JsonBody date(const QDate& value) { return text(dateKey(value)); }

}  // namespace

// The euros as a floating number, so that a whole amount is written with its decimal point. The
// double nearest the cents' decimal value is written as that decimal exactly, digit for digit
// ("12.35", never "12.349999999999999"), and the server reads it back to the same cents.
JsonBody amountBody(Money value) { return JsonBody(static_cast<double>(value.cents()) / 100); }

// Both values go exactly as passed, the e-mail untrimmed, unlike in the two password reset bodies.
JsonBody loginBody(const QString& email, const QString& password) {
    JsonBody body = JsonBody::object();
    body["email"] = text(email);
    body["password"] = text(password);
    return body;
}

JsonBody registerBody(const QString& email, const QString& password, const QString& firstName) {
    JsonBody body = JsonBody::object();
    body["email"] = text(email);
    body["password"] = text(password);
    body["first_name"] = text(firstName);
    return body;
}

JsonBody forgotPasswordBody(const QString& email) {
    JsonBody body = JsonBody::object();
    body["email"] = text(email.trimmed());
    return body;
}

// The parameters come in another order than the keys, code before e-mail. All three are plain
// strings, so swapped arguments would still compile.
JsonBody resetPasswordBody(const QString& code, const QString& email, const QString& newPassword) {
    JsonBody body = JsonBody::object();
    body["email"] = text(email.trimmed());
    body["code"] = text(code.trimmed());
    body["new_password"] = text(newPassword);
    return body;
}

JsonBody changePasswordBody(const QString& currentPassword, const QString& newPassword) {
    JsonBody body = JsonBody::object();
    body["current_password"] = text(currentPassword);
    body["new_password"] = text(newPassword);
    return body;
}

// The amount keeps the sign it is given; direction travels only in "is_income". An expense of 1235
// cents goes out as 12.35 with false.
JsonBody transactionBody(const QString& title, const std::optional<QString>& categoryId,
                         Money amountValue, bool isIncome, const QDate& transactionDate,
                         const std::optional<QString>& bankAccountId) {
    JsonBody body = JsonBody::object();
    body["title"] = text(title);
    body["category_id"] = textOrNull(categoryId);
    body["amount"] = amountBody(amountValue);
    body["is_income"] = isIncome;
    body["transaction_date"] = date(transactionDate);
    body["bank_account_id"] = textOrNull(bankAccountId);
    return body;
}

// The category's name is not sent, only its id. `date()` takes the day as stored, without
// converting the time zone, so a line at 23:30 on 31 March stays on 31 March.
JsonBody transactionBody(const Transaction& transaction) {
    return transactionBody(transaction.title, transaction.categoryId, transaction.amount,
                           transaction.isIncome, transaction.transactionDate.date(),
                           transaction.bankAccountId);
}

JsonBody transferBody(const std::optional<QString>& sourceBankAccountId,
                      const std::optional<QString>& destinationBankAccountId, Money amountValue,
                      const QDate& transferDate, const QString& description) {
    // Trimmed before the emptiness test below, so that a description of spaces only becomes null.
    const QString note = description.trimmed();
    JsonBody body = JsonBody::object();
    body["transfer_type"] = "bank_to_bank";
    body["source_bank_account_id"] = textOrNull(sourceBankAccountId);
    body["destination_bank_account_id"] = textOrNull(destinationBankAccountId);
    body["amount"] = amountBody(amountValue);
    body["transfer_date"] = date(transferDate);
    body["description"] = note.isEmpty() ? JsonBody(nullptr) : text(note);
    return body;
}

// The draft's `kind` and `personName` are not read and the type is always "bank_to_bank", so this
// suits only drafts of kind "bank".
JsonBody transferBody(const TransferDraft& draft) {
    return transferBody(draft.sourceBankAccountId, draft.destinationBankAccountId, draft.amount,
                        draft.date, draft.description);
}

// `initialBalance` is the opening balance, not the current one: both are `Money` in `BankAccount`,
// and passing the wrong one would compile.
JsonBody bankBody(const QString& name, const QString& bankName, Money initialBalance,
                  const std::optional<QString>& iban) {
    JsonBody body = JsonBody::object();
    body["name"] = text(name);
    body["bank_name"] = text(bankName);
    body["initial_balance"] = amountBody(initialBalance);
    // Without an IBAN the key is absent, not null.
    if (iban) body["iban"] = text(*iban);
    return body;
}

JsonBody recurringBody(const RecurringTransaction& item) {
    // Computed once, so "first_run" and "next_run" cannot differ.
    const QString runKey = dateKey(item.nextRun);
    JsonBody body = JsonBody::object();
    body["title"] = text(item.title);
    body["category_id"] = textOrNull(item.categoryId);
    // An income without a category id gets no name either. The key must be added here to keep its
    // place after "category_id".
    if (!item.categoryId && !item.isIncome) body["category_name"] = text(item.category);
    body["amount"] = amountBody(item.amount);
    body["is_income"] = item.isIncome;
    body["frequency"] = text(item.frequency);
    // Sent unclamped: an item of day 31 whose next run is 30 April still sends 31, from which
    // `followingRun` gets 31 May. Sending the run's own day would lose the 31.
    body["day_of_month"] = item.dayOfMonth;
    body["first_run"] = text(runKey);
    body["next_run"] = text(runKey);
    body["end_date"] = item.endDate ? text(dateKey(*item.endDate)) : JsonBody(nullptr);
    body["bank_account_id"] = textOrNull(item.bankAccountId);
    body["is_active"] = item.isActive;
    return body;
}

// The name goes as passed; trimming and the check for reserved names are not done here.
JsonBody categoryBody(const QString& name) {
    JsonBody body = JsonBody::object();
    body["name"] = text(name);
    return body;
}

}  // namespace mivelo
