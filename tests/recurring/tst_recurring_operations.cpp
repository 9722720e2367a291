// SPDX-License-Identifier: GPL-3.0-or-later
// Recurring items through their operations on the home screen's state over the stub server: the
// bodies in key order, what each operation reloads, the confirmation, the end-date guard of
// "Générer maintenant" and every message; results that come back after the state is gone change
// nothing.
#include "app/api/api_client.h"
#include "app/budget/home_page_state.h"
#include "app/recurring/recurring_operations.h"
#include "tests/support/scripted_home_ui.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Only these two names can be turned into an id. "Marché" and "Revenus", used further down, are
// missing from the list, so items filed under them go out with a null category id.
const QByteArray kCategories = R"([{"id":"4","name":"Logement"},{"id":"7","name":"Abonnement"}])";
// The first line carries the recurring id of the rent, which lets the delete test show that a
// booked line outlives the item that produced it.
const QByteArray kTwoLines =
    R"([{"id":"50","title":"Loyer","category_name":"Logement","amount":700,"is_income":false,)"
    R"("transaction_date":"2026-12-05","recurring_id":"1"},)"
    R"({"id":"51","title":"Courses","category_name":"Alimentation","amount":42,"is_income":false,)"
    R"("transaction_date":"2026-12-06"}])";
// Rent (with its category id), a suspended subscription named by category only, a weekly item
// without a category the server knows, and one that ended on the 14th.
const QByteArray kItems =
    R"([{"id":"1","title":"Loyer","category_id":"4","category_name":"Logement","amount":700,"is_income":false,)"
    R"("frequency":"monthly","day_of_month":5,"next_run":"2027-01-05","end_date":null,"bank_account_id":"2","is_active":true},)"
    R"({"id":"2","title":"Streaming","category_name":"Abonnement","amount":13.49,"is_income":false,)"
    R"("frequency":"monthly","day_of_month":20,"next_run":"2026-12-20","end_date":"2027-06-20","bank_account_id":null,"is_active":false},)"
    R"({"id":"3","title":"Panier","category_name":"Marché","amount":25,"is_income":false,)"
    R"("frequency":"weekly","day_of_month":1,"next_run":"2026-12-18","end_date":null,"bank_account_id":null,"is_active":true},)"
    R"({"id":"4","title":"Cours","category_name":"Abonnement","amount":30,"is_income":false,)"
    R"("frequency":"monthly","day_of_month":14,"next_run":"2027-01-14","end_date":"2026-12-14","bank_account_id":null,"is_active":true}])";

}  // namespace

// Drives the recurring operations from start to end: a call on recurringOps sends real requests to
// the stub, the queued replies come back, and the test compares the requests, the messages
// recorded by the scripted ui and the list held by the state. Replies are used up in the order
// they were queued, so a test must queue them in the order of the calls. Most failures end in a
// message and a task that still succeeds; a refused save is the exception.
class TestRecurringOperations : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedHomeUi ui;
    // Fixed for the end-date guard, which needs a known today. At 10:00 it is later than an end
    // date stored at midnight of the same day.
    const QDateTime now{QDate(2026, 12, 15), QTime(10, 0)};

    // The replies follow the order in which loadAll() asks: categories, transactions, banks,
    // recurring items. Both the requests and the messages are wiped afterwards, so what a test
    // reads comes from its own operation and not from this load. The clock captures the test
    // object, which must therefore outlive the returned home.
    ScriptedHome loadedState() {
        stub->enqueue(StubReply::json(200, kCategories));
        stub->enqueue(StubReply::json(200, kTwoLines));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, kItems));
        ScriptedHome home(*api, ui, [this] { return now; });
        run(home->loadAll());
        stub->clear();
        ui.shown.clear();
        return home;
    }
    // Method and path in the order received, so one comparison covers which calls were made, their
    // order and the absence of others.
    QStringList calls() const {
        QStringList list;
        for (const auto& r : stub->requests())
            list.append(QString::fromUtf8(r.method + " " + r.path));
        return list;
    }
    // Returns a reference to an entry of the state's list, so a test that changes the item, or
    // needs it after the state is gone, takes a copy first. An unknown id stops the program: it is
    // a mistake in the test data, and there would be nothing to return.
    static const RecurringTransaction& item(const HomePageState& home, const char* id) {
        for (const RecurringTransaction& r : home.recurring())
            if (r.id == QString(id)) return r;
        qFatal("no item %s", id);
    }

private slots:
    // Runs before each data row as well as each plain test. The fresh ui drops the messages,
    // questions and scripted answer left by the row before.
    void init() {
        QVERIFY(signIn());
        ui = ScriptedHomeUi();
    }
    void cleanup() { signOff(); }

    // The next runs arrive as 5 January, 20 December, 18 December and 14 January, so any sorting
    // by date would give another order of ids.
    void loadKeepsTheServersOrder() {
        auto home = loadedState();
        QStringList ids;
        for (const auto& r : home->recurring()) ids << r.id.value_or("?");
        QCOMPARE(ids, (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(item(*home, "2").isActive, false);
        QCOMPARE(item(*home, "2").endDate->date(), QDate(2027, 6, 20));
    }

    // Suspending and reactivating send the item as it is but for "is_active", with "first_run"
    // equal to "next_run"; the category goes by its id, else by the id of its name, else null with
    // the name the item holds (a category deleted since), for the server to keep it.
    void toggleSendsTheItemWithItsActivityTurned_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("suspend, own category id")
            << "1"
            << QByteArray(
                   R"({"title":"Loyer","category_id":"4","amount":700.0,"is_income":false,"frequency":"monthly",)"
                   R"("day_of_month":5,"first_run":"2027-01-05","next_run":"2027-01-05","end_date":null,)"
                   R"("bank_account_id":"2","is_active":false})");
        QTest::newRow("reactivate, id found by name")
            << "2"
            << QByteArray(
                   R"({"title":"Streaming","category_id":"7","amount":13.49,"is_income":false,"frequency":"monthly",)"
                   R"("day_of_month":20,"first_run":"2026-12-20","next_run":"2026-12-20","end_date":"2027-06-20",)"
                   R"("bank_account_id":null,"is_active":true})");
        QTest::newRow("suspend, name the server does not know")
            << "3"
            << QByteArray(
                   R"({"title":"Panier","category_id":null,"category_name":"Marché","amount":25.0,)"
                   R"("is_income":false,"frequency":"weekly","day_of_month":1,"first_run":"2026-12-18",)"
                   R"("next_run":"2026-12-18","end_date":null,"bank_account_id":null,"is_active":false})");
    }
    // The body is compared byte for byte, which pins the order of the keys and the way numbers are
    // written: an amount received as 700 is sent back as 700.0.
    void toggleSendsTheItemWithItsActivityTurned() {
        QFETCH(QString, id);
        QFETCH(QByteArray, body);
        auto home = loadedState();
        stub->enqueue(StubReply::json(200, "{}"));
        // The reloaded list holds a single item, unlike the four loaded before; a size of 1
        // afterwards shows that the state took the server's answer and did not just flip the flag
        // locally.
        stub->enqueue(StubReply::json(
            200, R"([{"id":"1","title":"Loyer","is_active":false,"next_run":"2027-01-05"}])"));
        QVERIFY(run(home.recurringOps->toggleRecurring(item(*home, id.toUtf8().constData()))).ok());
        // Only the recurring list is reloaded, and nothing is said.
        QCOMPARE(calls(), (QStringList{"PUT /api/recurring/" + id, "GET /api/recurring"}));
        QCOMPARE(stub->requests().first().body, body);
        QCOMPARE(home->recurring().size(), size_t(1));
        QVERIFY(ui.shown.isEmpty());
    }

    void toggleFailuresAreShownAndKeepTheList_data() {
        QTest::addColumn<int>("failingCall");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::newRow("refused") << 0 << QStringList{"PUT /api/recurring/1"};
        // The server took the change; the list could not be read back.
        QTest::newRow("reload fails")
            << 1 << QStringList{"PUT /api/recurring/1", "GET /api/recurring"};
    }
    // The same 409 reply meets either the PUT or the GET after it, depending on whether a success
    // is queued in front. In both cases the task ends normally, since the message has already been
    // shown.
    void toggleFailuresAreShownAndKeepTheList() {
        QFETCH(int, failingCall);
        QFETCH(QStringList, expectedCalls);
        auto home = loadedState();
        if (failingCall == 1) stub->enqueue(StubReply::json(200, "{}"));
        stub->enqueue(StubReply::json(409, R"({"error":"Conflit"})"));
        QVERIFY(run(home.recurringOps->toggleRecurring(item(*home, "1"))).ok());
        QCOMPARE(calls(), expectedCalls);
        QCOMPARE(ui.shown, QStringList{"Erreur : Exception: Conflit"});
        QCOMPARE(home->recurring().size(), size_t(4));
        // The flag is not turned ahead of the server: it changes only when a reloaded list
        // arrives, so a failure has nothing to undo.
        QVERIFY(item(*home, "1").isActive);
    }

    // The end date itself still allows a run; the day after, nothing is sent.
    void runNowStopsAfterTheEndDate_data() {
        QTest::addColumn<QDate>("endDate");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no end date") << QDate() << true;
        // The end date is midnight and the clock says 10:00, so comparing the two instants would
        // refuse this run. The guard has to compare days.
        QTest::newRow("ends today") << QDate(2026, 12, 15) << true;
        QTest::newRow("ended yesterday") << QDate(2026, 12, 14) << false;
    }
    void runNowStopsAfterTheEndDate() {
        QFETCH(QDate, endDate);
        QFETCH(bool, sent);
        auto home = loadedState();
        // A copy, because the end date is altered. The guard reads the item it is given, so the
        // list in the state does not need to change.
        RecurringTransaction rent = item(*home, "1");
        if (endDate.isValid()) rent.endDate = QDateTime(endDate, QTime(0, 0));
        // Queued in the refused row too, where it stays unused: the guard acts before any request
        // is sent.
        stub->enqueue(StubReply::json(201, R"({"id":"60"})"));
        QVERIFY(run(home.recurringOps->createRecurringNow(rent)).ok());
        if (!sent) {
            QVERIFY(stub->requests().isEmpty());
            QCOMPARE(ui.shown, QStringList{"La date de fin de ce prélèvement est dépassée."});
            return;
        }
        // The run, then everything reloaded: the new line, the balances and the next run.
        QCOMPARE(calls(), (QStringList{"POST /api/recurring/1/run", "GET /api/categories",
                                       "GET /api/transactions", "GET /api/banks",
                                       "GET /api/recurring", "GET /api/budgets"}));
        QCOMPARE(stub->requests().first().body, QByteArray("{}"));
        QCOMPARE(ui.shown, QStringList{"Transaction récurrente générée pour aujourd’hui."});
    }

    // A refused run stops at the POST with no reload, as nothing changed on the server.
    void runNowFailureAndItemWithoutId() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(404, R"({"error":"Prélèvement introuvable."})"));
        QVERIFY(run(home.recurringOps->createRecurringNow(item(*home, "1"))).ok());
        QCOMPARE(calls(), QStringList{"POST /api/recurring/1/run"});
        QCOMPARE(ui.shown,
                 QStringList{
                     "Impossible de générer la transaction : Exception: Prélèvement introuvable."});

        stub->clear();
        ui.shown.clear();
        // Without an id there is no path to address, so all three operations return quietly.
        // Deleting does not even ask its question, which would promise something it could not do.
        RecurringTransaction unsaved = item(*home, "1");
        unsaved.id.reset();
        QVERIFY(run(home.recurringOps->createRecurringNow(unsaved)).ok());
        QVERIFY(run(home.recurringOps->toggleRecurring(unsaved)).ok());
        QVERIFY(run(home.recurringOps->deleteRecurring(unsaved)).ok());
        QVERIFY(stub->requests().isEmpty());
        QVERIFY(ui.questions.isEmpty());
        QVERIFY(ui.shown.isEmpty());
    }

    void deleteAsksThenDropsTheItemWithoutReload() {
        auto home = loadedState();
        // The first pass says no: the question is put, but no request leaves and the list keeps
        // its four items. The final comparison of messages covers this pass too, as it finds only
        // the one from the confirmed deletion.
        ui.answer = false;
        QVERIFY(run(home.recurringOps->deleteRecurring(item(*home, "2"))).ok());
        QCOMPARE(ui.questions, QStringList{"Supprimer le prélèvement ? | « Streaming » ne sera "
                                           "plus généré automatiquement. | Supprimer"});
        QVERIFY(stub->requests().isEmpty());
        QCOMPARE(home->recurring().size(), size_t(4));

        ui.answer = true;
        stub->enqueue(StubReply::json(200, "{}"));
        QVERIFY(run(home.recurringOps->deleteRecurring(item(*home, "1"))).ok());
        // There is no GET after the DELETE; the item is taken out of the local list, which goes
        // from four to three.
        QCOMPARE(calls(), QStringList{"DELETE /api/recurring/1"});
        QCOMPARE(home->recurring().size(), size_t(3));
        // The lines the item booked stay until the next full load.
        QCOMPARE(home->transactions().size(), size_t(2));
        QCOMPARE(ui.shown, QStringList{"Prélèvement supprimé."});
    }

    // The item leaves the list only once the server has confirmed, so after an error all four are
    // still there. No answer is scripted, and the request is reached all the same: a fresh ui says
    // yes.
    void deleteFailureChangesNothing() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(500, R"({"error":"Base indisponible"})"));
        QVERIFY(run(home.recurringOps->deleteRecurring(item(*home, "3"))).ok());
        QCOMPARE(ui.shown,
                 QStringList{"Erreur lors de la suppression : Exception: Base indisponible"});
        QCOMPARE(home->recurring().size(), size_t(4));
    }

    void saveCreatesOrUpdatesThenReloadsThreeLists_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // "Revenus" has no id among the loaded categories, so the id is null, and unlike the
        // "Marché" expense above the body carries no category name.
        QTest::newRow("new income, no category the server knows")
            << false << "POST /api/recurring"
            << QByteArray(
                   R"({"title":"Salaire","category_id":null,"amount":2100.5,"is_income":true,"frequency":"monthly",)"
                   R"("day_of_month":28,"first_run":"2026-12-28","next_run":"2026-12-28","end_date":null,)"
                   R"("bank_account_id":"2","is_active":true})");
        QTest::newRow("edited, keeps its id")
            << true << "PUT /api/recurring/9"
            << QByteArray(
                   R"({"title":"Salaire","category_id":null,"amount":2100.5,"is_income":true,"frequency":"monthly",)"
                   R"("day_of_month":28,"first_run":"2026-12-28","next_run":"2026-12-28","end_date":null,)"
                   R"("bank_account_id":"2","is_active":true})");
    }
    // The id alone decides between creating and updating; it goes into the path and never into the
    // body, which is why both rows expect the same bytes. Transactions and accounts are reloaded
    // along with the items, but the categories are not.
    void saveCreatesOrUpdatesThenReloadsThreeLists() {
        QFETCH(bool, editing);
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        auto home = loadedState();
        RecurringTransaction salary(
            editing ? std::optional<QString>("9") : std::nullopt, std::nullopt, "Salaire",
            "Revenus", std::nullopt, 2100.5_eur, true, "monthly", 28,
            QDateTime(QDate(2026, 12, 28), QTime(0, 0)), std::nullopt, QString("2"), true);
        stub->enqueue(StubReply::json(editing ? 200 : 201, R"({"id":"9"})"));
        QVERIFY(run(home.recurringOps->saveRecurring(salary)).ok());
        QCOMPARE(calls(), (QStringList{call, "GET /api/recurring", "GET /api/transactions",
                                       "GET /api/banks"}));
        QCOMPARE(stub->requests().first().body, body);
        QCOMPARE(ui.shown, QStringList{"Prélèvement récurrent enregistré."});
    }

    // Saving differs from the other operations: besides showing the message it fails its task, so
    // the caller can tell that the item was not stored and keep the user's input. No reload
    // follows a refusal.
    void saveRefusedIsShownAndThrown() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(400, R"({"error":"Montant invalide."})"));
        RecurringTransaction gym;
        gym.title = "Salle";
        gym.amount = 30_eur;
        gym.nextRun = QDateTime(QDate(2026, 12, 16), QTime(0, 0));
        const auto outcome = run(home.recurringOps->saveRecurring(gym));
        QVERIFY(!outcome.ok());
        QCOMPARE(calls(), QStringList{"POST /api/recurring"});
        QCOMPARE(
            ui.shown,
            QStringList{
                "Erreur lors de l’enregistrement du prélèvement : Exception: Montant invalide."});
    }

    // Once the server holds the item, the sheet must close: a reload that fails is said, but the
    // save does not fail, or a second press would create the item twice.
    void aReloadFailureAfterTheSaveDoesNotFailIt() {
        auto home = loadedState();
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        stub->enqueue(StubReply::json(500, R"({"error":"Base indisponible"})"));
        RecurringTransaction gym;
        gym.title = "Salle";
        gym.amount = 30_eur;
        gym.nextRun = QDateTime(QDate(2026, 12, 16), QTime(0, 0));
        QVERIFY(run(home.recurringOps->saveRecurring(gym)).ok());
        QCOMPARE(calls(), (QStringList{"POST /api/recurring", "GET /api/recurring"}));
        QCOMPARE(ui.shown,
                 (QStringList{"Prélèvement récurrent enregistré.",
                              "Impossible de charger les données : Exception: Base indisponible"}));
    }

    // After the logout both loads end successfully without sending anything, and the four items
    // stay on screen; a missing token is neither an error nor an empty list.
    void loadsWithoutTokenKeepTheList() {
        auto home = loadedState();
        QVERIFY(run(api->logout()).ok());
        QVERIFY(run(home->loadRecurringWithoutProcessing()).ok());
        QVERIFY(run(home->loadRecurringTransactions()).ok());
        QVERIFY(stub->requests().isEmpty());
        QCOMPARE(home->recurring().size(), size_t(4));
    }

    // The sheet's argument is optional: left out, it opens on a new item, otherwise on the one
    // given.
    void aSheetOpensOnTheItemOrANewOne() {
        auto home = loadedState();
        QVERIFY(run(home.recurringOps->showRecurringSheet()).ok());
        QVERIFY(run(home.recurringOps->showRecurringSheet(item(*home, "3"))).ok());
        QCOMPARE(ui.sheets, (QStringList{"recurring: new", "recurring: Panier"}));
    }

    // The state goes away while the server answers: nothing is touched, nothing is said.
    void lateRepliesAfterTheStateIsGone_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("delete") << 0;
        QTest::newRow("toggle") << 1;
        QTest::newRow("run") << 2;
        QTest::newRow("save") << 3;
    }
    void lateRepliesAfterTheStateIsGone() {
        QFETCH(int, operation);
        auto home = loadedState();
        // The delay leaves time to drop the state while the request is still waiting for its
        // answer.
        StubReply slow = StubReply::json(200, "{}");
        slow.delayMs = 300;
        stub->enqueue(slow);
        // A copy is needed: the list this entry belongs to goes away with the state while the
        // operation is still under way.
        const RecurringTransaction rent = item(*home, "1");
        QCoro::Task<> pending = operation == 0   ? home.recurringOps->deleteRecurring(rent)
                                : operation == 1 ? home.recurringOps->toggleRecurring(rent)
                                : operation == 2 ? home.recurringOps->createRecurringNow(rent)
                                                 : home.recurringOps->saveRecurring(rent);
        // Waits, with the event loop running, until the request has reached the stub. Dropping the
        // state any earlier would test an operation that never got as far as waiting for a reply.
        QTRY_COMPARE(stub->requests().size(), qsizetype(1));
        // From here the operation has no state to return to. When the reply arrives it must notice
        // this before it touches the list, shows a message or starts a reload.
        home.reset();
        run(std::move(pending));  // ends once the reply came back to a state that is gone
        QCOMPARE(stub->requests().size(), qsizetype(1));  // no reload from a state that is gone
        QVERIFY(ui.shown.isEmpty());
    }
};

// No widget is needed, since the scripted ui stands in for the dialogs, but the application object
// is: the network replies and the waiting tasks depend on its event loop.
QTEST_GUILESS_MAIN(TestRecurringOperations)
#include "tst_recurring_operations.moc"
