// SPDX-License-Identifier: GPL-3.0-or-later
// Budgets per category against the real server through the home screen's state: a budget set,
// changed from a later month (the server ends the earlier one), changed in its own month, what
// rollover carries from the months before, the warning after an overspending expense, a budget
// ended from a month and one deleted; the server's refusals as the client shows them.
#include "app/api/api_client.h"
#include "app/budget/budget_api.h"
#include "app/budget/home_page_state.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/task_runner.h"

#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

class TestE2eBudgets : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    ScriptedHomeUi ui;
    std::unique_ptr<HomePageState> home;
    QString categoryId;
    const QDate thisMonth{QDate::currentDate().year(), QDate::currentDate().month(), 1};

    Transaction expense(const QString& title, Money amount, const QDate& month) {
        Transaction t;
        t.title = title;
        t.category = QStringLiteral("Courses");
        t.amount = amount;
        t.transactionDate = QDateTime(month.addDays(1), QTime(0, 0));
        return t;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("lou@exemple.fr", "Lou", "motdepasse")).ok());
        if (!api->isAuthenticated()) QVERIFY(run(api->login("lou@exemple.fr", "motdepasse")).ok());
        QVERIFY(run(api->createCategory("Courses")).ok());
        home = std::make_unique<HomePageState>(*api, ui);
        QVERIFY(run(home->loadAll()).ok());
        QVERIFY(ui.shown.isEmpty());
        QVERIFY(home->budgets().empty());
        categoryId = home->categoryIdForName("Courses").value_or(QString());
        QVERIFY(!categoryId.isEmpty());
    }
    void cleanupTestCase() {
        home.reset();
        api.reset();
    }

    void setChangeCarryWarnEnd() {
        const QDate twoBefore = thisMonth.addMonths(-2), before = thisMonth.addMonths(-1);

        // 300 € from two months ago, carrying what each month leaves.
        QVERIFY(
            run(home->saveBudget(BudgetDraft{categoryId, 300_eur, true, twoBefore, std::nullopt},
                                 std::nullopt))
                .ok());
        QCOMPARE(ui.shown, QStringList{"Budget enregistré"});
        QCOMPARE(home->budgets().size(), size_t(1));
        QCOMPARE(home->budgets()[0].category, QString("Courses"));
        QCOMPARE(home->budgetOf(categoryId, thisMonth)->amount, 300_eur);

        // 400 € from this month on: the server ends the first one last month.
        QVERIFY(
            run(home->saveBudget(BudgetDraft{categoryId, 400_eur, false, thisMonth, std::nullopt},
                                 home->budgetOf(categoryId, thisMonth)))
                .ok());
        QCOMPARE(home->budgets().size(), size_t(2));
        const Budget first = *home->budgetOf(categoryId, before);
        QCOMPARE(first.amount, 300_eur);
        QCOMPARE(first.startMonth, twoBefore);
        QCOMPARE(first.endMonth, std::optional<QDate>(before));
        const Budget second = *home->budgetOf(categoryId, thisMonth);
        QCOMPARE(second.amount, 400_eur);

        // Changed again in its own month: the same budget, its amount and flag replaced.
        QVERIFY(run(home->saveBudget(
                        BudgetDraft{categoryId, 450_eur, true, thisMonth, std::nullopt}, second))
                    .ok());
        QCOMPARE(home->budgets().size(), size_t(2));
        QCOMPARE(home->budgetOf(categoryId, thisMonth)->id, second.id);
        QCOMPARE(home->budgetOf(categoryId, thisMonth)->amount, 450_eur);

        // 250 € two months ago and 200 € last month leave 50 € then 150 €, carried into this month.
        ui = ScriptedHomeUi();
        QVERIFY(run(home->saveTransaction(expense("Marché", 250_eur, twoBefore))).ok());
        QVERIFY(run(home->saveTransaction(expense("Épicerie", 200_eur, before))).ok());
        QVERIFY(ui.queued.isEmpty());
        home->setSelectedMonth(thisMonth);
        const BudgetLine* line = home->budgetMonth().lineFor("Courses");
        QVERIFY(line);
        QCOMPARE(line->carried, 150_eur);
        QCOMPARE(line->available, 600_eur);

        // 612 € this month: 12 € over what was available.
        QVERIFY(run(home->saveTransaction(expense("Fête", 612_eur, thisMonth))).ok());
        QCOMPARE(ui.queued, QStringList{"Budget Courses dépassé de 12,00 € ce mois-ci"});
        QCOMPARE(home->budgetMonth().lineFor("Courses")->left, -12_eur);
        QCOMPARE(home->budgetMonth().totalSpent, 612_eur);

        // Removed from this month, where it starts: deleted; the first one stays as it was.
        ui = ScriptedHomeUi();
        QVERIFY(run(home->removeBudget(*home->budgetOf(categoryId, thisMonth), thisMonth)).ok());
        QCOMPARE(ui.shown, QStringList{"Budget supprimé"});
        QCOMPARE(home->budgets(), std::vector<Budget>{first});
        QVERIFY(home->budgetMonth().empty());

        // Removed from last month on: it ends the month before.
        QVERIFY(run(home->removeBudget(first, before)).ok());
        QCOMPARE(home->budgets().size(), size_t(1));
        QCOMPARE(home->budgets()[0].endMonth, std::optional<QDate>(twoBefore));
        QVERIFY(!home->budgetOf(categoryId, before));
        QCOMPARE(home->budgetMonthFor(twoBefore).lineFor("Courses")->spent, 250_eur);
    }

    void refusalsAsShown() {
        // Another user's budget is unknown to this one.
        InMemorySecureStore otherSecure;
        InMemoryPreferencesStore otherPrefs;
        ApiClient other(server.baseUrl(), otherSecure, otherPrefs);
        QVERIFY(run(other.registerUser("max@exemple.fr", "Max", "motdepasse")).ok());
        if (!other.isAuthenticated())
            QVERIFY(run(other.login("max@exemple.fr", "motdepasse")).ok());
        const auto mine = run(listBudgets(*api));
        QVERIFY(mine.ok());
        QVERIFY(!mine.value->empty());
        const Budget held = mine.value->front();
        const BudgetDraft draft{held.categoryId, 10_eur, false, thisMonth, std::nullopt};
        QCOMPARE(run(updateBudget(other, held.id, draft)).failureText(),
                 QString("Exception: Budget introuvable."));
        QCOMPARE(run(deleteBudget(other, held.id)).failureText(),
                 QString("Exception: Budget introuvable."));
        QCOMPARE(run(createBudget(other, draft)).failureText(),
                 QString("Exception: Catégorie introuvable. : Champ « category_id »"));
        const auto theirs = run(listBudgets(other));
        QVERIFY(theirs.ok());
        QVERIFY(theirs.value->empty());

        // A refused save leaves the budgets as they were, and says why.
        ui = ScriptedHomeUi();
        const std::vector<Budget> before = home->budgets();
        const auto refused = run(home->saveBudget(
            BudgetDraft{categoryId, 20_eur, false, thisMonth, thisMonth.addMonths(-1)},
            std::nullopt));
        QVERIFY(!refused.ok());
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY2(ui.shown[0].startsWith("Erreur lors de l’enregistrement : Exception: "),
                 qPrintable(ui.shown[0]));
        QCOMPARE(home->budgets(), before);
    }
};

QTEST_GUILESS_MAIN(TestE2eBudgets)
#include "tst_e2e_budgets.moc"
