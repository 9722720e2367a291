// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

namespace mivelo {

// Expense categories that always exist; they are never stored as the user's own categories.
inline constexpr std::array<QStringView, 4> builtInCategories{u"Alimentation", u"Logement",
                                                              u"Transport", u"Abonnement"};
// Category of transfers to and from a person.
inline constexpr QStringView transferToPersonCategory = u"Virement";
// Category of transfers between two own accounts.
inline constexpr QStringView bankTransferCategory = u"Transfert bancaire";
// Category of a line that names none.
inline constexpr QStringView fallbackCategory = u"Autre";
// Category carried by incomes.
inline constexpr QStringView incomeCategory = u"Revenus";
// Names that never become custom categories besides the built-in ones.
inline constexpr std::array<QStringView, 3> reservedCategoryNames{
    transferToPersonCategory, bankTransferCategory, fallbackCategory};

// True when the name is a built-in or reserved category (exact comparison, case included).
bool isBuiltInOrReservedCategory(QStringView name);

// One income or expense line. `amount` is the size of the line; `isIncome` gives its direction.
struct Transaction {
    std::optional<QString> id;
    std::optional<QString> userId;
    QString title;
    QString category = fallbackCategory.toString();
    std::optional<QString> categoryId;
    Money amount;
    bool isIncome = false;
    QDateTime transactionDate;
    std::optional<QString> recurringId;
    std::optional<QString> bankAccountId;
    bool isTransfer = false;
    std::optional<QString> transferId;

    Transaction() = default;
    Transaction(std::optional<QString> id, std::optional<QString> userId, QString title,
                QString category, std::optional<QString> categoryId, Money amount, bool isIncome,
                QDateTime transactionDate, std::optional<QString> recurringId,
                std::optional<QString> bankAccountId, bool isTransfer,
                std::optional<QString> transferId);

    // Never fails: every missing, null or unreadable value takes its fallback. `now` is the date of
    // a line without a readable "transaction_date".
    static Transaction fromMap(const Json& map, const QDateTime& now);

    bool operator==(const Transaction&) const = default;
};

struct BankAccount {
    std::optional<QString> id;
    std::optional<QString> userId;
    QString name = QStringLiteral("Compte");
    QString bankName;
    std::optional<QString> iban;
    Money balance;
    // The balance the account was opened with ("initial_balance"): sent back unchanged when the
    // account is edited, so that renaming an account never moves its balance.
    Money initialBalance;

    BankAccount() = default;
    BankAccount(std::optional<QString> id, std::optional<QString> userId, QString name,
                QString bankName, std::optional<QString> iban, Money balance);

    static BankAccount fromMap(const Json& map);

    bool operator==(const BankAccount&) const = default;
};

// A planned debit or credit. `frequency` is "monthly", "weekly" or "yearly".
struct RecurringTransaction {
    std::optional<QString> id;
    std::optional<QString> userId;
    QString title;
    QString category = fallbackCategory.toString();
    std::optional<QString> categoryId;
    Money amount;
    bool isIncome = false;
    QString frequency = QStringLiteral("monthly");
    int dayOfMonth = 1;
    QDateTime nextRun;
    std::optional<QDateTime> endDate;
    std::optional<QString> bankAccountId;
    bool isActive = false;

    RecurringTransaction() = default;
    RecurringTransaction(std::optional<QString> id, std::optional<QString> userId, QString title,
                         QString category, std::optional<QString> categoryId, Money amount,
                         bool isIncome, QString frequency, int dayOfMonth, QDateTime nextRun,
                         std::optional<QDateTime> endDate, std::optional<QString> bankAccountId,
                         bool isActive);

    // Never fails; `now` is the next run of an item without a readable "next_run".
    static RecurringTransaction fromMap(const Json& map, const QDateTime& now);

    bool operator==(const RecurringTransaction&) const = default;
};

// A category of the user's own; the name is trimmed and never empty.
struct CustomCategory {
    std::optional<QString> id;
    QString name;

    CustomCategory() = default;
    CustomCategory(std::optional<QString> id, QString name);

    bool operator==(const CustomCategory&) const = default;
};

// One entry of the server's category list as a custom category: the text form of "id" (none when
// missing) and of "name" trimmed; none when the name is empty or built-in or reserved.
std::optional<CustomCategory> customCategoryFromEntry(const Json& entry);

// Every entry that makes a custom category, in list order.
std::vector<CustomCategory> customCategoriesFromList(const std::vector<Json>& entries);

// One bar of the six-month trend; `expenses` is a positive size.
struct MonthSummary {
    QString label;
    Money income;
    Money expenses;

    MonthSummary() = default;
    MonthSummary(QString label, Money income, Money expenses);

    bool operator==(const MonthSummary&) const = default;
};

// What the transfer form hands over. `kind` is "bank" (between two own accounts), "person_out"
// (money sent to a person) or "person_in" (money received from a person).
struct TransferDraft {
    QString kind;
    std::optional<QString> sourceBankAccountId;
    std::optional<QString> destinationBankAccountId;
    QString personName;
    Money amount;
    QDate date;
    QString description;

    TransferDraft() = default;
    TransferDraft(QString kind, std::optional<QString> sourceBankAccountId,
                  std::optional<QString> destinationBankAccountId, QString personName, Money amount,
                  QDate date, QString description);

    bool operator==(const TransferDraft&) const = default;
};

// A newer published version of the application.
struct AppUpdateInfo {
    QString latestVersion;
    QString downloadUrl;
    QString message;
    bool forceUpdate = false;

    AppUpdateInfo() = default;
    AppUpdateInfo(QString latestVersion, QString downloadUrl, QString message, bool forceUpdate);

    bool operator==(const AppUpdateInfo&) const = default;
};

}  // namespace mivelo
