// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/records.h"

#include <QDate>
#include <QString>
#include <optional>

// Request bodies of the server endpoints. Keys are inserted in the order the server contract lists
// them; amounts are JSON floating numbers in euros written exactly from their cents (12.35, 0.29,
// and 12.0 for a whole amount); identifiers and optional dates
// that are absent go out as JSON null rather than being left out (except "iban", see bankBody).
namespace mivelo {

// An amount as every body writes it: the euros, exactly from the cents.
JsonBody amountBody(Money value);

JsonBody loginBody(const QString& email, const QString& password);
JsonBody registerBody(const QString& email, const QString& password, const QString& firstName);
// The e-mail is trimmed.
JsonBody forgotPasswordBody(const QString& email);
// The e-mail and the code are trimmed; the new password goes as typed.
JsonBody resetPasswordBody(const QString& code, const QString& email, const QString& newPassword);
JsonBody changePasswordBody(const QString& currentPassword, const QString& newPassword);

// "title", "category_id", "amount", "is_income", "transaction_date", "bank_account_id".
JsonBody transactionBody(const QString& title, const std::optional<QString>& categoryId,
                         Money amount, bool isIncome, const QDate& transactionDate,
                         const std::optional<QString>& bankAccountId);
// The same from a record (its title, categoryId, amount, isIncome, the calendar day of
// transactionDate and bankAccountId).
JsonBody transactionBody(const Transaction& transaction);

// "transfer_type" ("bank_to_bank"), "source_bank_account_id", "destination_bank_account_id",
// "amount", "transfer_date", "description" (trimmed, or null when blank).
JsonBody transferBody(const std::optional<QString>& sourceBankAccountId,
                      const std::optional<QString>& destinationBankAccountId, Money amount,
                      const QDate& transferDate, const QString& description);
JsonBody transferBody(const TransferDraft& draft);

// "name", "bank_name", "initial_balance", then "iban" only when there is one.
JsonBody bankBody(const QString& name, const QString& bankName, Money initialBalance,
                  const std::optional<QString>& iban);

// "title", "category_id", "amount", "is_income", "frequency", "day_of_month", "first_run",
// "next_run", "end_date", "bank_account_id", "is_active". "first_run" and "next_run" are both the
// date key of nextRun; "end_date" is null when there is none. An expense without a category id also
// carries its category name as "category_name", after "category_id": the server files it under
// that name, which keeps the name of a category deleted since.
JsonBody recurringBody(const RecurringTransaction& item);

// "name".
JsonBody categoryBody(const QString& name);

}  // namespace mivelo
