// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/account_register.h"

#include "app/api/formatting.h"
#include "app/banks/banks_figures.h"
#include "app/budget/history_view.h"
#include "app/budget/home_page_state.h"

#include <algorithm>

namespace mivelo {

namespace {
// Builds the index of one account's lines and wraps it in a history screen. The screen's callbacks
// keep only the account's id and look the account up again in the home state each time they run,
// so they work from the list held at that moment. An id that matches no account gives an empty
// index and no subtitle.
const BankAccount* accountOf(std::span<const BankAccount> banks, const QString& id) {
    const auto found = std::find_if(banks.begin(), banks.end(),
                                    [&id](const BankAccount& bank) { return bank.id == id; });
    return found == banks.end() ? nullptr : &*found;
}
}  // namespace

HistoryIndex accountRegisterIndex(std::span<const BankAccount> banks, const TransactionList& lines,
                                  const QString& bankAccountId, const QDate& today) {
    const BankAccount* account = accountOf(banks, bankAccountId);
    // The account supplies the opening balance and the date the last day to count, so neither may
    // be missing. Leaving here also keeps the null pointer from being dereferenced below.
    if (!account || !today.isValid()) return {};
    return HistoryIndex::ofAccount(lines, bankAccountId, today.toJulianDay(),
                                   account->initialBalance);
}

HistoryScreen* makeAccountRegister(HomePageState& state, const QString& bankAccountId,
                                   MonthPageActions lineActions) {
    HistoryScreenSetup setup;
    setup.title = QStringLiteral("Tout l’historique du compte");
    setup.searchPlaceholder = QStringLiteral("Rechercher dans ce compte");
    setup.totals = HistoryTotals::EveryLine;  // a month's header says how the balance moved
    // The id is captured by value because the callback outlives this call. Today is read from the
    // state on each run, not fixed when the screen is made.
    setup.makeIndex = [bankAccountId](const HomePageState& home) {
        return accountRegisterIndex(home.banks(), home.transactions(), bankAccountId,
                                    home.now().date());
    };
    setup.subtitle = [bankAccountId](const HomePageState& home) -> std::optional<QString> {
        const BankAccount* account = accountOf(home.banks(), bankAccountId);
        if (!account) return std::nullopt;
        return bankCardTitle(*account) + QStringLiteral(" · Solde actuel : ") +
               formatMoney(account->balance);
    };
    setup.openLine = [](HomePageState& home, const Transaction& line, const QString&) {
        const QDate day = line.transactionDate.date();
        // A line without a valid date leaves the selected month as it was.
        if (day.isValid()) home.setSelectedMonth(day);
    };
    setup.lineActions = std::move(lineActions);
    // The setup is moved from here, so each of its fields has to be filled in before this line.
    auto* screen = new HistoryScreen(state, std::move(setup), QString());
    screen->setObjectName(QStringLiteral("accountRegister"));
    return screen;
}

}  // namespace mivelo
