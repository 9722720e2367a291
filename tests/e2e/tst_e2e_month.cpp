// SPDX-License-Identifier: GPL-3.0-or-later
// The month's work against the real server through the home screen's state: record an expense in
// a category the server does not know yet, read it back in the list, the figures and the ring, edit
// it, duplicate it, delete it; delete one line of a transfer and see the whole transfer go; duplicate
// a line of a transfer between own accounts as a new transfer, and one of a transfer to a person;
// cents that go to the server and come back exactly.
#include "app/api/api_client.h"
#include "app/api/request_bodies.h"
#include "app/banks/transfer_form.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_figures.h"
#include "app/budget/transaction_form.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/task_runner.h"

#include <QTest>
#include <algorithm>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// The held line of that title, a copy of its own: reloads replace the list.
std::optional<Transaction> titled(const HomePageState& state, const QString& title) {
    for (const Transaction& t : state.transactions())
        if (t.title == title) return t;
    return std::nullopt;
}

// The lines the server holds, read straight from it.
std::vector<Transaction> serverLines(ApiClient& api) {
    std::vector<Transaction> lines;
    const auto rows = run(api.getTransactions());
    if (!rows.ok()) qFatal("GET /transactions: %s", qPrintable(rows.failureText()));
    for (const Json& row : *rows.value)
        lines.push_back(Transaction::fromMap(row, QDateTime::currentDateTime()));
    return lines;
}

Money totalFor(const CategoryTotals& totals, const QString& name) {
    for (const auto& [category, total] : totals)
        if (category == name) return total;
    return -1_eur;
}
}  // namespace

class TestE2eMonth : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    ScriptedHomeUi ui;
    ScriptedHome home;

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("ines@exemple.fr", "Inès", "motdepasse")).ok());
        if (!api->isAuthenticated()) QVERIFY(run(api->login("ines@exemple.fr", "motdepasse")).ok());
        QVERIFY(
            run(api->createBank(bankBody("Courant", "Banque Verte", 1000_eur, std::nullopt))).ok());
        QVERIFY(
            run(api->createBank(bankBody("Livret", "Banque Verte", Money(), std::nullopt))).ok());
        home = ScriptedHome(*api, ui);
        QVERIFY(run(home->loadAll()).ok());
        QCOMPARE(home->banks().size(), size_t(2));
        QVERIFY(ui.shown.isEmpty());
    }
    void cleanupTestCase() {
        home.reset();
        api.reset();
    }

    void recordEditDuplicateDelete() {
        const QDate today = QDate::currentDate();
        QVERIFY(!home->categoryIdForName("Escalade"));

        // A new expense in a category the server does not know yet, on the first account.
        Transaction climbing;
        climbing.title = "Salle d’escalade";
        climbing.category = "Escalade";
        climbing.amount = 42.5_eur;
        climbing.transactionDate = QDateTime(today, QTime(0, 0));
        climbing.bankAccountId = home->banks()[0].id;
        const auto saved = run(home->saveTransaction(climbing));
        QVERIFY2(saved.ok(), qPrintable(saved.failureText()));
        QVERIFY(home->categoryIdForName("escalade"));

        QVERIFY(titled(*home, "Salle d’escalade"));
        const Transaction recorded =
            *titled(*home, "Salle d’escalade");  // a copy: reloads replace the list
        const Transaction* stored = &recorded;
        QCOMPARE(stored->category, QString("Escalade"));
        QCOMPARE(stored->categoryId, home->categoryIdForName("Escalade"));
        QCOMPARE(stored->amount, 42.5_eur);
        QCOMPARE(stored->bankAccountId, climbing.bankAccountId);
        const MonthView& view = home->monthView();
        QCOMPARE(view.monthlyExpenses, 42.5_eur);
        QCOMPARE(view.filteredTransactions.size(), size_t(1));
        QCOMPARE(totalFor(view.categoryTotals, "Escalade"), 42.5_eur);
        QCOMPARE(home->banks()[0].balance, 957.5_eur);

        // Edit: only the amount changes, the category id stays.
        Transaction edited = *stored;
        edited.amount = 45_eur;
        QVERIFY(run(home->saveTransaction(edited)).ok());
        QCOMPARE(titled(*home, "Salle d’escalade")->amount, 45_eur);
        QCOMPARE(titled(*home, "Salle d’escalade")->categoryId, stored->categoryId);
        QCOMPARE(home->monthView().monthlyExpenses, 45_eur);

        // Duplicate: a copy for today with the same fields.
        QVERIFY(run(home->duplicateTransaction(*titled(*home, "Salle d’escalade"))).ok());
        const std::optional<Transaction> copy = titled(*home, "Salle d’escalade (copie)");
        QVERIFY(copy);
        QCOMPARE(copy->amount, 45_eur);
        QCOMPARE(copy->category, QString("Escalade"));
        QCOMPARE(copy->bankAccountId, climbing.bankAccountId);
        QCOMPARE(copy->transactionDate.date(), today);
        QCOMPARE(home->monthView().monthlyExpenses, 90_eur);
        QCOMPARE(ui.shown.last(), QString("Transaction dupliquée pour aujourd’hui."));

        // Delete the copy: gone locally at once and on the server.
        QVERIFY(run(home->deleteTransaction(*copy)).ok());
        QVERIFY(!titled(*home, "Salle d’escalade (copie)"));
        QCOMPARE(ui.shown.last(), QString("Transaction supprimée."));
        QCOMPARE(home->banks()[0].balance, 955_eur);
        QVERIFY(run(home->loadAll()).ok());
        QVERIFY(!titled(*home, "Salle d’escalade (copie)"));
        QVERIFY(titled(*home, "Salle d’escalade"));
    }

    void deletingOneTransferLineRemovesTheTransfer() {
        const BankAccount from = home->banks()[0];
        const BankAccount to = home->banks()[1];
        QVERIFY(run(api->createTransfer(
                        transferBody(from.id, to.id, 100_eur, QDate::currentDate(), "Épargne")))
                    .ok());
        QVERIFY(run(home->loadAll()).ok());
        std::vector<Transaction> lines;
        for (const Transaction& t : home->transactions())
            if (t.isTransfer) lines.push_back(t);
        QCOMPARE(lines.size(), size_t(2));

        QVERIFY(run(home->deleteTransaction(lines[1])).ok());
        QCOMPARE(ui.shown.last(), QString("Virement supprimé."));
        for (const Transaction& t : home->transactions()) QVERIFY(!t.isTransfer);
        QVERIFY(run(home->loadAll()).ok());
        for (const Transaction& t : home->transactions()) QVERIFY(!t.isTransfer);
        QCOMPARE(home->banks()[1].balance, Money());
    }

    // Cents through the server and back: a month of +0,30 -0,10 -0,20 is exactly zero on the client
    // as on the server; a typed half cent is rounded once, before it leaves; the largest amount the
    // client lets through is the largest the server takes.
    void centsComeBackExactly() {
        const QDate february(2024, 2, 1);
        const auto line = [&](const char* title, Money amount, bool income, int day) {
            const auto sent = run(api->createTransaction(transactionBody(
                title, std::nullopt, amount, income, february.addDays(day), std::nullopt)));
            return sent.ok();
        };
        QVERIFY(line("Remboursement", 0.30_eur, true, 1));
        QVERIFY(line("Timbre", 0.10_eur, false, 2));
        QVERIFY(line("Photocopie", 0.20_eur, false, 3));
        QVERIFY(run(home->loadAll()).ok());
        MonthView view = computeMonthView(home->transactions(), february, MonthFilters{});
        QCOMPARE(view.monthTransactions.size(), size_t(3));
        QCOMPARE(view.monthlyIncome, 0.30_eur);
        QCOMPARE(view.monthlyExpenses, 0.30_eur);
        QCOMPARE(view.monthlyBalance, Money());
        QCOMPARE(computeMonthView(home->transactions(), february.addMonths(1), MonthFilters{})
                     .carriedBalance,
                 Money());

        TransactionForm form(std::nullopt, {}, february.addDays(4));
        form.title = "Demi-centime";
        form.amountText = "2,675";
        const auto record = form.submission();
        QVERIFY(std::holds_alternative<Transaction>(record));
        QVERIFY(run(home->saveTransaction(std::get<Transaction>(record))).ok());
        QVERIFY(line("Le plus grand montant", kMaxAmount, true, 5));
        QVERIFY(!line("Au-delà", kMaxAmount + 0.01_eur, true, 6));
        QVERIFY(run(home->loadAll()).ok());
        view = computeMonthView(home->transactions(), february, MonthFilters{});
        QCOMPARE(view.monthTransactions.size(), size_t(5));
        QCOMPARE(view.monthlyExpenses, 2.98_eur);
        QCOMPARE(view.monthlyIncome, kMaxAmount + 0.30_eur);
        QCOMPARE(view.monthlyBalance, kMaxAmount - 2.68_eur);
    }

    // Either line of a transfer between the two accounts: the transfer sheet opens filled in with
    // its accounts, amount and note, dated today; sent on the day the person picks, it is a second
    // transfer on the server whose two lines match the first.
    void duplicatingAnOwnAccountTransferLine_data() {
        QTest::addColumn<bool>("incomingLine");
        QTest::newRow("outgoing line") << false;
        QTest::newRow("incoming line") << true;
    }
    void duplicatingAnOwnAccountTransferLine() {
        QFETCH(bool, incomingLine);
        const BankAccount from = home->banks()[0];
        const BankAccount to = home->banks()[1];
        const QDate today = QDate::currentDate();
        QVERIFY(run(api->createTransfer(transferBody(from.id, to.id, 64.3_eur, today.addDays(-3),
                                                     "Épargne (juin)")))
                    .ok());
        QVERIFY(run(home->loadAll()).ok());
        std::optional<Transaction> line;
        for (const Transaction& t : home->transactions())
            if (t.isTransfer && t.isIncome == incomingLine) line = t;
        QVERIFY(line && line->transferId);
        const QString original = *line->transferId;

        ui.shown.clear();
        ui.filledTransfers.clear();
        QVERIFY(run(home->duplicateTransaction(*line)).ok());
        QVERIFY2(ui.shown.isEmpty(), qPrintable(ui.shown.join(" / ")));
        QCOMPARE(ui.filledTransfers.size(), size_t(1));
        QCOMPARE(ui.sheets.last(), QString("transfer: filled"));
        TransferDraft draft = ui.filledTransfers.front();
        QCOMPARE(draft.kind, transferKind::bank);
        QCOMPARE(draft.sourceBankAccountId, from.id);
        QCOMPARE(draft.destinationBankAccountId, to.id);
        QCOMPARE(draft.amount, 64.3_eur);
        QCOMPARE(draft.description, QString("Épargne (juin)"));
        QCOMPARE(draft.date, today);

        draft.date = today.addDays(-1);
        QVERIFY(run(home.bankOps->saveTransfer(draft)).ok());
        QCOMPARE(ui.shown.last(), QString("Virement enregistré."));
        std::vector<Transaction> copy;
        for (const Transaction& t : serverLines(*api))
            if (t.isTransfer && t.transferId && *t.transferId != original) copy.push_back(t);
        QCOMPARE(copy.size(), size_t(2));
        QCOMPARE(copy[0].transferId, copy[1].transferId);
        for (const Transaction& t : copy) {
            QCOMPARE(t.amount, 64.3_eur);
            QCOMPARE(t.transactionDate.date(), today.addDays(-1));
            QCOMPARE(t.category, QString("Transfert bancaire"));
            QCOMPARE(t.bankAccountId, t.isIncome ? to.id : from.id);
            QCOMPARE(t.title, t.isIncome ? "Virement de " + from.name + " (Épargne (juin))"
                                         : "Virement vers " + to.name + " (Épargne (juin))");
        }
        QVERIFY(copy[0].isIncome != copy[1].isIncome);

        QVERIFY(run(api->deleteTransfer(original)).ok());
        QVERIFY(run(api->deleteTransfer(*copy[0].transferId)).ok());
        QVERIFY(run(home->loadAll()).ok());
    }

    // A transfer to a person is a plain line in "Virement": it is copied as such, for today.
    void duplicatingAPersonTransferLine() {
        const BankAccount from = home->banks()[0];
        const QDate today = QDate::currentDate();
        QVERIFY(run(home.bankOps->saveTransfer(TransferDraft(transferKind::personOut, from.id,
                                                             std::nullopt, "Jean", 20_eur,
                                                             today.addDays(-2), QString())))
                    .ok());
        const std::optional<Transaction> line = titled(*home, "Virement vers Jean");
        QVERIFY(line);
        QCOMPARE(line->category, QString("Virement"));
        ui.shown.clear();
        QVERIFY(run(home->duplicateTransaction(*line)).ok());
        QCOMPARE(ui.shown, QStringList{"Transaction dupliquée pour aujourd’hui."});
        const std::optional<Transaction> copy = titled(*home, "Virement vers Jean (copie)");
        QVERIFY(copy);
        QCOMPARE(copy->category, QString("Virement"));
        QCOMPARE(copy->amount, 20_eur);
        QVERIFY(!copy->isIncome && !copy->isTransfer);
        QCOMPARE(copy->bankAccountId, from.id);
        QCOMPARE(copy->transactionDate.date(), today);
    }
};

QTEST_GUILESS_MAIN(TestE2eMonth)
#include "tst_e2e_month.moc"
