// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/banks_figures.h"

#include "app/api/formatting.h"

#include <algorithm>

namespace mivelo {

namespace {
// Computes the figures and labels of the accounts page from the lists passed in, keeping nothing
// between calls. computeBanksView settles the month and the chosen account first, then filters and
// sorts the lines, and sums only the lines it kept, so the totals always match the list shown.
// Balances are taken from the account records, not added up from lines. Apart from that,
// editedBankAccount turns the editor's texts into an account or a message.
const BankAccount* accountWithId(std::span<const BankAccount> banks,
                                 const std::optional<QString>& id) {
    if (!id) return nullptr;
    const auto found =
        std::find_if(banks.begin(), banks.end(), [&](const BankAccount& b) { return b.id == id; });
    return found == banks.end() ? nullptr : &*found;
}
}  // namespace

QString completedAccountLabel(std::span<const BankAccount> banks,
                              const std::optional<QString>& id) {
    const BankAccount* account = accountWithId(banks, id);
    return account ? account->name : noBankLabel.toString();
}

QString bankCardTitle(const BankAccount& account) {
    // Trimming serves only the test: a name that is not blank is returned with its spaces.
    return account.name.trimmed().isEmpty() ? account.bankName : account.name;
}

QString bankCardSubtitle(const BankAccount& account) {
    const QString name = account.name.trimmed();
    const QString bank = account.bankName.trimmed();
    // With a blank name the title already shows the bank, and with equal texts a second line would
    // repeat it. "Alpha " and "Alpha" count as equal here.
    return !name.isEmpty() && !bank.isEmpty() && name != bank ? account.bankName : QString();
}

QString bankLabel(const BankAccount& account) {
    return account.bankName.isEmpty() ? account.name
                                      : account.name + QStringLiteral(" • ") + account.bankName;
}

BanksView computeBanksView(std::span<const BankAccount> banks,
                           std::span<const Transaction> transactions, const QDate& month,
                           const QDate& today, const std::optional<QString>& selectedBankId) {
    return computeBanksView(banks, TransactionList(transactions), month, today, selectedBankId);
}

BanksView computeBanksView(std::span<const BankAccount> banks, const TransactionList& transactions,
                           const QDate& month, const QDate& today,
                           const std::optional<QString>& selectedBankId) {
    BanksView view;
    // Any day is brought back to the first, so 15 March gives the range from 1 March up to, but
    // not including, 1 April.
    view.month = QDate(month.year(), month.month(), 1);
    view.monthLabel = monthLabel(view.month);
    view.isCurrentMonth = view.month.year() == today.year() && view.month.month() == today.month();

    for (const BankAccount& account : banks) view.totalBalance += account.balance;
    // The account is copied into the view. An id that matches nothing leaves it empty, and every
    // later step then treats the view as one of all accounts.
    if (const BankAccount* chosen = accountWithId(banks, selectedBankId)) view.selected = *chosen;
    view.selectionLost = selectedBankId.has_value() && !view.selected;

    // Carried out: in the month and not after today; a later day of the month is still to come.
    // Julian days: an invalid date is below every valid one, and an invalid month or today lets no
    // line through.
    const qint64 first = view.month.toJulianDay();
    const qint64 next = view.month.addMonths(1).toJulianDay();
    // With today at 10 March, March keeps days 1 to 10, February keeps all its days and April
    // keeps none.
    const qint64 last = today.toJulianDay();
    for (size_t i = 0; i < transactions.size(); ++i) {
        const qint64 day = transactions.julianDay(i);
        if (day == TransactionList::kNoDay || day < first || day >= next || day > last) continue;
        if (view.selected && transactions.bankAccountId(i) != view.selected->id) continue;
        view.completed.push_back(transactions[i]);
    }
    // The sort is stable, so lines with the same date and time stay in the order of the list.
    std::stable_sort(view.completed.begin(), view.completed.end(),
                     [](const Transaction& a, const Transaction& b) {
                         return a.transactionDate > b.transactionDate;
                     });

    // A move between own accounts is neither an income nor an expense. On the chosen account it is
    // counted apart, and in its movement, since the account's money did move; over all accounts its
    // two lines cancel and it is left out.
    for (const Transaction& t : view.completed) {
        if (t.category == bankTransferCategory) {
            if (view.selected)
                (t.isIncome ? view.ownTransfersIn : view.ownTransfersOut) += t.amount;
            continue;
        }
        (t.isIncome ? view.incomes : view.expenses) += t.amount;
    }
    // With incomes 2000, expenses 500, 100 moved in and 300 moved out, the movement is 1300. Over
    // all accounts both transfer sums stay zero, which leaves 1500.
    view.movement = view.incomes - view.expenses + view.ownTransfersIn - view.ownTransfersOut;
    // This is the balance held in the account record whatever month is displayed, so going back to
    // an earlier month does not change it.
    view.balance = view.selected ? view.selected->balance : view.totalBalance;
    view.summaryTitle = view.selected ? view.selected->name : QStringLiteral("Tous les comptes");
    view.heading = view.selected
                       ? QStringLiteral("Transactions effectuées sur ") + view.selected->name
                       : QStringLiteral("Transactions effectuées en ") + view.monthLabel;
    return view;
}

std::variant<BankAccount, QString> editedBankAccount(const std::optional<BankAccount>& edited,
                                                     const QString& name, const QString& bankName,
                                                     const QString& iban) {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) return QStringLiteral("Indiquez un nom de compte.");
    BankAccount account;
    // The whole record is copied before the three typed fields overwrite theirs, so whatever the
    // editor does not offer is kept.
    if (edited) account = *edited;
    if (!edited) account.balance = account.initialBalance = Money();
    account.name = trimmedName;
    account.bankName = bankName.trimmed();
    const QString trimmedIban = iban.trimmed();
    account.iban = trimmedIban.isEmpty() ? std::nullopt : std::optional<QString>(trimmedIban);
    return account;
}

}  // namespace mivelo
