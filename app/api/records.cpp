// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/records.h"

#include "app/api/transaction_fields.h"
#include "app/api/value_rules.h"

#include <algorithm>

namespace mivelo {

// Builds the client's records from decoded JSON objects. Each fromMap looks members up by key,
// passes them through a converter together with the value to use when nothing readable is there,
// and gives the results to a constructor that moves them into place; transactions go to
// transactionFromFields instead. Custom categories alone can be refused: their entries are
// filtered by this exact, case-sensitive comparison with the built-in and reserved names, so a
// name that differs only in case is not matched. The functions share no mutable state.
bool isBuiltInOrReservedCategory(QStringView name) {
    const auto equal = [name](QStringView candidate) { return candidate == name; };
    return std::any_of(builtInCategories.begin(), builtInCategories.end(), equal) ||
           std::any_of(reservedCategoryNames.begin(), reservedCategoryNames.end(), equal);
}

// The parameters carry the members' names: in `id(std::move(id))` the inner one is the parameter,
// left moved-from afterwards, so code added to the body must read the members.
Transaction::Transaction(std::optional<QString> id, std::optional<QString> userId, QString title,
                         QString category, std::optional<QString> categoryId, Money amount,
                         bool isIncome, QDateTime transactionDate,
                         std::optional<QString> recurringId, std::optional<QString> bankAccountId,
                         bool isTransfer, std::optional<QString> transferId)
    : id(std::move(id)),
      userId(std::move(userId)),
      title(std::move(title)),
      category(std::move(category)),
      categoryId(std::move(categoryId)),
      amount(amount),
      isIncome(isIncome),
      transactionDate(std::move(transactionDate)),
      recurringId(std::move(recurringId)),
      bankAccountId(std::move(bankAccountId)),
      isTransfer(isTransfer),
      transferId(std::move(transferId)) {}

// `now` comes from the caller, so a whole list can be read against one instant.
Transaction Transaction::fromMap(const Json& map, const QDateTime& now) {
    return transactionFromFields(map, now, nullptr);
}

BankAccount::BankAccount(std::optional<QString> id, std::optional<QString> userId, QString name,
                         QString bankName, std::optional<QString> iban, Money balance)
    : id(std::move(id)),
      userId(std::move(userId)),
      name(std::move(name)),
      bankName(std::move(bankName)),
      iban(std::move(iban)),
      balance(balance) {}

// Both balances are read up to kMaxBalance, since an opening balance plus its lines may pass
// kMaxAmount. For the balance, current_balance is asked for first and initial_balance second.
BankAccount BankAccount::fromMap(const Json& map) {
    BankAccount account(
        identifierValue(memberOrNull(map, "id")), identifierValue(memberOrNull(map, "user_id")),
        textValue(memberOrNull(map, "name"), QStringLiteral("Compte")),
        textValue(memberOrNull(map, "bank_name"), QString()),
        identifierValue(memberOrNull(map, "iban")),
        amountValue(firstPresent(map, "current_balance", "initial_balance"), kMaxBalance));
    // The constructor takes no opening balance, so it is set here; an account built directly keeps
    // the member's default.
    account.initialBalance = amountValue(memberOrNull(map, "initial_balance"), kMaxBalance);
    return account;
}

// Arguments go by position and neighbours share types (id and userId, title and category): a call
// that swaps them still compiles.
RecurringTransaction::RecurringTransaction(std::optional<QString> id, std::optional<QString> userId,
                                           QString title, QString category,
                                           std::optional<QString> categoryId, Money amount,
                                           bool isIncome, QString frequency, int dayOfMonth,
                                           QDateTime nextRun, std::optional<QDateTime> endDate,
                                           std::optional<QString> bankAccountId, bool isActive)
    : id(std::move(id)),
      userId(std::move(userId)),
      title(std::move(title)),
      category(std::move(category)),
      categoryId(std::move(categoryId)),
      amount(amount),
      isIncome(isIncome),
      frequency(std::move(frequency)),
      dayOfMonth(dayOfMonth),
      nextRun(std::move(nextRun)),
      endDate(std::move(endDate)),
      bankAccountId(std::move(bankAccountId)),
      isActive(isActive) {}

// `now` only stands in for a next_run that gives no date; an end_date that gives none leaves
// endDate empty.
RecurringTransaction RecurringTransaction::fromMap(const Json& map, const QDateTime& now) {
    const Json& day = memberOrNull(map, "day_of_month");
    // A null day, or one whose text form does not parse as an integer, becomes the 1st of the
    // month.
    const int dayOfMonth = day.is_null() ? 1 : parseDecimalInteger(jsonTextForm(day)).value_or(1);
    return RecurringTransaction(
        identifierValue(memberOrNull(map, "id")), identifierValue(memberOrNull(map, "user_id")),
        textValue(memberOrNull(map, "title"), QString()),
        textValue(firstPresent(map, "category_name", "category"), fallbackCategory.toString()),
        identifierValue(memberOrNull(map, "category_id")), amountValue(memberOrNull(map, "amount")),
        asBool(memberOrNull(map, "is_income")),
        textValue(memberOrNull(map, "frequency"), QStringLiteral("monthly")), dayOfMonth,
        dateValue(memberOrNull(map, "next_run")).value_or(now),
        dateValue(memberOrNull(map, "end_date")),
        identifierValue(firstPresent(map, "bank_account_id", "bank_id")),
        asBool(memberOrNull(map, "is_active")));
}

// Checks nothing about the name; customCategoryFromEntry does that before it calls this.
CustomCategory::CustomCategory(std::optional<QString> id, QString name)
    : id(std::move(id)), name(std::move(name)) {}

// The name is trimmed before both tests, so blanks alone count as empty and padding cannot hide a
// reserved name. The trimmed form is the one stored.
std::optional<CustomCategory> customCategoryFromEntry(const Json& entry) {
    const QString name = textValue(memberOrNull(entry, "name"), QString()).trimmed();
    if (name.isEmpty() || isBuiltInOrReservedCategory(name)) return std::nullopt;
    return CustomCategory(identifierValue(memberOrNull(entry, "id")), name);
}

// Keeps the order and any duplicates but skips refused entries: three entries with one refused
// give two categories, so positions need not match those of `entries`.
std::vector<CustomCategory> customCategoriesFromList(const std::vector<Json>& entries) {
    std::vector<CustomCategory> result;
    for (const Json& entry : entries)
        if (auto category = customCategoryFromEntry(entry)) result.push_back(std::move(*category));
    return result;
}

MonthSummary::MonthSummary(QString label, Money income, Money expenses)
    : label(std::move(label)), income(income), expenses(expenses) {}

// Does not compare `kind` with the account ids that are present: whoever builds the draft keeps
// them consistent.
TransferDraft::TransferDraft(QString kind, std::optional<QString> sourceBankAccountId,
                             std::optional<QString> destinationBankAccountId, QString personName,
                             Money amount, QDate date, QString description)
    : kind(std::move(kind)),
      sourceBankAccountId(std::move(sourceBankAccountId)),
      destinationBankAccountId(std::move(destinationBankAccountId)),
      personName(std::move(personName)),
      amount(amount),
      date(date),
      description(std::move(description)) {}

// The first three arguments are all QString, so the compiler cannot catch a wrong order.
AppUpdateInfo::AppUpdateInfo(QString latestVersion, QString downloadUrl, QString message,
                             bool forceUpdate)
    : latestVersion(std::move(latestVersion)),
      downloadUrl(std::move(downloadUrl)),
      message(std::move(message)),
      forceUpdate(forceUpdate) {}

}  // namespace mivelo
