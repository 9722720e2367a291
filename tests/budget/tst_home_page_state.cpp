// SPDX-License-Identifier: GPL-3.0-or-later
// The home screen's loads over the stub server: order of the steps, their different failure rules,
// the category tables, overlapping loads and the hourly reload.
#include "app/api/api_client.h"
#include "app/budget/home_page_state.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/money_text.h"

#include <QSignalBlocker>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Drives HomePageState without widgets, against a stub server that hands out queued replies in the
// order requests arrive. A test queues its replies in the order the state asks for its lists
// (categories, transactions, banks, recurring items, budgets), runs a load or a write to its end,
// then reads back the lists, the figures made from them and the messages kept by the scripted ui.
// One reply too many or too few shifts the later ones onto the wrong request. The clock is fixed,
// so month figures do not depend on the day of the run.
const QByteArray kCategories =
    R"([{"id":1,"name":"Vacances "},{"id":"2","name":"Alimentation"},{"id":"3","name":"  "},{"name":"Sans id"}])";
// Three lines without a usable category name: one with a known id, one with an unknown id, one
// with no id. The known id is the number 1 here and in the categories, while other ids are
// strings, so both forms must end up as the same text key.
const QByteArray kTransactions =
    R"([{"id":"10","title":"Hôtel","category_name":"  ","category_id":1,"amount":120,"transaction_date":"2026-12-01"},
        {"id":"11","title":"Inconnue","category_id":"99","amount":5,"transaction_date":"2026-12-02"},
        {"id":"12","title":"Sans rien","category_name":"","amount":7,"transaction_date":"2026-12-03"}])";
}  // namespace

// The stub, the client and the secure store come from SignedInStub. The ui is a member because the
// states built here go on using it: a test can change its answers after the state is made and the
// state sees the change.
class TestHomePageState : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedHomeUi ui;
    // A day in the middle of the month, so that a month rounded to its first day differs from the
    // date itself.
    const QDateTime now{QDate(2026, 12, 15), QTime(10, 0)};

    // Builds a fresh state on the signed-in client. The clock lambda captures this test object, so
    // the state must not outlive it; each test holds the state in a local pointer, which ends
    // before cleanup() signs off.
    std::unique_ptr<HomePageState> state() {
        return std::make_unique<HomePageState>(*api, ui, [this] { return now; });
    }
    // Paths in order of arrival, which is what shows the order of the steps.
    QList<QByteArray> paths() const {
        QList<QByteArray> list;
        for (const auto& r : stub->requests()) list.append(r.path);
        return list;
    }

private slots:
    void init() {
        // Comes before signIn(), because the test of a failing store leaves this flag set and the
        // store is needed for signing in.
        secure.failing = false;
        QVERIFY(signIn());
        // Clears the messages, the sign-out count and the scripted answers left by the test
        // before.
        ui = ScriptedHomeUi();
    }
    void cleanup() { signOff(); }

    void fullLoadInOrderWithCategoryTables() {
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(200, kTransactions));
        // The banks come wrapped in an object here, while other tests send a bare array: both are
        // read. The balance is text with a decimal comma, "12,5", and must become 12.50 euros.
        stub->enqueue(StubReply::json(
            200, R"({"banks":[{"id":"5","name":"Courant","current_balance":"12,5"}]})"));
        stub->enqueue(StubReply::json(200, R"([{"id":"7","title":"Loyer","is_active":true}])"));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"4","category_id":"2","category":"Alimentation","amount":300,)"
                 R"("rollover":false,"start_month":"2026-11","end_month":null}])"));
        auto home = state();
        // Set from the clock before any load: 15 December gives 1 December.
        QCOMPARE(home->selectedMonth(), QDate(2026, 12, 1));
        QVERIFY(run(home->loadAll()).ok());
        QCOMPARE(paths(), (QList<QByteArray>{"/api/categories", "/api/transactions", "/api/banks",
                                             "/api/recurring", "/api/budgets"}));
        QVERIFY(!home->loading());
        QVERIFY(ui.shown.isEmpty());

        // The name arrives as "Vacances " with a trailing space and is trimmed. The table answers
        // to the name as written and to its lower-case form, so a lookup does not depend on
        // capitals.
        QCOMPARE(home->categoryIdsByName().value("Vacances"), QString("1"));
        QCOMPARE(home->categoryIdsByName().value("vacances"), QString("1"));
        QCOMPARE(home->categoryIdsByName().value("alimentation"), QString("2"));
        QCOMPARE(home->categoryNamesById().value("2"), QString("Alimentation"));
        // Built-in names never become custom; a category without id still does.
        QCOMPARE(home->customCategories().size(), size_t(2));
        QCOMPARE(home->customCategories()[0].name, QString("Vacances"));
        QCOMPARE(home->customCategories()[1].name, QString("Sans id"));
        QVERIFY(!home->categoryIdsByName().contains("Sans id"));

        const auto& lines = home->transactions();
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(lines[0].category, QString("Vacances"));  // blank name filled from the table
        QCOMPARE(lines[1].category, QString("Autre"));     // id not in the table
        QCOMPARE(lines[2].category, QString(""));          // neither: stays blank
        QCOMPARE(home->banks().size(), size_t(1));
        QCOMPARE(home->banks()[0].balance, 12.5_eur);
        QCOMPARE(home->recurring().size(), size_t(1));
        QVERIFY(home->recurring()[0].isActive);
        QCOMPARE(home->budgets().size(), size_t(1));
        QCOMPARE(home->budgets()[0].amount, 300_eur);
        // The budget starts in November 2026 and has no end, so the last day of December falls
        // within it and 1 October does not. Category 1 has no budget at all.
        QCOMPARE(home->budgetOf("2", QDate(2026, 12, 31))->id, QString("4"));
        QVERIFY(!home->budgetOf("2", QDate(2026, 10, 1)));
        QVERIFY(!home->budgetOf("1", QDate(2026, 12, 1)));
    }

    // One row for each step that fails on a second load. A failure that stops the load at step n
    // leaves n + 1 requests: transactions are step 1, so 2 requests; recurring items are step 3,
    // so 4. The other failures let the load reach all five. An empty message means that nothing is
    // shown.
    void stepFailures_data() {
        // 0 categories, 1 transactions, 2 banks, 3 recurring, 4 budgets
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("categories: silent") << 0 << "" << 5;
        QTest::newRow("transactions: stop")
            << 1 << "Impossible de charger les données : Exception: Panne" << 2;
        QTest::newRow("banks: go on")
            << 2 << "Impossible de charger les banques : Exception: Panne" << 5;
        QTest::newRow("recurring: stop")
            << 3 << "Impossible de charger les données : Exception: Panne" << 4;
        QTest::newRow("budgets: the other lists shown")
            << 4 << "Impossible de charger les budgets : Exception: Panne" << 5;
    }
    // Loads twice, the second time with new data and one failing step, then looks at each list to
    // see whether it holds the first load's data or the second's. A list keeps its old data when
    // its own step fails or when an earlier failure stops the load before it.
    void stepFailures() {
        QFETCH(int, failing);
        QFETCH(QString, message);
        QFETCH(int, requests);
        // A first load fills everything.
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(200, kTransactions));
        stub->enqueue(StubReply::json(200, R"([{"id":"5","name":"Ancien"}])"));
        stub->enqueue(StubReply::json(200, R"([{"id":"7","title":"Ancien"}])"));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"1","category_id":"2","amount":100,"start_month":"2026-01"}])"));
        auto home = state();
        QVERIFY(run(home->loadAll()).ok());
        // Forgets the first load's requests, so that the count below is that of the second load
        // alone.
        stub->clear();

        const QByteArray fresh[] = {
            R"([{"id":"9","name":"Neuve"}])", R"([{"id":"20","title":"Neuve"}])",
            R"([{"id":"6","name":"Neuve"}])", R"([{"id":"8","title":"Neuve"}])",
            R"([{"id":"2","category_id":"2","amount":200,"start_month":"2026-01"}])"};
        // Queues a reply for each of the five steps even when the load stops early; those left
        // over are simply not asked for.
        for (int step = 0; step < 5; ++step)
            stub->enqueue(step == failing ? StubReply::json(500, R"({"error":"Panne"})")
                                          : StubReply::json(200, fresh[step]));
        // The task itself ends well even with a failing step: a load reports through the ui and
        // does not throw.
        QVERIFY(run(home->loadAll()).ok());
        QCOMPARE(stub->requests().size(), requests);
        QCOMPARE(ui.shown, message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(!home->loading());

        QCOMPARE(home->customCategories()[0].name, QString(failing == 0 ? "Vacances" : "Neuve"));
        QCOMPARE(home->transactions()[0].title, QString(failing == 1 ? "Hôtel" : "Neuve"));
        // Banks come after transactions, so they stay old when either step fails. A failure of the
        // recurring items comes too late to touch them.
        QCOMPARE(home->banks()[0].name, QString(failing == 1 || failing == 2 ? "Ancien" : "Neuve"));
        QCOMPARE(home->recurring()[0].title,
                 QString(failing == 1 || failing == 3 ? "Ancien" : "Neuve"));
        // With recurring items failing (3) the good budgets reply is never requested, so budget 1
        // stays, just as when the budgets themselves fail (4) or the transactions do (1).
        QCOMPARE(home->budgets()[0].id, QString(failing >= 3 || failing == 1 ? "1" : "2"));
    }

    // A list reply the client cannot use fails its step with the same French text as any request.
    void unreadableListReplies_data() {
        QTest::addColumn<int>("failing");  // 1 transactions, 2 banks
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        // The text ends in the middle of the second object. The first one is complete, yet it must
        // not be kept: the reply is refused as a whole.
        QTest::newRow("transactions cut off") << 1 << json << QByteArray(R"([{"id":"1"},{"id")")
                                              << "Impossible de charger les données : La réponse "
                                                 "du serveur est incomplète ou invalide.";
        // The byte 0xFF never occurs in UTF-8, so this body is sound JSON in shape but cannot be
        // decoded, and it has its own message.
        QTest::newRow("transactions not utf-8") << 1 << json << QByteArray("[{\"title\":\"\xff\"}]")
                                                << "Impossible de charger les données : Réponse du "
                                                   "serveur illisible : octets invalides en UTF-8.";
        QTest::newRow("banks cut off") << 2 << json << QByteArray(R"({"banks":[{"id":"5")")
                                       << "Impossible de charger les banques : La réponse du "
                                          "serveur est incomplète ou invalide.";
    }
    void unreadableListReplies() {
        QFETCH(int, failing);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        stub->enqueue(StubReply::json(200, kCategories));
        // The raw reply takes the place of the step under test; the steps before it get good
        // replies, so that the load reaches it.
        stub->enqueue(failing == 1 ? StubReply::raw(200, contentType, body)
                                   : StubReply::json(200, kTransactions));
        stub->enqueue(failing == 2 ? StubReply::raw(200, contentType, body)
                                   : StubReply::json(200, "[]"));
        auto home = state();
        QVERIFY(run(home->loadAll()).ok());
        QCOMPARE(ui.shown, QStringList{message});
        // Nothing was held before, so failed transactions leave an empty list. When the banks
        // fail, the three lines read one step earlier are kept.
        QCOMPARE(home->transactions().size(), size_t(failing == 1 ? 0 : 3));
        QVERIFY(!home->loading());
    }

    // The screen goes while its list is on the way: the reply is still read, and changes nothing.
    void replyAfterTheScreenIsGoneChangesNothing() {
        auto home = state();
        stub->enqueue(StubReply::json(200, kCategories));
        StubReply slow = StubReply::json(200, kTransactions);
        // Long enough for the state to be destroyed between the request and its reply.
        slow.delayMs = 200;
        stub->enqueue(slow);
        int changes = 0;
        connect(home.get(), &HomePageState::changed, this, [&changes] { ++changes; });
        // A QCoro task starts running when it is called, so the load moves on while the event loop
        // turns below, before anyone waits for the task.
        QCoro::Task<> loading = home->loadAll();
        // At two requests the categories are done and the transactions have been asked for but not
        // answered, which is the moment the test needs.
        QTRY_COMPARE(stub->requests().size(), 2);
        const int changesBefore = changes;
        home.reset();
        // The coroutine outlives the state it was started on. It must notice this when the reply
        // comes, and end without touching the state or asking for the banks.
        QVERIFY(run(std::move(loading)).ok());
        QCOMPARE(changes, changesBefore);
        QCOMPARE(stub->requests().size(), 2);  // no further step
        QVERIFY(ui.shown.isEmpty());
    }

    // The reload after each change and every hour: a list the server has unchanged is kept as it
    // is, neither sent again nor read again.
    void anUnchangedTransactionListIsKept() {
        const QByteArray firstTag = QByteArrayLiteral("W/\"1-4-100\"");
        StubReply first = StubReply::json(200, kTransactions);
        first.headers.append(qMakePair(QByteArrayLiteral("ETag"), firstTag));
        // A 304 has no body: the client has to answer with the list it already holds.
        StubReply unchanged = StubReply::raw(304, "", "");
        unchanged.headers.append(qMakePair(QByteArrayLiteral("ETag"), firstTag));
        StubReply changed = StubReply::json(
            200, QByteArrayLiteral("[{\"id\":\"20\",\"title\":\"Nouveau\",\"amount\":3,"
                                   "\"transaction_date\":\"2026-12-04\"}]"));
        changed.headers.append(
            qMakePair(QByteArrayLiteral("ETag"), QByteArrayLiteral("W/\"1-4-101\"")));
        stub->enqueue(first);
        stub->enqueue(unchanged);
        stub->enqueue(changed);
        auto home = state();
        // Reads the ids from the state at each call, so the same lambda serves before and after a
        // reload.
        auto ids = [&] {
            QStringList list;
            for (const auto& t : home->transactions()) list.append(t.id.value_or(QString()));
            return list;
        };
        QVERIFY(run(home->loadTransactions()).ok());
        QCOMPARE(ids(), QStringList({"10", "11", "12"}));
        // The address of a value inside the list, not a copy of it. If the list were built again
        // the address would be expected to change even with equal contents, which comparing ids
        // could not show.
        const QDateTime* held = &home->transactions().transactionDate(0);
        QVERIFY(run(home->loadTransactions()).ok());
        QCOMPARE(stub->requests()[1].header("If-None-Match"), firstTag);
        QCOMPARE(ids(), QStringList({"10", "11", "12"}));
        QCOMPARE(&home->transactions().transactionDate(0),
                 held);  // the very same list, not a copy read again
        QVERIFY(run(home->loadTransactions()).ok());
        // The 304 carried the first tag again, so that tag is still the one to send. The server's
        // answer is now a full list with a new tag, and it replaces the old lines.
        QCOMPARE(stub->requests()[2].header("If-None-Match"), firstTag);
        QCOMPARE(ids(), QStringList({"20"}));
        QVERIFY(ui.shown.isEmpty());
    }

    // Without a session the load returns before its first request. loading() is true on a new
    // state and stays so, because no step ran that could end it.
    void signedOutLoadsNothing() {
        run(api->logout());
        auto home = state();
        QVERIFY(run(home->loadAll()).ok());
        QCOMPARE(stub->requests().size(), 0);
        QVERIFY(home->loading());  // keeps its value
    }

    void signOutOnAFailingStoreIsReported() {
        auto home = state();
        // An hour is far beyond the length of the test, so the timer is active but does not fire.
        home->start(std::chrono::hours(1));
        // Set only after start(), so that the failure falls on the sign-out.
        secure.failing = true;
        QVERIFY(run(home->logout()).ok());
        QCOMPARE(ui.signOuts, 1);  // the sign-in screen follows: the client no longer holds a token
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!home->refreshTimerActive());
        // Exactly one message, the one about the sign-out: the load begun by start() must not add
        // its own.
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY2(ui.shown[0].startsWith(signOutFailedPrefix()), qPrintable(ui.shown[0]));
    }

    // Nothing cancels or ranks loads that overlap: each writes its list when its reply comes. The
    // older request can therefore overwrite the newer one, as the last check shows.
    void overlappingLoadsLastReplyWins() {
        auto home = state();
        // Arrival order on the stub: A.categories, A.transactions (slow), then all of B, then A's rest.
        stub->enqueue(StubReply::json(200, "[]"));
        StubReply slow = StubReply::json(200, R"([{"id":"1","title":"Réponse lente"}])");
        slow.delayMs = 300;
        stub->enqueue(slow);
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, R"([{"id":"2","title":"Réponse rapide"}])"));
        QCoro::Task<> first = home->loadAll();
        // Lets the first load take the slow reply before the second load starts. Without this wait
        // the second load's requests could arrive in between and take the wrong replies from the
        // queue.
        QTRY_COMPARE(stub->requests().size(), 2);
        // Runs from start to end within the 300 ms for which the first load is still waiting.
        QVERIFY(run(home->loadAll()).ok());
        QCOMPARE(home->transactions()[0].title, QString("Réponse rapide"));
        QVERIFY(!home->loading());  // false as soon as either load ends
        QVERIFY(run(std::move(first)).ok());
        QCOMPARE(home->transactions()[0].title, QString("Réponse lente"));
    }

    void hourlyReloadStopsWithTheScreen() {
        auto home = state();
        home->start(std::chrono::milliseconds(40));
        QVERIFY(home->refreshTimerActive());
        // A load makes five requests, so ten of them mean that a second load has taken place.
        QTRY_VERIFY(stub->requests().size() >= 10);  // the first load and at least one tick

        // The user declines the sign-out: logout() still ends well, but the session and the timer
        // stay as they were.
        ui.answer = false;
        QVERIFY(run(home->logout()).ok());
        QVERIFY(api->isAuthenticated());
        QVERIFY(home->refreshTimerActive());

        ui.answer = true;
        QVERIFY(run(home->logout()).ok());
        // One, although logout() ran twice: the declined call does not count.
        QCOMPARE(ui.signOuts, 1);
        QVERIFY(!api->isAuthenticated());
        QVERIFY(!home->refreshTimerActive());
        QTest::qWait(100);  // a load already under way finishes its steps
        const auto count = stub->requests().size();
        // Five intervals of 40 ms, so a timer still running would show up in the count.
        QTest::qWait(200);
        QCOMPARE(stub->requests().size(), count);
    }

    // The message for a failed launch goes to the queue rather than being shown at once, so it
    // waits behind a message already on screen. A launch that works says nothing.
    void aboutWebsiteFailureWaitsBehind() {
        auto home = state();
        ui.launcherWorks = true;
        QVERIFY(run(home->openAboutWebsite()).ok());
        QVERIFY(ui.queued.isEmpty());
        ui.launcherWorks = false;
        QVERIFY(run(home->openAboutWebsite()).ok());
        QCOMPARE(ui.queued, QStringList{"Impossible d’ouvrir le site Mivelo."});
        QVERIFY(ui.shown.isEmpty());
    }

    void monthViewFollowsTheListsAndFilters() {
        // Only the first two steps need data here; the later ones get the stub's default answer.
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(
            200,
            "[{\"id\":\"1\",\"title\":\"Salaire\",\"category_name\":\"Revenus\",\"amount\":2000,"
            "\"is_income\":true,"
            "\"transaction_date\":\"2026-12-02\"},"
            "{\"id\":\"2\",\"title\":\"Courses\",\"category_name\":\"Alimentation\",\"amount\":80."
            "5,"
            "\"transaction_date\":\"2026-12-05\"},"
            "{\"id\":\"3\",\"title\":\"Loyer\",\"category_name\":\"Logement\",\"amount\":700,"
            "\"transaction_date\":\"2026-11-05\"}]"));
        auto home = state();
        QVERIFY(run(home->loadAll()).ok());
        // December has an income of 2000 and an expense of 80.50; a line without "is_income"
        // counts as an expense. The November rent of 700 is not in the month's totals but comes in
        // as the balance carried over, -700.
        QCOMPARE(home->monthView().monthlyIncome, 2000_eur);
        QCOMPARE(home->monthView().monthlyExpenses, 80.5_eur);
        QCOMPARE(home->monthView().carriedBalance, -700_eur);
        QCOMPARE(home->monthView().filteredTransactions.size(), size_t(2));
        home->setTypeFilter("Dépenses");
        QCOMPARE(home->monthView().filteredTransactions.size(), size_t(1));
        home->changeMonth(-1);
        QCOMPARE(home->selectedMonth(), QDate(2026, 11, 1));
        // The type filter set above is still on, and the month's figures are computed from the
        // lines of November.
        QCOMPARE(home->monthView().monthlyExpenses, 700_eur);
        // Goes back to the month of the injected clock, not to the month of the machine running
        // the test.
        home->goToCurrentMonth();
        QCOMPARE(home->selectedMonth(), QDate(2026, 12, 1));
    }

    // A change of filters only filters the month's lines again; anything else computes the month
    // afresh, even right after a change of filters.
    void filtersAloneKeepTheMonthLines() {
        const QByteArray december =
            "[{\"id\":\"1\",\"title\":\"Salaire\",\"category_name\":\"Revenus\",\"amount\":2000,"
            "\"is_income\":true,"
            "\"transaction_date\":\"2026-12-02\"},"
            "{\"id\":\"2\",\"title\":\"Courses\",\"category_name\":\"Alimentation\",\"amount\":80."
            "5,"
            "\"transaction_date\":\"2026-12-05\"}]";
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, december));
        auto home = state();
        QVERIFY(run(home->loadAll()).ok());
        // The revision changes when the month is computed afresh, so an equal number proves that
        // the lines were kept.
        const quint64 loaded = home->monthLinesRevision();
        home->setSearchText("cou");
        home->setTypeFilter("Dépenses");
        home->setCategoryFilter("Alimentation");
        QCOMPARE(home->monthLinesRevision(), loaded);
        // The three filters together leave "Courses" alone. The income below is still 2000
        // although its line is hidden: filters narrow the list, not the totals.
        QCOMPARE(home->monthView().filteredTransactions.size(), size_t(1));
        QCOMPARE(home->monthView().monthlyIncome, 2000_eur);

        // The list changes right after a search: the figures follow it.
        home->setSearchText("sal");
        stub->enqueue(StubReply::json(
            200,
            "[{\"id\":\"3\",\"title\":\"Salaire\",\"category_name\":\"Revenus\","
            "\"amount\":2500,\"is_income\":true,\"transaction_date\":\"2026-12-03\"}]"));
        QVERIFY(run(home->loadTransactions()).ok());
        QVERIFY(home->monthLinesRevision() != loaded);
        QCOMPARE(home->monthView().monthlyIncome, 2500_eur);
        QCOMPARE(home->monthView().monthlyExpenses, Money());

        // A filter set while the state is silent, then a change of month: the new month's figures.
        const quint64 reloaded = home->monthLinesRevision();
        {
            // With signals blocked the change of filter is not announced, so nothing reads the
            // view in between. The change of month must still lead to a full computation and not
            // be hidden by the filter change before it.
            const QSignalBlocker quiet(home.get());
            home->setTypeFilter("Tous");
        }
        home->changeMonth(-1);
        QVERIFY(home->monthLinesRevision() != reloaded);
        // The list held has no line in November, so the new month's income is zero.
        QCOMPARE(home->monthView().monthlyIncome, Money());
        QCOMPARE(home->monthView().month, QDate(2026, 11, 1));
    }

    // The budget figures follow the month, the lines, the recurring items and the budgets; a
    // failed load of the budgets keeps those held.
    void budgetMonthFollowsWhatItIsMadeOf() {
        // Carries over what is left, from November 2026 on, with no end month.
        const QByteArray budget300 =
            R"([{"id":"4","category_id":"2","category":"Alimentation","amount":300,)"
            R"("rollover":true,"start_month":"2026-11"}])";
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"1","title":"Courses","category_name":"Alimentation","amount":80,)"
                 R"("transaction_date":"2026-12-05"},)"
                 R"({"id":"2","title":"Marché","category_name":"Alimentation","amount":250,)"
                 R"("transaction_date":"2026-11-05"}])"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, budget300));
        auto home = state();
        int changes = 0;
        connect(home.get(), &HomePageState::changed, this, [&changes] { ++changes; });
        QVERIFY(run(home->loadAll()).ok());
        // Looks the line up again at each use, so each check sees the figures after the latest
        // change and not an older result.
        const auto line = [&] { return home->budgetMonth().lineFor("Alimentation"); };
        QCOMPARE(home->budgetMonth().month, QDate(2026, 12, 1));
        QVERIFY(line());
        // November had 300 and spent 250, so 50 is carried into December.
        QCOMPARE(line()->carried, 50_eur);
        QCOMPARE(line()->spent, 80_eur);
        // Any day stands for its month: 20 November gives the figures of November.
        QCOMPARE(home->budgetMonthFor(QDate(2026, 11, 20)).lineFor("Alimentation")->spent, 250_eur);
        // October comes before the budget's first month, so there is no line at all rather than a
        // line of zeros.
        QVERIFY(home->budgetMonthFor(QDate(2026, 10, 1)).empty());

        home->setSearchText("rien");  // filters leave the figures alone
        QCOMPARE(line()->spent, 80_eur);
        home->changeMonth(-1);
        QCOMPARE(home->budgetMonth().month, QDate(2026, 11, 1));
        QCOMPARE(line()->spent, 250_eur);
        home->goToCurrentMonth();

        // New lines.
        stub->enqueue(StubReply::json(
            200, R"([{"id":"3","title":"Courses","category_name":"Alimentation","amount":20,)"
                 R"("transaction_date":"2026-12-06"}])"));
        QVERIFY(run(home->loadTransactions()).ok());
        QCOMPARE(line()->spent, 20_eur);
        // The new list replaces the old one whole. The November purchase of 250 is gone with it,
        // so the full 300 is now carried over.
        QCOMPARE(line()->carried, 300_eur);

        // A recurring debit of the category, then gone.
        stub->enqueue(StubReply::json(
            200, R"([{"id":"8","title":"Panier","category_name":"Alimentation","amount":15,)"
                 R"("is_active":true,"frequency":"monthly","day_of_month":28,)"
                 R"("next_run":"2026-12-28"}])"));
        QVERIFY(run(home->loadRecurringTransactions()).ok());
        // Due on 28 December, after the clock's 15 December, so the 15 euros are still to come
        // this month and count as promised, not spent.
        QCOMPARE(line()->promised, 15_eur);
        // Removes the item from the list held without a reload, and the promised amount must
        // follow at once.
        home->dropRecurring("8");
        QCOMPARE(line()->promised, Money());

        // Budgets changed on the server: the figures and the screens follow.
        const int before = changes;
        stub->enqueue(StubReply::json(
            200, R"([{"id":"5","category_id":"2","category":"Alimentation","amount":40,)"
                 R"("rollover":false,"start_month":"2026-12"}])"));
        QVERIFY(run(home->loadBudgets()).ok());
        QVERIFY(changes > before);
        QCOMPARE(line()->budgetId, QString("5"));
        // The new budget does not roll over and starts in December itself, so nothing comes from
        // November.
        QCOMPARE(line()->carried, Money());
        QCOMPARE(home->budgets().size(), size_t(1));

        stub->enqueue(StubReply::json(503, R"({"error":"Maintenance"})"));
        QVERIFY(run(home->loadBudgets()).ok());  // reports, never throws
        QCOMPARE(ui.shown,
                 QStringList{"Impossible de charger les budgets : Exception: Maintenance"});
        // The failed load leaves budget 5 and its figures in place.
        QCOMPARE(line()->budgetId, QString("5"));

        // A server from before budgets: none, and nothing to report.
        ui.shown.clear();
        // A 404 is read as an empty list and not as a failure. Unlike the 503 above, it clears the
        // budgets held and shows no message.
        stub->enqueue(StubReply::json(404, R"({"error":"Not found"})"));
        QVERIFY(run(home->loadBudgets()).ok());
        QVERIFY(ui.shown.isEmpty());
        QVERIFY(home->budgets().empty());
        QVERIFY(home->budgetMonth().empty());
    }

    // PUT on the budget that starts the draft's month, else POST (the server ends the one before);
    // then the budgets alone are read again.
    void saveBudgetChoosesTheCall_data() {
        QTest::addColumn<QString>("currentStart");  // empty: the category has no budget
        QTest::addColumn<QString>("call");
        QTest::newRow("a first budget") << ""
                                        << "POST /api/budgets";
        QTest::newRow("from the month the budget starts") << "2027-03"
                                                          << "PUT /api/budgets/4";
        QTest::newRow("from a later month") << "2027-01"
                                            << "POST /api/budgets";
    }
    // Saves one draft against different current budgets and compares the requests made. The draft
    // is dated 17 March 2027 but counts for the whole month: a budget starting in 2027-03 is
    // changed in place, while one starting in 2027-01 calls for a new one.
    void saveBudgetChoosesTheCall() {
        QFETCH(QString, currentStart);
        QFETCH(QString, call);
        auto home = state();
        std::optional<Budget> current;
        // An empty start leaves the optional unset, which is how a category without a budget is
        // passed.
        if (!currentStart.isEmpty())
            current = Budget{
                "4", "2", "Alimentation", 300_eur, false, monthFromKey(currentStart), std::nullopt};
        const BudgetDraft draft{"2", 400_eur, true, QDate(2027, 3, 17), std::nullopt};
        const QByteArray stored =
            R"([{"id":"9","category_id":"2","category":"Alimentation","amount":400,)"
            R"("rollover":true,"start_month":"2027-03"}])";
        stub->enqueue(StubReply::json(call.startsWith("PUT") ? 200 : 201, "{}"));
        // Answers the reading that follows the write. Its id, 9, is neither the current budget's
        // nor in the draft, so finding it below proves that the list came from the server.
        stub->enqueue(StubReply::json(200, stored));
        QVERIFY(run(home->saveBudget(draft, current)).ok());
        QStringList calls;
        for (const auto& r : stub->requests())
            calls.append(QString::fromUtf8(r.method + " " + r.path));
        QCOMPARE(calls, (QStringList{call, "GET /api/budgets"}));
        // The draft is sent the same way for both calls; only the method and the path differ.
        QCOMPARE(stub->requests()[0].body, QByteArray::fromStdString(draft.toJson().dump()));
        QCOMPARE(ui.shown, QStringList{"Budget enregistré"});
        QCOMPARE(home->budgets().size(), size_t(1));
        QCOMPARE(home->budgets()[0].id, QString("9"));
    }

    // DELETE when the budget starts from that month on; else it ends the month before.
    void removeBudgetChoosesTheCall_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");  // empty: runs on
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("starts that month") << "2027-03"
                                           << ""
                                           << "DELETE /api/budgets/4" << QByteArray();
        QTest::newRow("starts later") << "2027-05"
                                      << ""
                                      << "DELETE /api/budgets/4" << QByteArray();
        // Removal from March 2027 on: the budget keeps its start and ends in February, so the
        // months already past keep their budget.
        QTest::newRow("started before")
            << "2027-01"
            << ""
            << "PUT /api/budgets/4"
            << QByteArray(R"({"category_id":"2","amount":300.0,"rollover":true,)"
                          R"("start_month":"2027-01","end_month":"2027-02"})");
        // The planned end, August 2027, is brought forward to February.
        QTest::newRow("started before, ends later")
            << "2026-06"
            << "2027-08"
            << "PUT /api/budgets/4"
            << QByteArray(R"({"category_id":"2","amount":300.0,"rollover":true,)"
                          R"("start_month":"2026-06","end_month":"2027-02"})");
        // It had ended in October 2026, before the month of removal. The end stays there: removing
        // must not lengthen a budget to February.
        QTest::newRow("ended before already")
            << "2026-06"
            << "2026-10"
            << "PUT /api/budgets/4"
            << QByteArray(R"({"category_id":"2","amount":300.0,"rollover":true,)"
                          R"("start_month":"2026-06","end_month":"2026-10"})");
    }
    void removeBudgetChoosesTheCall() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        auto home = state();
        Budget budget{"4", "2", "Alimentation", 300_eur, true, monthFromKey(start), std::nullopt};
        // The end is left unset unless the row gives one, since an unset end means that the budget
        // runs on.
        if (!end.isEmpty()) budget.endMonth = monthFromKey(end);
        // The write's reply has an empty body for both calls, and this must not count as a
        // failure.
        stub->enqueue(StubReply::json(call.startsWith("PUT") ? 200 : 204, ""));
        // The last day of March gives the same result as its first: the month decides, not the
        // day.
        QVERIFY(run(home->removeBudget(budget, QDate(2027, 3, 31))).ok());
        QStringList calls;
        for (const auto& r : stub->requests())
            calls.append(QString::fromUtf8(r.method + " " + r.path));
        QCOMPARE(calls, (QStringList{call, "GET /api/budgets"}));
        QCOMPARE(stub->requests()[0].body, body);
        QCOMPARE(ui.shown, QStringList{"Budget supprimé"});
    }

    // A refused write is shown and thrown, so that the sheet stays open; the budgets held stay.
    void aRefusedBudgetWriteKeepsTheBudgets_data() {
        QTest::addColumn<bool>("removing");
        QTest::newRow("save") << false;
        QTest::newRow("remove") << true;
    }
    void aRefusedBudgetWriteKeepsTheBudgets() {
        QFETCH(bool, removing);
        stub->enqueue(StubReply::json(
            200, R"([{"id":"4","category_id":"2","category":"Alimentation","amount":300,)"
                 R"("start_month":"2026-12"}])"));
        auto home = state();
        QVERIFY(run(home->loadBudgets()).ok());
        // From here on the count of requests covers the write alone.
        stub->clear();
        // A copy, not a reference: it is passed to the write and then compared with the list held
        // afterwards.
        const Budget held = home->budgets().at(0);
        stub->enqueue(StubReply::json(400, R"({"error":"Montant invalide."})"));
        // The held budget starts in December 2026, before February 2027, so a removal is a PUT and
        // a save is a POST. Both get the same refusal and must report it in the same way.
        const auto outcome =
            removing ? run(home->removeBudget(held, QDate(2027, 2, 1)))
                     : run(home->saveBudget(
                           BudgetDraft{"2", 1_eur, false, QDate(2027, 2, 1), std::nullopt}, held));
        // Writes differ from loads here: a load swallows its failure after showing it, while a
        // write passes it on to the caller as well.
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.failureText(), QString("Exception: Montant invalide."));
        QCOMPARE(ui.shown,
                 QStringList{"Erreur lors de l’enregistrement : Exception: Montant invalide."});
        // A refused write must not be followed by the usual reading of the budgets.
        QCOMPARE(stub->requests().size(), 1);  // nothing read again
        QCOMPARE(home->budgets(), std::vector<Budget>{held});
    }

    // Both setters tidy what they are given: the spaces around the search text go, and 28 February
    // becomes 1 February, so a month has a single form to compare.
    void searchIsTrimmedAndMonthIsItsFirstDay() {
        auto home = state();
        home->setSearchText("  loyer ");
        QCOMPARE(home->searchQuery(), QString("loyer"));
        home->setSelectedMonth(QDate(2027, 2, 28));
        QCOMPARE(home->selectedMonth(), QDate(2027, 2, 1));
    }
};

// Runs without a GUI application, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(TestHomePageState)
#include "tst_home_page_state.moc"
