// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/api/transaction_list.h"

#include <QDate>
#include <QString>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// What the banks page shows, computed from the loaded lists alone: the month's completed lines
// (for all accounts or one), the balance the server holds, and the month's incomes, expenses and
// movement. Pure functions: the month, today and the chosen account are parameters.
namespace mivelo {

// The account label of a completed line whose account is not in the list.
inline constexpr QStringView noBankLabel = u"Banque non renseignée";

// Label of a line's account on the banks page: the name of the first account of that id, else
// "Banque non renseignée".
QString completedAccountLabel(std::span<const BankAccount> banks, const std::optional<QString>& id);

// Title of an account's card: its name when not blank, else its bank name.
QString bankCardTitle(const BankAccount& account);
// The card's second line: the bank name when name and bank name are both not blank and differ
// once trimmed; empty otherwise.
QString bankCardSubtitle(const BankAccount& account);
// An account in a drop-down: its name, then " • " and the bank name when there is one.
QString bankLabel(const BankAccount& account);

struct BanksView {
    QDate month;         // first day of the displayed month
    QString monthLabel;  // "Mars 2026"
    bool isCurrentMonth = false;
    // The chosen account, when the chosen id still names one.
    std::optional<BankAccount> selected;
    // An id was chosen but no account carries it any more: the page goes back to all accounts.
    bool selectionLost = false;
    // The month's lines dated up to today (of the chosen account only, when there is one), newest first.
    std::vector<Transaction> completed;
    Money totalBalance;  // every account's server balance added up
    Money balance;       // the chosen account's balance, else totalBalance
    // Incomes and expenses leave out the lines that move money between the person's own accounts
    // ("Transfert bancaire"): such a move is no income or expense. On the chosen account it is
    // summed apart, into it and out of it; over all accounts it is left out (its two lines cancel).
    Money incomes;
    Money expenses;
    Money ownTransfersIn;
    Money ownTransfersOut;
    // What the money of the month did: incomes minus expenses, plus the moves into the chosen
    // account minus those out of it.
    Money movement;
    QString summaryTitle;  // the chosen account's name, else "Tous les comptes"
    QString heading;       // "Transactions effectuées en …" / "… sur <account>"
};

// `month` may be any day of the month to show; `today` is the local date. A lost selection is
// shown as all accounts.
BanksView computeBanksView(std::span<const BankAccount> banks, const TransactionList& transactions,
                           const QDate& month, const QDate& today,
                           const std::optional<QString>& selectedBankId);
// The same over records of their own (tests; the page holds a TransactionList).
BanksView computeBanksView(std::span<const BankAccount> banks,
                           std::span<const Transaction> transactions, const QDate& month,
                           const QDate& today, const std::optional<QString>& selectedBankId);

// The account editor's rule: the account to save from the three fields as typed (name and bank
// trimmed, an IBAN that is blank once trimmed becomes none), keeping the id, owner and balances of
// the edited account; or the message to show when the name is blank.
std::variant<BankAccount, QString> editedBankAccount(const std::optional<BankAccount>& edited,
                                                     const QString& name, const QString& bankName,
                                                     const QString& iban);

}  // namespace mivelo
