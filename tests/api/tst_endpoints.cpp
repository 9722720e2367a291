// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/records.h"
#include "app/api/request_bodies.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QTest>
#include <ctime>
#include <functional>
#include <limits>

using namespace mivelo;
using namespace mivelo::test;

// Runs one operation of the client to its end; true when it succeeded.
using Call = std::function<bool(ApiClient&)>;
// Lets a Call travel in a QVariant, which is how Qt Test stores data rows; addColumn<Call> and
// QFETCH(Call, ...) depend on it.
Q_DECLARE_METATYPE(Call)

namespace {

// Drives the task to its end with run and reduces the outcome to a bool. Dropping the result type
// is what lets operations with different return values share the one Call signature in the
// requestShapes table.
template <typename T>
bool succeeds(QCoro::Task<T> task) {
    return run(std::move(task)).ok();
}

// Shared calendar day of the body tests; it must appear in the sent JSON as "2026-03-07".
const QDate kDay(2026, 3, 7);

// Builds an active monthly expense of 750 euros due on day 5. The single run date given here, 5
// April 2026 at 08:00 local time, comes out in the body as both first_run and next_run, without
// its hour. Callers vary the end date and may change fields on the returned copy.
RecurringTransaction rentItem(std::optional<QDateTime> endDate) {
    return RecurringTransaction("r1", "u1", "Loyer", "Logement", "c-log", 750_eur, false, "monthly",
                                5, QDateTime(QDate(2026, 4, 5), QTime(8, 0), Qt::LocalTime),
                                endDate, "b1", true);
}

// Reduces a record list to its ids in order, so that a list reply can be compared in one step. A
// record without an id yields "?" instead of being skipped, so it still shows up as a difference.
QStringList ids(const std::vector<Json>& list) {
    QStringList result;
    for (const Json& item : list)
        result << QString::fromStdString(item.value("id", std::string("?")));
    return result;
}

}  // namespace

// Checks ApiClient against a local stub HTTP server and in-memory stores. A typical test queues a
// reply on the stub, runs a client operation to its end, then compares the recorded request, the
// outcome, or what reached the stores. The reply has to be queued before the call, because run
// returns only once the operation is over. Functions ending in _data supply rows to the slot of
// the same name, and init gives each row a new stub, new stores and a new client.
class TestEndpoints : public QObject {
    Q_OBJECT

    std::unique_ptr<StubHttpServer> stub;
    // Holds the token under "api_token" and also logs its operations, so tests can check that no
    // write took place as well as which value is there.
    std::unique_ptr<InMemorySecureStore> secure;
    // Holds the key of the signed-in user under "current_user_key", apart from the token.
    std::unique_ptr<InMemoryPreferencesStore> prefs;
    // Declared last so that it is destroyed first, before the stores and the stub it was built
    // with.
    std::unique_ptr<ApiClient> client;

    // A sign-in made before the call under test, to show what a failed call leaves alone.
    void signInBefore() {
        // QVERIFY returns only from this helper: on failure the test is marked as failed, but the
        // calling slot carries on.
        QVERIFY(run(client->saveToken("old-token", "old@exemple.fr")).ok());
        // Forgets the write made by this sign-in, so a later "write:api_token" in the log can only
        // come from the call under test.
        secure->operations.clear();
    }
    // Checks the old sign-in in three places: the client's own view, the secure store and the
    // preferences. They must agree, since a half-replaced sign-in would pair one user's token with
    // another user's key. Relies on signInBefore having run first.
    void verifyOldSignInKept() {
        QCOMPARE(client->token(), std::optional<QString>("old-token"));
        QCOMPARE(client->currentUserKey(), std::optional<QString>("old@exemple.fr"));
        QCOMPARE(secure->values.value("api_token"), QString("old-token"));
        QCOMPARE(prefs->values.value("current_user_key"), QString("old@exemple.fr"));
        // The value checks alone would miss a token that was overwritten and then put back; the
        // log shows such a write.
        QVERIFY(!secure->operations.contains("write:api_token"));
    }

private slots:
    // Runs once before the tests and fixes the local zone behind UTC. Dates near midnight UTC then
    // fall on different local and UTC days, so a wrong conversion changes the expected text
    // whatever the zone of the machine.
    void initTestCase() {
        qputenv("TZ", "America/New_York");
        // Makes the C library read the changed TZ value.
        tzset();
    }
    // Runs before each test function and each data row, so no queued reply, recorded request or
    // stored token carries over. The stub comes first because the client needs its base URL.
    void init() {
        stub = std::make_unique<StubHttpServer>();
        secure = std::make_unique<InMemorySecureStore>();
        prefs = std::make_unique<InMemoryPreferencesStore>();
        client = std::make_unique<ApiClient>(stub->baseUrl(), *secure, *prefs);
    }
    // The client goes before the server it talks to. The stores stay until the next init replaces
    // them, by which time no client refers to them.
    void cleanup() {
        client.reset();
        stub.reset();
    }

    // Method, path and exact body text of every operation.
    void requestShapes_data() {
        // The values streamed into a row must follow this column order and match these types
        // exactly. Qt Test stores a bare string literal as a QString, hence the explicit
        // QByteArray around the texts below.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");  // empty: nothing sent
        // Reply for operations where only success matters here. List operations get "[]" instead,
        // and login needs a token to succeed.
        const QByteArray ok = "{}";

        QTest::newRow("login") << Call([](ApiClient& c) {
            return succeeds(c.login("ana@exemple.fr", "s3cret é"));
        }) << QByteArray(R"({"token":"t"})")
                               << QByteArray("POST") << QByteArray("/api/auth/login")
                               << QByteArray(R"({"email":"ana@exemple.fr","password":"s3cret é"})");
        // The arguments run email, first name, password, while the body puts the password before
        // first_name; bodies are compared as text, so key order counts.
        QTest::newRow("register")
            << Call([](ApiClient& c) {
                   return succeeds(c.registerUser("ana@exemple.fr", "Anaïs", "pw"));
               })
            << ok << QByteArray("POST") << QByteArray("/api/auth/register")
            << QByteArray(R"({"email":"ana@exemple.fr","password":"pw","first_name":"Anaïs"})");
        // The spaces around the address are trimmed before sending.
        QTest::newRow("forgot password")
            << Call([](ApiClient& c) { return succeeds(c.forgotPassword("  ana@exemple.fr ")); })
            << ok << QByteArray("POST") << QByteArray("/api/auth/forgot-password")
            << QByteArray(R"({"email":"ana@exemple.fr"})");
        // The code and the address are trimmed, but the new password keeps its spaces: they may be
        // part of what the user chose.
        QTest::newRow("reset password")
            << Call([](ApiClient& c) {
                   return succeeds(c.resetPassword(" 123456 ", " ana@exemple.fr ", " n e w "));
               })
            << ok << QByteArray("POST") << QByteArray("/api/auth/reset-password")
            << QByteArray(R"({"email":"ana@exemple.fr","code":"123456","new_password":" n e w "})");
        // Neither password is trimmed; " old" and "new " go out with their spaces.
        QTest::newRow("change password")
            << Call([](ApiClient& c) { return succeeds(c.changePassword(" old", "new ")); }) << ok
            << QByteArray("POST") << QByteArray("/api/auth/change-password")
            << QByteArray(R"({"current_password":" old","new_password":"new "})");
        // Goes through the general get call: the path is given without "/api", which appears in
        // front of it in the request. A GET sends no body.
        QTest::newRow("me") << Call([](ApiClient& c) { return succeeds(c.get("/me")); }) << ok
                            << QByteArray("GET") << QByteArray("/api/me") << QByteArray();

        QTest::newRow("transactions")
            << Call([](ApiClient& c) { return succeeds(c.getTransactions()); }) << QByteArray("[]")
            << QByteArray("GET") << QByteArray("/api/transactions") << QByteArray();
        // A missing category is sent as an explicit null rather than left out, and a whole amount
        // keeps one decimal: 12 becomes 12.0.
        QTest::newRow("create transaction, whole amount")
            << Call([](ApiClient& c) {
                   return succeeds(c.createTransaction(
                       transactionBody("Café", std::nullopt, 12_eur, false, kDay, "b1")));
               })
            << ok << QByteArray("POST") << QByteArray("/api/transactions")
            << QByteArray(R"({"title":"Café","category_id":null,"amount":12.0,"is_income":false,)"
                          R"("transaction_date":"2026-03-07","bank_account_id":"b1"})");
        // Uses the same body builder as creation, through the general put call. Here the missing
        // bank account is the explicit null, and 2500.5 gets no padding zero.
        QTest::newRow("edit transaction")
            << Call([](ApiClient& c) {
                   return succeeds(
                       c.put("/transactions/t9",
                             transactionBody("Paie", "c2", 2500.5_eur, true, kDay, std::nullopt)));
               })
            << ok << QByteArray("PUT") << QByteArray("/api/transactions/t9")
            << QByteArray(R"({"title":"Paie","category_id":"c2","amount":2500.5,"is_income":true,)"
                          R"("transaction_date":"2026-03-07","bank_account_id":null})");
        QTest::newRow("delete transaction")
            << Call([](ApiClient& c) { return succeeds(c.deleteTransaction("t9")); }) << ok
            << QByteArray("DELETE") << QByteArray("/api/transactions/t9") << QByteArray();
        QTest::newRow("delete transfer")
            << Call([](ApiClient& c) { return succeeds(c.deleteTransfer("tr3")); }) << ok
            << QByteArray("DELETE") << QByteArray("/api/transfers/tr3") << QByteArray();
        // The note is trimmed at both ends and its accent is kept.
        QTest::newRow("create transfer")
            << Call([](ApiClient& c) {
                   return succeeds(
                       c.createTransfer(transferBody("b1", "b2", 40_eur, kDay, "  Épargne  ")));
               })
            << ok << QByteArray("POST") << QByteArray("/api/transfers")
            << QByteArray(
                   R"({"transfer_type":"bank_to_bank","source_bank_account_id":"b1",)"
                   R"("destination_bank_account_id":"b2","amount":40.0,"transfer_date":"2026-03-07",)"
                   R"("description":"Épargne"})");
        // Takes the other route, through a TransferDraft, and must give the same keys in the same
        // order as the direct form. The draft's "bank" type becomes "bank_to_bank", and a note
        // holding only blanks and a tab becomes null, not an empty string.
        QTest::newRow("create transfer, blank note")
            << Call([](ApiClient& c) {
                   const TransferDraft draft("bank", "b1", "b2", "", 0.1_eur, kDay, " \t ");
                   return succeeds(c.createTransfer(transferBody(draft)));
               })
            << ok << QByteArray("POST") << QByteArray("/api/transfers")
            << QByteArray(
                   R"({"transfer_type":"bank_to_bank","source_bank_account_id":"b1",)"
                   R"("destination_bank_account_id":"b2","amount":0.1,"transfer_date":"2026-03-07",)"
                   R"("description":null})");

        QTest::newRow("banks") << Call([](ApiClient& c) { return succeeds(c.getBanks()); })
                               << QByteArray("[]") << QByteArray("GET") << QByteArray("/api/banks")
                               << QByteArray();
        // Unlike category_id or bank_account_id, a missing IBAN leaves its key out altogether. The
        // empty bank name is still sent as "".
        QTest::newRow("create bank without IBAN: three keys")
            << Call([](ApiClient& c) {
                   return succeeds(c.createBank(bankBody("Courant", "", Money(), std::nullopt)));
               })
            << ok << QByteArray("POST") << QByteArray("/api/banks")
            << QByteArray(R"({"name":"Courant","bank_name":"","initial_balance":0.0})");
        QTest::newRow("update bank with IBAN last")
            << Call([](ApiClient& c) {
                   return succeeds(
                       c.updateBank("b1", bankBody("Courant", "Banque", Money(), "FR76 1234")));
               })
            << ok << QByteArray("PUT") << QByteArray("/api/banks/b1")
            << QByteArray(
                   R"({"name":"Courant","bank_name":"Banque","initial_balance":0.0,"iban":"FR76 1234"})");
        QTest::newRow("delete bank")
            << Call([](ApiClient& c) { return succeeds(c.deleteBank("b1")); }) << ok
            << QByteArray("DELETE") << QByteArray("/api/banks/b1") << QByteArray();

        QTest::newRow("recurring")
            << Call([](ApiClient& c) { return succeeds(c.getRecurring()); }) << QByteArray("[]")
            << QByteArray("GET") << QByteArray("/api/recurring") << QByteArray();
        // The missing end date is sent as null. Since the category has an id, no category_name is
        // sent; compare the update row below.
        QTest::newRow("create recurring without end date")
            << Call([](ApiClient& c) {
                   return succeeds(c.createRecurring(recurringBody(rentItem(std::nullopt))));
               })
            << ok << QByteArray("POST") << QByteArray("/api/recurring")
            << QByteArray(
                   R"({"title":"Loyer","category_id":"c-log","amount":750.0,"is_income":false,)"
                   R"("frequency":"monthly","day_of_month":5,"first_run":"2026-04-05","next_run":"2026-04-05",)"
                   R"("end_date":null,"bank_account_id":"b1","is_active":true})");
        // Without a category id the body adds category_name after the null category_id, so the
        // category is still named. The end date is midnight UTC, which is 19:00 on 30 January in
        // New York; the expected 2027-01-31 shows that the UTC day is kept.
        QTest::newRow("update recurring with end date")
            << Call([](ApiClient& c) {
                   RecurringTransaction item =
                       rentItem(QDateTime(QDate(2027, 1, 31), QTime(0, 0), Qt::UTC));
                   item.isActive = false;
                   item.categoryId.reset();
                   item.bankAccountId.reset();
                   return succeeds(c.updateRecurring("r1", recurringBody(item)));
               })
            << ok << QByteArray("PUT") << QByteArray("/api/recurring/r1")
            << QByteArray(
                   R"({"title":"Loyer","category_id":null,"category_name":"Logement","amount":750.0,)"
                   R"("is_income":false,"frequency":"monthly","day_of_month":5,"first_run":"2026-04-05",)"
                   R"("next_run":"2026-04-05","end_date":"2027-01-31","bank_account_id":null,"is_active":false})");
        QTest::newRow("delete recurring")
            << Call([](ApiClient& c) { return succeeds(c.deleteRecurring("r1")); }) << ok
            << QByteArray("DELETE") << QByteArray("/api/recurring/r1") << QByteArray();
        // An empty JSON object is still a body: "{}" is sent, not nothing.
        QTest::newRow("run recurring now") << Call([](ApiClient& c) {
            return succeeds(c.post("/recurring/r1/run", JsonBody::object()));
        }) << ok << QByteArray("POST") << QByteArray("/api/recurring/r1/run")
                                           << QByteArray("{}");

        QTest::newRow("categories")
            << Call([](ApiClient& c) { return succeeds(c.getCategories()); }) << QByteArray("[]")
            << QByteArray("GET") << QByteArray("/api/categories") << QByteArray();
        QTest::newRow("create category")
            << Call([](ApiClient& c) { return succeeds(c.createCategory("Vacances")); }) << ok
            << QByteArray("POST") << QByteArray("/api/categories")
            << QByteArray(R"({"name":"Vacances"})");
        QTest::newRow("delete category")
            << Call([](ApiClient& c) { return succeeds(c.deleteCategory("c1")); }) << ok
            << QByteArray("DELETE") << QByteArray("/api/categories/c1") << QByteArray();
    }
    // Runs one row: queues its reply, makes the call, then compares what the stub recorded.
    void requestShapes() {
        QFETCH(Call, call);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        stub->enqueue(StubReply::json(200, reply));
        QVERIFY(call(*client));
        // Exactly one request, so a retry or an extra call fails the row. It also guards first()
        // below, since QCOMPARE leaves the slot on a mismatch.
        QCOMPARE(stub->requests().size(), 1);
        const RecordedRequest& sent = stub->requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.body, body);
    }

    // Follows a record from server JSON to request body. 01:30 UTC on 1 April is 21:30 on 31 March
    // in New York, so a conversion to local time would send the wrong day. On the way, the text
    // "7,5" becomes the number 7.5, the numeric category 3 becomes "3", bank_id is sent as
    // bank_account_id, and the absent is_income becomes false.
    void bodiesFromRecordsUseTheCalendarDay() {
        // A date read in UTC keeps its UTC day, even where the local day is still the day before.
        const Transaction t = Transaction::fromMap(
            Json::parse(R"({"title":"Nuit","amount":"7,5","transaction_date":"2026-04-01T01:30:00Z",
                            "category_id":3,"bank_id":"b"})"),
            QDateTime::currentDateTime());
        QCOMPARE(QByteArray::fromStdString(transactionBody(t).dump()),
                 QByteArray(R"({"title":"Nuit","category_id":"3","amount":7.5,"is_income":false,)"
                            R"("transaction_date":"2026-04-01","bank_account_id":"b"})"));
    }

    void loginTokenRules_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("storedToken");  // empty: the call fails
        QTest::addColumn<QString>("failure");
        // Shared by the rows where the server answers with success but gives no usable token. It
        // is compared character for character, curly apostrophe included.
        const QString missing = QStringLiteral("Exception: Le serveur n’a pas retourné de token.");
        QTest::newRow("text token")
            << 200 << QByteArray(R"({"token":"abc","user":{"first_name":"Ana"}})") << "abc"
            << "";
        QTest::newRow("integer token stored as its text")
            << 200 << QByteArray(R"({"token":12345})") << "12345"
            << "";
        // The decimal part survives: 12.0 is stored as "12.0", not "12".
        QTest::newRow("float token stored as its text")
            << 200 << QByteArray(R"({"token":12.0})") << "12.0"
            << "";
        QTest::newRow("no token") << 200 << QByteArray(R"({"user":{}})") << "" << missing;
        QTest::newRow("null token") << 200 << QByteArray(R"({"token":null})") << "" << missing;
        QTest::newRow("empty token") << 200 << QByteArray(R"({"token":""})") << "" << missing;
        // A token inside an array element does not count; it has to be a key of the reply object
        // itself.
        QTest::newRow("bare array") << 200 << QByteArray(R"([{"token":"abc"}])") << "" << missing;
        // A success status alone is not enough: an empty 201 reply still fails the login.
        QTest::newRow("empty reply") << 201 << QByteArray() << "" << missing;
        // A refusal carries the server's own error text, not the missing token message.
        QTest::newRow("refused") << 401 << QByteArray(R"({"error":"Identifiants invalides."})")
                                 << ""
                                 << "Exception: Identifiants invalides.";
    }
    // Starts from an existing sign-in, so that a failed login can be shown to leave it in place
    // and a successful one to replace it.
    void loginTokenRules() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, storedToken);
        QFETCH(QString, failure);
        signInBefore();
        stub->enqueue(StubReply::json(status, reply));
        const auto outcome = run(client->login(" Ana@Exemple.FR ", "pw"));
        if (storedToken.isEmpty()) {
            QVERIFY(!outcome.ok());
            QVERIFY(outcome.failedWith<AppException>());
            QCOMPARE(outcome.failureText(), failure);
            verifyOldSignInKept();
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.failureText()));
        // The caller gets the whole reply unchanged; a numeric token becomes text only where it is
        // stored, not in the returned JSON.
        QVERIFY2(*outcome.value == Json::parse(reply.toStdString()), outcome.value->dump().c_str());
        QCOMPARE(client->token(), std::optional<QString>(storedToken));
        QCOMPARE(client->currentUserKey(), std::optional<QString>("ana@exemple.fr"));
        QCOMPARE(secure->values.value("api_token"), storedToken);
        QCOMPARE(prefs->values.value("current_user_key"), QString("ana@exemple.fr"));
        QVERIFY(client->isAuthenticated());
    }

    // Registration is more lenient than login: a missing, null or empty token is still a success,
    // only without a sign-in.
    void registerTokenRules_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("storedToken");  // empty: nothing stored
        QTest::newRow("token") << QByteArray(R"({"token":"new-t","id":"u2"})") << "new-t";
        QTest::newRow("numeric token") << QByteArray(R"({"token":7})") << "7";
        QTest::newRow("no token") << QByteArray(R"({"id":"u2","message":"Compte créé"})") << "";
        QTest::newRow("null token") << QByteArray(R"({"token":null})") << "";
        QTest::newRow("empty token") << QByteArray(R"({"token":""})") << "";
        QTest::newRow("empty reply") << QByteArray() << "";
    }
    void registerTokenRules() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, storedToken);
        stub->enqueue(StubReply::json(201, reply));
        // No earlier sign-in is made here, so any stored token or user key must come from this
        // call.
        const auto outcome = run(client->registerUser(" Ana@Exemple.fr", "Ana", "pw"));
        QVERIFY2(outcome.ok(), qPrintable(outcome.failureText()));
        // An empty reply is returned as an empty object. It needs its own case because empty text
        // is not valid JSON to parse.
        QVERIFY2(
            *outcome.value == (reply.isEmpty() ? Json::object() : Json::parse(reply.toStdString())),
            outcome.value->dump().c_str());
        if (storedToken.isEmpty()) {
            // The user stays signed out and the stores are not touched.
            QVERIFY(!client->isAuthenticated());
            QCOMPARE(client->currentUserKey(), std::nullopt);
            QVERIFY(secure->operations.isEmpty());
            QVERIFY(prefs->values.isEmpty());
            return;
        }
        QCOMPARE(client->token(), std::optional<QString>(storedToken));
        QCOMPARE(secure->values.value("api_token"), storedToken);
        QCOMPARE(prefs->values.value("current_user_key"), QString("ana@exemple.fr"));
    }

    // When the error reply also has details, both are joined with " : " into one message, and the
    // user stays signed out.
    void registerFailurePassesThrough() {
        stub->enqueue(
            StubReply::json(409, R"({"error":"Adresse déjà utilisée.","details":"email"})"));
        const auto outcome = run(client->registerUser("a@b.fr", "A", "pw"));
        QCOMPARE(outcome.failureText(), QString("Exception: Adresse déjà utilisée. : email"));
        QVERIFY(!client->isAuthenticated());
    }

    // Bare arrays and wrapped lists give the same records, through each list operation's own key.
    void listReplies_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("expected");
        const QStringList two{"1", "2"};
        // Gives two rows for each operation. For "banks" the wrapped reply is
        // {"banks":[{"id":"1"},{"id":"2"}]}, so each operation is tried with its own key.
        for (const char* op : {"banks", "transactions", "recurring", "categories"}) {
            QTest::addRow("%s bare", op) << op << QByteArray(R"([{"id":"1"},{"id":"2"}])") << two;
            QTest::addRow("%s wrapped", op)
                << op << "{\"" + QByteArray(op) + "\":[{\"id\":\"1\"},{\"id\":\"2\"}]}" << two;
        }
        // A null under "data" must not end the search; the list under the operation's own key is
        // still found.
        QTest::newRow("null data, banks")
            << "banks" << QByteArray(R"({"data":null,"banks":[{"id":"1"},{"id":"2"}]})") << two;
        // Numbers, strings, nulls and nested arrays are dropped without failing the call, and the
        // remaining records keep their order.
        QTest::newRow("non-objects dropped")
            << "banks" << QByteArray(R"([1,{"id":"1"},"x",null,{"id":"2"},[]])") << two;
        // An object under "data" is not searched further: the inner "items" list is ignored and
        // the result is empty.
        QTest::newRow("data holding an object")
            << "banks" << QByteArray(R"({"data":{"items":[{"id":"1"}]}})") << QStringList();
        // With status 200, an "error" key does not make a failure; the reply simply holds no list.
        QTest::newRow("object without list")
            << "transactions" << QByteArray(R"({"error":"x"})") << QStringList();
        QTest::newRow("no content") << "recurring" << QByteArray() << QStringList();
    }
    // Picks the client operation by name; the last branch stands for "categories". Success is
    // checked before the value is read, since a failed outcome has none to compare.
    void listReplies() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, expected);
        stub->enqueue(StubReply::json(200, reply));
        Outcome<std::vector<Json>> outcome;
        if (operation == "banks")
            outcome = run(client->getBanks());
        else if (operation == "transactions")
            outcome = run(client->getTransactions());
        else if (operation == "recurring")
            outcome = run(client->getRecurring());
        else
            outcome = run(client->getCategories());
        QVERIFY2(outcome.ok(), qPrintable(outcome.failureText()));
        QCOMPARE(ids(*outcome.value), expected);
    }

    // Carries both reply forms on to BankAccount records. The second bank has only an id, so it
    // also shows that the other fields may be absent.
    void wrappedAndBareBanksGiveTheSameAccounts() {
        const QByteArray list =
            R"([{"id":"b1","name":"Courant","current_balance":"120,5"},{"id":"b2"}])";
        stub->enqueue(StubReply::json(200, list));
        // Replies are served in the order queued: the bare list for the first call, the wrapped
        // one for the second.
        stub->enqueue(StubReply::json(200, "{\"banks\":" + list + "}"));
        const auto bare = run(client->getBanks());
        const auto wrapped = run(client->getBanks());
        QVERIFY(bare.ok() && wrapped.ok());
        QCOMPARE(bare.value->size(), std::size_t(2));
        std::vector<BankAccount> fromBare, fromWrapped;
        for (const Json& m : *bare.value) fromBare.push_back(BankAccount::fromMap(m));
        for (const Json& m : *wrapped.value) fromWrapped.push_back(BankAccount::fromMap(m));
        QCOMPARE(fromBare, fromWrapped);
        // Pins the values themselves, as two equally wrong lists would also compare equal: "120,5"
        // is read as 120.5 and the absent bank name becomes an empty string.
        QCOMPARE(fromBare[0],
                 BankAccount("b1", std::nullopt, "Courant", "", std::nullopt, 120.5_eur));
    }

    // An error reply that is not JSON becomes the failure text as it stands, HTML tags included.
    void failuresPassThrough() {
        stub->enqueue(StubReply::raw(500, "text/html", "<h1>Panne</h1>"));
        const auto outcome = run(client->createBank(bankBody("A", "", Money(), std::nullopt)));
        QVERIFY(outcome.failedWith<AppException>());
        QCOMPARE(outcome.failureText(), QString("Exception: <h1>Panne</h1>"));
        QCOMPARE(stub->requests().size(), 1);  // no retry
    }

    // A body's number that is not finite never leaves the client (no amount of the client is one,
    // but any body goes through the same check).
    void nonFiniteAmountIsRefusedBeforeSending_data() {
        // JSON has no notation for these values, so a body holding one could not be written
        // faithfully.
        QTest::addColumn<double>("amount");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    void nonFiniteAmountIsRefusedBeforeSending() {
        QFETCH(double, amount);
        JsonBody line = transactionBody("x", std::nullopt, 1_eur, false, kDay, std::nullopt);
        // Overwrites the amount of an otherwise valid body, so the number is the only reason for
        // refusal. It is set on the JSON directly because the builder takes a Money.
        line["amount"] = amount;
        const auto outcome = run(client->createTransaction(line));
        QVERIFY(!outcome.ok());
        // The failure must come before any request is recorded; an error returned by the server
        // would not satisfy this.
        QVERIFY(stub->requests().isEmpty());
        JsonBody transfer = transferBody("a", "b", 1_eur, kDay, "");
        transfer["amount"] = amount;
        QVERIFY(!run(client->createTransfer(transfer)).ok());
        QVERIFY(stub->requests().isEmpty());
    }

    // Amounts leave as the decimal of their cents, digit for digit, in every body that carries one.
    void amountsGoOutAsTheirCents_data() {
        QTest::addColumn<Money>("amount");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("cents") << 12.35_eur << QByteArray("12.35");
        QTest::newRow("0.29") << 0.29_eur << QByteArray("0.29");
        QTest::newRow("one cent") << 0.01_eur << QByteArray("0.01");
        QTest::newRow("ten cents") << 0.1_eur << QByteArray("0.1");
        QTest::newRow("whole") << 12_eur << QByteArray("12.0");
        QTest::newRow("zero") << Money() << QByteArray("0.0");
        QTest::newRow("negative") << -1234567890.12_eur << QByteArray("-1234567890.12");
        QTest::newRow("a cent under the largest amount")
            << 999999999.99_eur << QByteArray("999999999.99");
        QTest::newRow("the largest amount") << kMaxAmount << QByteArray("1000000000.0");
        QTest::newRow("the largest balance, less a cent")
            << kMaxBalance - 0.01_eur << QByteArray("9999999999999.99");
    }
    void amountsGoOutAsTheirCents() {
        QFETCH(Money, amount);
        QFETCH(QByteArray, written);
        const auto text = [](const JsonBody& body) {
            return QByteArray::fromStdString(body.dump());
        };
        // The comma closes the number in the searched text: for 12.35, a written 12.350 or
        // 12.3500001 would not match.
        QVERIFY(text(transactionBody("x", std::nullopt, amount, false, kDay, std::nullopt))
                    .contains("\"amount\":" + written + ','));
        QVERIFY(
            text(transferBody("a", "b", amount, kDay, "")).contains("\"amount\":" + written + ','));
        // With no IBAN the balance is the last key, so the closing brace plays the part of the
        // comma.
        QVERIFY(text(bankBody("A", "", amount, std::nullopt))
                    .endsWith("\"initial_balance\":" + written + '}'));
        RecurringTransaction item = rentItem(std::nullopt);
        item.amount = amount;
        QVERIFY(text(recurringBody(item)).contains("\"amount\":" + written + ','));
    }

    // Over many cents: the number written reads back to the very cents, with no digit past them.
    void everyCentGoesOutExactly() {
        // Fixed start value, so each run tests the same amounts and a failure can be repeated. It
        // must not be zero: the shifts and xors below would then give zero for ever.
        quint64 state = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 100000; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The first half walks every cent from -250.00 to 249.99, where small and negative
            // amounts meet. The second half takes pseudo-random amounts from zero up to one cent
            // under kMaxBalance.
            const qint64 cents =
                i < 50000 ? i - 25000 : static_cast<qint64>(state % quint64(kMaxBalance.cents()));
            const std::string written =
                transferBody("a", "b", Money::fromCents(cents), kDay, "")["amount"].dump();
            const QString text = QString::fromStdString(written);
            // Counts the dot and what follows it: "12.35" gives 5 - 2 = 3 and passes, while
            // "12.345" gives 4 and fails.
            QVERIFY2(text.size() - text.indexOf('.') <= 3, qPrintable(text));
            // Reads the written text back as a decimal and compares whole cents, so no tolerance
            // is involved.
            QCOMPARE(moneyFromDecimalText(text, kMaxBalance),
                     std::optional(Money::fromCents(cents)));
        }
    }
};

// Provides main with an event loop but no GUI, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file rather than in a
// header.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
