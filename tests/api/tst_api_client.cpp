// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/api_client.h"
#include "app/api/app_settings.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <cmath>
#include <limits>
#include <zlib.h>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Drives the API client against a stub HTTP server that records requests and plays back queued
// replies, with in-memory stores standing in for the platform's own. A test usually queues replies
// first, runs a client task to its end, then looks at the outcome, the recorded requests and the
// stores. The free helpers build tagged, 304 and gzip replies and collect the ids that the list
// readers hand out row by row. The later tests destroy the client, or the object a request is tied
// to, while a request is under way, so the order of queuing, waiting and destroying matters there.
Json parse(const char* text) { return Json::parse(text); }

// Whole ETag values, with the W/ prefix and the quotes, because the tests compare them byte for
// byte with the If-None-Match the client sends back.
const QByteArray tag1 = QByteArrayLiteral("W/\"1-7-1\"");
const QByteArray tag10 = QByteArrayLiteral("W/\"1-7-10\"");
const QByteArray tag11 = QByteArrayLiteral("W/\"1-7-11\"");
const QByteArray tag12 = QByteArrayLiteral("W/\"1-7-12\"");
const QByteArray tag3 = QByteArrayLiteral("W/\"1-7-3\"");

// The tag is appended, so the headers StubReply::json sets stay in place. Use it for a 200 whose
// list the client should keep for the next request.
StubReply tagged(int status, QByteArray tag, QByteArray body) {
    StubReply reply = StubReply::json(status, std::move(body));
    reply.headers.append(qMakePair(QByteArray("ETag"), std::move(tag)));
    return reply;
}

// The header list is replaced, not extended: the reply carries the tag and nothing else set by
// raw, as befits a 304, which has no body to describe.
StubReply notModified(QByteArray tag) {
    StubReply reply = StubReply::raw(304, "", "");
    reply.headers = {{"ETag", std::move(tag)}};
    return reply;
}

// Compresses in a single call, which works because the output buffer is sized for the worst case
// beforehand. Meant for test bodies: the zlib return codes are not looked at.
QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own. Without the 16 the bytes would not match the "Content-Encoding: gzip" the tests
    // announce.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the settings chosen above, so it has to come after deflateInit2. It
    // gives an upper bound, which is why the buffer is cut down to the bytes really written
    // afterwards.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    // zlib takes a non-const input pointer but does not write through it, so the cast leaves the
    // caller's data unchanged.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd, while the stream is still valid. Without the resize the
    // zero bytes left at the end of the buffer would be sent after the gzip trailer.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The ids of a list read through readList, in order.
QCoro::Task<QStringList> idsOf(ApiClient& client, QString path) {
    // The list is shared between this coroutine and the row callback, so the callback has
    // somewhere valid to write for as long as it exists, even if this frame goes first.
    auto ids = std::make_shared<QStringList>();
    QCoro::Task<> reading = client.readList(
        path, [ids](Json& row) { ids->append(QString::fromStdString(row.value("id", ""))); });
    co_await reading;
    co_return *ids;
}

// Joins what readChangedList returns with the rows it handed to the callback, so that a test can
// check both that a list was unchanged and that no row was delivered.
struct ChangedRead {
    ListRead read;
    QStringList ids;
};
// Unlike idsOf, the caller supplies the tag of the list it already holds. When the server confirms
// that tag, the ids come back empty, which means "keep yours" and not "the list is empty": check
// read.unchanged first.
QCoro::Task<ChangedRead> changedIdsOf(ApiClient& client, QString path, QByteArray held) {
    auto ids = std::make_shared<QStringList>();
    QCoro::Task<ListRead> reading = client.readChangedList(
        path, [ids](Json& row) { ids->append(QString::fromStdString(row.value("id", ""))); }, held);
    const ListRead read = co_await reading;
    co_return ChangedRead{read, *ids};
}
}  // namespace

// Qt Test calls the private slots by name. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row, with init before and cleanup after each row, so no
// row sees the sign-in or the requests of another.
class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<StubHttpServer> stub;
    std::unique_ptr<InMemorySecureStore> secure;
    std::unique_ptr<InMemoryPreferencesStore> prefs;
    // Declared last, so destroyed first: the client is given references to the two stores and must
    // not outlive them.
    std::unique_ptr<ApiClient> client;

private slots:
    // The client is built last because it needs the stub's address and both stores. Nothing is
    // loaded from the stores here; a test that wants a saved session fills them and calls
    // loadSession itself.
    void init() {
        stub = std::make_unique<StubHttpServer>();
        secure = std::make_unique<InMemorySecureStore>();
        prefs = std::make_unique<InMemoryPreferencesStore>();
        client = std::make_unique<ApiClient>(stub->baseUrl(), *secure, *prefs);
    }
    // The client goes before the server it may still be talking to. It also has to be gone before
    // the next init replaces the stores it refers to. Either pointer may already be null, as some
    // tests reset them.
    void cleanup() {
        client.reset();
        stub.reset();
    }

    // Three requests in a row, before signing in, while signed in and after signing out, show that
    // the Authorization header follows the current token and is not fixed when the client is
    // built.
    void headersInOrderAndTokenOnlyWhenSignedIn() {
        QVERIFY(run(client->get("/me")).ok());
        run(client->saveToken("tok-1", "a@b.fr"));
        QVERIFY(run(client->request("DELETE", "/banks/7")).ok());
        QCOMPARE(stub->requests().size(), 2);

        const RecordedRequest& signedOut = stub->requests()[0];
        QCOMPARE(signedOut.method, QByteArray("GET"));
        // The caller passes "/me" and the server sees "/api/me": paths given to the client leave
        // out the API prefix.
        QCOMPARE(signedOut.path, QByteArray("/api/me"));
        QCOMPARE(signedOut.header("Accept"), QByteArray("application/json"));
        QCOMPARE(signedOut.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!signedOut.hasHeader("Authorization"));
        QVERIFY(signedOut.body.isEmpty());

        const RecordedRequest& signedIn = stub->requests()[1];
        QCOMPARE(signedIn.method, QByteArray("DELETE"));
        QCOMPARE(signedIn.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(signedIn.header("Authorization"), QByteArray("Bearer tok-1"));
        auto indexOf = [&](const QByteArray& name) {
            for (qsizetype i = 0; i < signedIn.headers.size(); ++i)
                if (signedIn.headers[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
            // The cast matters: a lambda with a deduced return type needs the same type from each
            // return, and the loop returns a qsizetype.
            return qsizetype(-1);
        };
        QVERIFY(indexOf("Accept") < indexOf("Content-Type"));
        QVERIFY(indexOf("Content-Type") < indexOf("Authorization"));

        // After signing out the very next request goes without the token.
        run(client->logout());
        QVERIFY(run(client->get("/me")).ok());
        QVERIFY(!stub->requests().last().hasHeader("Authorization"));
    }

    // Shows which methods carry a body: POST, PUT and DELETE send it, while GET is accepted with
    // one but sends nothing. An empty object is still a body and goes out as "{}".
    void methodsSendTheirBodies() {
        JsonBody body;
        body["title"] = "Café";
        body["amount"] = 12.0;
        body["category_id"] = nullptr;
        body["is_income"] = false;
        QVERIFY(run(client->request("POST", "/transactions", body)).ok());
        QVERIFY(run(client->request("PUT", "/transactions/3", body)).ok());
        QVERIFY(run(client->request("DELETE", "/x", body)).ok());
        QVERIFY(run(client->request("GET", "/x", body)).ok());
        QVERIFY(run(client->post("/recurring/4/run", JsonBody::object())).ok());

        const auto& r = stub->requests();
        QCOMPARE(r.size(), 5);
        // Compared as raw bytes, so this pins the wire format: members in the order they were
        // added, 12.0 keeping its decimal, null written out and not left out, and "é" as its two
        // UTF-8 bytes, not as an escape.
        const QByteArray expected =
            "{\"title\":\"Caf\xc3\xa9\",\"amount\":12.0,\"category_id\":null,\"is_income\":false}";
        QCOMPARE(r[0].method, QByteArray("POST"));
        QCOMPARE(r[0].body, expected);
        QCOMPARE(r[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r[1].method, QByteArray("PUT"));
        QCOMPARE(r[1].path, QByteArray("/api/transactions/3"));
        QCOMPARE(r[1].body, expected);
        QCOMPARE(r[2].method, QByteArray("DELETE"));
        QCOMPARE(r[2].body, expected);
        QCOMPARE(r[3].method, QByteArray("GET"));
        QVERIFY(r[3].body.isEmpty());
        QCOMPARE(r[4].body, QByteArray("{}"));
    }

    // An empty message marks the rows that must fail with PlatformError, whose text is not
    // compared. The other rows must fail with AppException and exactly that text.
    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("message");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("PATCH") << "PATCH" << 1.0 << "Exception: Méthode HTTP non supportée";
        // Method names are matched with their case: "get" is refused just like an unsupported
        // method, not turned into GET.
        QTest::newRow("lower-case get") << "get" << 1.0 << "Exception: Méthode HTTP non supportée";
        // JSON has no way to write NaN or infinity, so such an amount has to stop the request.
        // Sent as null, it would reach the server as a different value.
        QTest::newRow("NaN amount") << "POST" << nan << "";
        QTest::newRow("infinite amount") << "PUT" << -inf << "";
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(QString, method);
        QFETCH(double, amount);
        QFETCH(QString, message);
        JsonBody body;
        body["amount"] = amount;
        const auto outcome = run(client->request(method, "/transactions", body));
        QVERIFY(!outcome.ok());
        if (!message.isEmpty()) {
            QVERIFY(outcome.failedWith<AppException>());
            QCOMPARE(outcome.failureText(), message);
        } else {
            QVERIFY(outcome.failedWith<PlatformError>());
        }
        // Gives the event loop time to deliver a request that was sent in spite of the failure.
        // Counting straight away could find zero just because the request had not arrived yet.
        QTest::qWait(50);
        QCOMPARE(stub->requests().size(), 0);
    }

    // The rows follow the choices made in decoding: an empty or blank body becomes an empty map,
    // the charset comes from the content type, and text that cannot be read as JSON is wrapped as
    // {"error": text} so that it can serve as an error message.
    void decode_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");  // JSON text of the result, or "!" for a failure

        QTest::newRow("empty body") << QByteArray("application/json") << QByteArray("") << "{}";
        QTest::newRow("blank body")
            << QByteArray("application/json") << QByteArray(" \r\n\t ") << "{}";
        QTest::newRow("bare array")
            << QByteArray("application/json") << QByteArray("[{\"a\":1},2]") << "[{\"a\":1},2]";
        QTest::newRow("scalar string")
            << QByteArray("application/json") << QByteArray("\"ok\"") << "\"ok\"";
        QTest::newRow("null") << QByteArray("application/json") << QByteArray("null") << "null";
        QTest::newRow("utf-8 default for json")
            << QByteArray("application/json") << QByteArray("{\"n\":\"\xc3\xa9t\xc3\xa9\"}")
            << "{\"n\":\"été\"}";
        QTest::newRow("named iso-8859-1")
            << QByteArray("application/json; charset=ISO-8859-1")
            << QByteArray("{\"n\":\"\xe9t\xe9\"}") << "{\"n\":\"été\"}";
        QTest::newRow("quoted charset") << QByteArray("application/json;charset=\"utf-8\"")
                                        << QByteArray("{\"n\":\"\xc3\xa9\"}") << "{\"n\":\"é\"}";
        // Reading as Latin-1 cannot fail, since each byte is one character: C3 A9, which would be
        // "é" in UTF-8, comes out as the two characters "Ã©".
        QTest::newRow("unknown charset read as latin-1")
            << QByteArray("application/json; charset=x-nowhere")
            << QByteArray("{\"n\":\"\xc3\xa9\"}") << "{\"n\":\"Ã©\"}";
        QTest::newRow("no content type read as latin-1")
            << QByteArray() << QByteArray("{\"n\":\"\xe9\"}") << "{\"n\":\"é\"}";
        // The page's leading spaces and final newline must survive. Blanks are ignored only when
        // deciding whether the body is empty, as in the blank row above.
        QTest::newRow("html page kept whole and untrimmed")
            << QByteArray("text/html") << QByteArray("  <h1>Bad gateway</h1>\n")
            << "{\"error\":\"  <h1>Bad gateway</h1>\\n\"}";
        // One bracket plus 600 makes 601 levels. The text is well-formed JSON, yet it is handed
        // back as text, which spares the parser and whatever walks the result such a depth of
        // nesting.
        QTest::newRow("nested beyond the limit is text")
            << QByteArray("application/json")
            << QByteArray("[" + QByteArray(600, '[') + QByteArray(600, ']') + "]")
            << QString("{\"error\":\"[" + QString(600, '[') + QString(600, ']') + "]\"}");
        // The same 600 brackets inside a string are plain characters, so this must parse. The
        // escaped quote before the closing one checks that the depth count does not take it for
        // the end of the string.
        QTest::newRow("brackets inside strings do not count")
            << QByteArray("application/json")
            << QByteArray("{\"a\":\"" + QByteArray(600, '[') + "\\\"\"}")
            << QString("{\"a\":\"" + QString(600, '[') + "\\\"\"}");
        // decode itself is lenient, even under a JSON content type. The strictness about a broken
        // 200 reply is applied around it, as repliesOverTheWire shows.
        QTest::newRow("invalid json text")
            << QByteArray("application/json") << QByteArray("{oops") << "{\"error\":\"{oops\"}";
        // Malformed UTF-8 is a failure and not text: FF never occurs in UTF-8, and in the next row
        // C3 announces a second byte that "(" cannot be.
        QTest::newRow("invalid utf-8 under json")
            << QByteArray("application/json") << QByteArray("{\"n\":\"\xff\"}") << "!";
        QTest::newRow("invalid utf-8 named")
            << QByteArray("text/plain; charset=utf-8") << QByteArray("\xc3(") << "!";
    }
    void decode() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        if (expected == QLatin1String("!")) {
            QVERIFY_THROWS_EXCEPTION(PlatformError, ApiClient::decode(body, contentType));
            return;
        }
        // Both sides are parsed and dumped again, so the comparison is of values and does not
        // depend on the spacing in the table.
        QCOMPARE(QString::fromStdString(ApiClient::decode(body, contentType).dump()),
                 QString::fromStdString(Json::parse(expected.toStdString()).dump()));
    }

    // The message is the error text, or "Erreur serveur (status)" when there is none, followed by
    // " : " and the details if there are any. Empty strings and nulls count as absent, a number is
    // written as text, and a body that is not a map gives the status alone.
    void errorMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<QString>("message");
        QTest::newRow("error and details")
            << 400 << R"({"error":"Montant invalide","details":"amount"})"
            << "Montant invalide : amount";
        QTest::newRow("details only") << 422 << R"({"details":"champ title"})"
                                      << "Erreur serveur (422) : champ title";
        QTest::newRow("empty error") << 400 << R"({"error":"","details":""})"
                                     << "Erreur serveur (400)";
        QTest::newRow("null members") << 503 << R"({"error":null,"details":null})"
                                      << "Erreur serveur (503)";
        QTest::newRow("number error") << 409 << R"({"error":12.5})"
                                      << "12.5";
        QTest::newRow("list body") << 404 << R"([{"error":"x"}])"
                                   << "Erreur serveur (404)";
        QTest::newRow("non-json page") << 500 << R"({"error":"<html>oops</html>"})"
                                       << "<html>oops</html>";
    }
    void errorMessage() {
        QFETCH(int, status);
        QFETCH(QString, decoded);
        QFETCH(QString, message);
        QCOMPARE(ApiClient::error(status, Json::parse(decoded.toStdString())).message(), message);
    }

    // Some replies are a bare array and others wrap it under one of several keys. The table fixes
    // the order in which those keys are tried and what ends the search; anything that yields no
    // array gives an empty list, not a failure.
    void listUnwrapping_data() {
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare array, non-maps dropped") << R"([{"id":1},2,"x",null,{"id":2}])"
                                                      << R"([{"id":1},{"id":2}])";
        // A null counts as if the key were absent, so the search goes on to "banks". The next row
        // is the contrast: any other value under "data" ends the search, even an object that
        // cannot be a list.
        QTest::newRow("null data falls through to banks") << R"({"data":null,"banks":[{"id":3}]})"
                                                          << R"([{"id":3}])";
        QTest::newRow("data holding an object ends the search")
            << R"({"data":{"items":[{"id":1}]},"banks":[{"id":3}]})"
            << "[]";
        QTest::newRow("key order: items before transactions")
            << R"({"transactions":[{"id":9}],"items":[{"id":8}]})"
            << R"([{"id":8}])";
        QTest::newRow("recurring") << R"({"recurring":[{"id":5}]})"
                                   << R"([{"id":5}])";
        QTest::newRow("categories last") << R"({"categories":[{"id":6}]})"
                                         << R"([{"id":6}])";
        QTest::newRow("no known key") << R"({"other":[{"id":1}]})"
                                      << "[]";
        QTest::newRow("empty map") << "{}"
                                   << "[]";
        QTest::newRow("string") << R"("text")"
                                << "[]";
        QTest::newRow("null") << "null"
                              << "[]";
    }
    void listUnwrapping() {
        QFETCH(QString, decoded);
        QFETCH(QString, expected);
        const std::vector<Json> list = ApiClient::list(Json::parse(decoded.toStdString()));
        QCOMPARE(QString::fromStdString(Json(list).dump()),
                 QString::fromStdString(Json::parse(expected.toStdString()).dump()));
    }

    // Values that are not maps become an empty map, so callers can look up members without
    // checking the type first.
    void mapCoercion() {
        QVERIFY(ApiClient::map(parse(R"({"a":1})")) == parse(R"({"a":1})"));
        for (const char* other : {"[1,2]", "\"x\"", "null", "3"})
            QVERIFY(ApiClient::map(parse(other)) == Json::object());
    }

    // The same rules as in the decode tests, now with a real status and headers. Each reply is
    // queued just before the request it answers, because the stub hands replies out in the order
    // they were queued.
    void repliesOverTheWire() {
        stub->enqueue(StubReply::raw(204, "", ""));
        auto empty = run(client->request("POST", "/x", JsonBody::object()));
        QVERIFY(empty.ok());
        QVERIFY(*empty.value == Json::object());

        stub->enqueue(StubReply::json(200, R"([{"id":"1"}])"));
        auto array = run(client->get("/banks"));
        QVERIFY(array.ok());
        QVERIFY(*array.value == Json::object());  // get() coerces to a map

        stub->enqueue(StubReply::raw(500, "text/html", "<html><body>Erreur interne</body></html>"));
        auto html = run(client->get("/banks"));
        QVERIFY(html.failedWith<AppException>());
        QCOMPARE(html.failureText(),
                 QString("Exception: <html><body>Erreur interne</body></html>"));

        // A success announced as JSON must be JSON; any other text is read leniently.
        stub->enqueue(StubReply::json(200, R"([{"id":"1"},{"id")"));
        auto broken = run(client->getTransactions());
        QVERIFY(broken.failedWith<PlatformError>());
        QCOMPARE(broken.failureText(),
                 QString("La réponse du serveur est incomplète ou invalide."));
        // This 200 succeeds although its map holds an "error" member: the status decides between
        // success and failure, not the content of the map.
        stub->enqueue(StubReply::raw(200, "text/plain", "bonjour"));
        auto text = run(client->get("/banks"));
        QVERIFY(text.ok());
        QVERIFY(*text.value == parse(R"({"error":"bonjour"})"));

        // A redirect with no address to go to has no error text either, so it fails with the
        // status in the message.
        stub->enqueue(StubReply::raw(302, "", ""));
        auto redirect = run(client->get("/banks"));
        QCOMPARE(redirect.failureText(), QString("Exception: Erreur serveur (302)"));
    }

    // A list is asked for again with the tag it came with; a 304 gives back the list kept here.
    void listsAreAskedForWithTheirTagAndAnUnchangedOneIsReadFromTheKeptCopy() {
        stub->enqueue(tagged(200, tag10, R"([{"id":"1"},{"id":"2"}])"));
        stub->enqueue(notModified(tag10));
        stub->enqueue(tagged(200, tag11, R"([{"id":"3"}])"));
        // Carries a different tag on purpose: the fourth request goes to another path, and must
        // neither send the tag kept for "/transactions" nor disturb that list.
        stub->enqueue(tagged(200, tag1, R"([{"id":"9"}])"));
        const auto first = run(idsOf(*client, "/transactions"));
        const auto unchanged = run(idsOf(*client, "/transactions"));
        const auto changed = run(idsOf(*client, "/transactions"));
        const auto otherPath = run(idsOf(*client, "/banks"));
        QVERIFY(first.ok() && unchanged.ok() && changed.ok() && otherPath.ok());
        QCOMPARE(*first.value, QStringList({"1", "2"}));
        QCOMPARE(*unchanged.value, QStringList({"1", "2"}));
        QCOMPARE(*changed.value, QStringList({"3"}));
        QCOMPARE(*otherPath.value, QStringList({"9"}));
        const auto& sent = stub->requests();
        QCOMPARE(sent.size(), 4);
        QVERIFY(!sent[0].hasHeader("If-None-Match"));
        QCOMPARE(sent[1].header("If-None-Match"), (tag10));
        // After the 304 the client still sends tag10: an unchanged answer leaves the kept copy and
        // its tag in force.
        QCOMPARE(sent[2].header("If-None-Match"), (tag10));
        QVERIFY(!sent[3].hasHeader("If-None-Match"));  // each path its own tag

        // A list without a tag, or a failure, is not kept: the next request asks without a tag.
        stub->enqueue(StubReply::json(200, R"([{"id":"4"}])"));
        stub->enqueue(StubReply::json(200, R"([{"id":"5"}])"));
        QVERIFY(run(idsOf(*client, "/transactions")).ok());
        QVERIFY(run(idsOf(*client, "/transactions")).ok());
        QVERIFY(!stub->requests().last().hasHeader("If-None-Match"));
    }

    // The client has read nothing here before, so the tag it sends can only be the one the caller
    // passes in. The second call passes tag10 again and gets a 200 with tag12: the rows are then
    // delivered, along with the new tag the caller should hold from now on.
    void aCallerHoldingTheListReadsNothingWhileItIsUnchanged() {
        stub->enqueue(notModified(tag10));
        stub->enqueue(tagged(200, tag12, R"([{"id":"1"},{"id":"8"}])"));
        const auto kept = run(changedIdsOf(*client, "/transactions", tag10));
        QVERIFY(kept.ok());
        QVERIFY(kept.value->read.unchanged);
        QCOMPARE(kept.value->read.tag, (tag10));
        QVERIFY(kept.value->ids.isEmpty());
        const auto moved = run(changedIdsOf(*client, "/transactions", tag10));
        QVERIFY(moved.ok());
        QVERIFY(!moved.value->read.unchanged);
        QCOMPARE(moved.value->read.tag, (tag12));
        QCOMPARE(moved.value->ids, QStringList({"1", "8"}));
        QCOMPARE(stub->requests()[0].header("If-None-Match"), (tag10));
        QCOMPARE(stub->requests()[1].header("If-None-Match"), (tag10));
    }

    // Another sign-in never sees the lists kept for the one before.
    void keptListsAreForgottenWhenTheSignInChanges_data() {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("sign-in") << true;
        QTest::newRow("sign-out") << false;
    }
    // Both ways of changing the sign-in must empty the kept lists. The 304 answers a request that
    // offered no tag, so there is nothing to give back, and it has to surface as a failure:
    // showing the rows of the previous session would be the wrong outcome.
    void keptListsAreForgottenWhenTheSignInChanges() {
        QFETCH(bool, signIn);
        stub->enqueue(tagged(200, tag10, R"([{"id":"1"}])"));
        QVERIFY(run(idsOf(*client, "/transactions")).ok());
        QVERIFY(run(signIn ? client->saveToken("tok-2", "b@c.fr") : client->logout()).ok());
        stub->enqueue(notModified(tag10));  // what a confused server would answer
        const auto after = run(idsOf(*client, "/transactions"));
        QVERIFY(!stub->requests().last().hasHeader("If-None-Match"));
        QCOMPARE(after.failureText(), QString("Exception: Erreur serveur (304)"));
    }

    // A compressed list is announced by its compressed length: it must read whole, not as cut off.
    void compressedListsReadWhole() {
        QByteArray body = "[";
        for (int i = 0; i < 400; ++i)
            body += (i ? "," : "") + QByteArray("{\"id\":\"") + QByteArray::number(i) +
                    "\",\"title\":\"Courses\"}";
        body += "]";
        StubReply reply = tagged(200, tag3, gzip(body));
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        // Makes sure the test means something: the announced length must be well below the
        // decompressed one, or a client comparing the two wrongly might still pass.
        QVERIFY(reply.body.size() < body.size() / 4);
        stub->enqueue(reply);
        const auto ids = run(idsOf(*client, "/transactions"));
        QVERIFY2(ids.ok(), qPrintable(ids.failureText()));
        QCOMPARE(ids.value->size(), 400);
        QCOMPARE(ids.value->last(), QString("399"));
        QVERIFY(stub->requests()[0].header("Accept-Encoding").contains("gzip"));
        // Kept decompressed: the 304 after it gives the same rows.
        stub->enqueue(notModified(tag3));
        const auto again = run(idsOf(*client, "/transactions"));
        QVERIFY(again.ok());
        QCOMPARE(*again.value, *ids.value);
    }

    // Long bodies arrive in many network pieces, are taken a turn at a time and put together by
    // whoever reads them: every byte must be there, in order, plain or compressed, whether read as
    // one value or as a list.
    void longBodiesArriveWhole_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("compressed");
        // The row counts choose the path through the client. At 40000 rows of about 40 bytes the
        // plain body is some 1.6 MB, which cannot arrive in one network read.
        QTest::newRow("one piece") << 3 << false;
        QTest::newRow("a few pieces, put together at once") << 2000 << false;
        QTest::newRow("many pieces, put together by the reader") << 40000 << false;
        QTest::newRow("many pieces, compressed") << 40000 << true;
    }
    void longBodiesArriveWhole() {
        QFETCH(int, lines);
        QFETCH(bool, compressed);
        QByteArray body = "[";
        // Two-byte characters ("é" and "°") in each row make it likely that a piece ends in the
        // middle of one, so pieces have to be joined as bytes before the text is decoded.
        for (int i = 0; i < lines; ++i)
            body += (i ? "," : "") + QByteArray("{\"id\":\"") + QByteArray::number(i) +
                    "\",\"title\":\"Café n°" + QByteArray::number(i * 7) + "\"}";
        body += "]";
        // Built anew for each of the two requests, so that both ways of reading get the same bytes
        // and the same headers.
        const auto reply = [&] {
            if (!compressed) return StubReply::json(200, body);
            StubReply zipped = StubReply::json(200, gzip(body));
            zipped.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            return zipped;
        };
        // As a list, read on a worker.
        stub->enqueue(reply());
        const auto ids = run(idsOf(*client, "/transactions"));
        QVERIFY2(ids.ok(), qPrintable(ids.failureText()));
        QCOMPARE(ids.value->size(), lines);
        // Samples about a hundred rows instead of all of them: 40000 rows give a step of 412 and
        // 2000 a step of 20. For 3 rows the division gives 0, and max keeps the step at 1 so that
        // the loop ends.
        for (int i = 0; i < lines; i += std::max(1, lines / 97))
            QCOMPARE(ids.value->at(i), QString::number(i));
        // As one value, read here: the same bytes.
        stub->enqueue(reply());
        const auto whole = run(client->request("GET", "/export"));
        QVERIFY2(whole.ok(), qPrintable(whole.failureText()));
        QVERIFY(whole.value->is_array());
        QVERIFY(*whole.value == Json::parse(body.toStdString()));
    }

    // The client goes after a long reply has arrived but while its body is still being taken, a
    // turn at a time: the request fails, as one still on the wire does, and whoever awaits it never
    // goes on to the gone client (for a list, to the lists it keeps).
    void theClientGoingWhileALongBodyIsTakenFailsTheRequest_data() {
        QTest::addColumn<bool>("asList");
        QTest::newRow("one value") << false;
        QTest::newRow("a list") << true;
    }
    void theClientGoingWhileALongBodyIsTakenFailsTheRequest() {
        QFETCH(bool, asList);
        QByteArray body = "[";
        // 200000 rows make a body of about 3 MB, long enough that taking it needs more turns of
        // the event loop than the reply needs to finish. A shorter body would trip the isReady
        // check below.
        for (int i = 0; i < 200000; ++i)
            body += (i ? "," : "") + QByteArray("{\"id\":\"") + QByteArray::number(i) + "\"}";
        body += "]";
        stub->enqueue(StubReply::json(200, body));
        // The manager belongs to the client and dies with it, so this pointer must not be used
        // once the client is reset.
        auto* manager = client->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        QCoro::Task<QStringList> pending = [&]() -> QCoro::Task<QStringList> {
            if (asList) return idsOf(*client, "/transactions");
            // The inner lambda captures nothing and takes the client as a parameter. Captures live
            // in the closure, a temporary that is gone once this statement ends, while parameters
            // are kept in the coroutine's own frame across co_await.
            return [](ApiClient& c) -> QCoro::Task<QStringList> {
                const Json value = co_await c.request("GET", "/export");
                co_return QStringList{QString::number(value.size())};
            }(*client);
        }();
        // Finished: the reply has left the manager, and the body is still being taken.
        QElapsedTimer waited;
        waited.start();
        // A reply is a child of the manager while it is in use, so an empty child list tells that
        // the transfer is over. The 20 s bound keeps a stuck transfer from hanging the test; the
        // check after the loop then fails.
        while (!manager->findChildren<QNetworkReply*>().isEmpty() && waited.elapsed() < 20000)
            QCoreApplication::processEvents();
        QVERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
        QVERIFY2(!pending.isReady(), "the body was taken whole before the client could go");
        // The coroutine still holds a reference to the client at this point, so it may resume only
        // with an exception, which takes it past any further use of that reference.
        client.reset();
        auto outcome = run(std::move(pending));
        QVERIFY2(outcome.failedWith<PlatformError>(),
                 qPrintable(outcome.ok() ? QStringLiteral("succeeded") : outcome.failureText()));
    }

    void pendingRequestsEndWhenTheClientGoes() {
        StubReply slow = StubReply::json(200, "{}");
        slow.delayMs = 2000;
        stub->enqueue(slow);
        QCoro::Task<Json> pending = client->get("/me");
        // Waits until the server has the request, so that the client is destroyed with a request
        // really on the wire and not before it was sent. The reply is held back 2 s, well after
        // that.
        QTRY_COMPARE(stub->requests().size(), 1);
        client.reset();  // the awaiting task must resume, with a failure, not wait for ever
        auto outcome = run(std::move(pending));
        QVERIFY(outcome.failedWith<PlatformError>());
    }

    // A status line of 2xx is not a success until the whole body has arrived.
    void cutOffRepliesFail_data() {
        QTest::addColumn<QByteArray>("wire");
        // Announces 400 bytes and sends 37 before closing.
        QTest::newRow("Content-Length longer than the body") << QByteArray(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
            "[{\"id\":\"1\",\"title\":\"Loyer\"},{\"id\":\"2\"");
        // The chunk size is hexadecimal: 40 means 64 bytes, of which 32 arrive, and the closing
        // zero-length chunk never comes.
        QTest::newRow("closed in the middle of a chunk") << QByteArray(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: "
            "chunked\r\n\r\n"
            "40\r\n[{\"id\":\"1\",\"title\":\"Loyer\"},{\"id");
        // An error status does not excuse a cut-off body. The result is a PlatformError about the
        // connection, not an AppException built from half of the server's message.
        QTest::newRow("error status cut off") << QByteArray(
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
            "Content-Length: 90\r\n\r\n{\"error\":\"Erreur");
    }
    void cutOffRepliesFail() {
        QFETCH(QByteArray, wire);
        stub->enqueue(StubReply::verbatim(wire));
        auto outcome = run(client->getTransactions());
        QVERIFY2(outcome.failedWith<PlatformError>(),
                 qPrintable(outcome.ok() ? QString::number(outcome.value->size()) + " lines"
                                         : outcome.failureText()));
        // Qt reports the lost connection, or the length or the JSON shows the body is incomplete.
        const QStringList texts{networkErrorText(QNetworkReply::RemoteHostClosedError),
                                networkErrorText(QNetworkReply::ProtocolFailure)};
        QVERIFY2(texts.contains(outcome.failureText()), qPrintable(outcome.failureText()));
    }

    // The client goes away while a 2xx body is still arriving: the sign-in must not be completed
    // on a client that no longer exists.
    void replyAbortedWithItsClientFails() {
        // The 15 bytes sent are a complete JSON object with a token in it. Only the announced
        // length of 200 tells that more is to come, so a client that parsed what it had would sign
        // the user in.
        stub->enqueue(StubReply::verbatim(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            "200\r\n\r\n{\"token\":\"abc\"}",
            /*keepOpen=*/true));
        QCoro::Task<Json> login = client->login("a@b.fr", "motdepasse");
        QTRY_COMPARE(stub->requests().size(), 1);
        QTest::qWait(50);  // the status line and the start of the body have arrived
        client.reset();
        auto outcome = run(std::move(login));
        QVERIFY(outcome.failedWith<PlatformError>());
        QCOMPARE(outcome.failureText(), networkErrorText(QNetworkReply::OperationCanceledError));
        // Neither half of a sign-in may be left behind: the token lives in the secure store and
        // the user key in the preferences.
        QVERIFY(!secure->values.contains("api_token"));
        QVERIFY(!prefs->values.contains("current_user_key"));
    }

    // A 401 is reported like any other error and signs nobody out: the token in memory and both
    // stored values stay, and it is for the caller to decide what to do next.
    void unauthorizedKeepsTheSignIn() {
        run(client->saveToken("tok", "user@mail.fr"));
        stub->enqueue(StubReply::json(401, R"({"error":"Session expirée, reconnectez-vous."})"));
        auto outcome = run(client->get("/me"));
        QCOMPARE(outcome.failureText(), QString("Exception: Session expirée, reconnectez-vous."));
        QCOMPARE(client->token(), std::optional<QString>("tok"));
        QCOMPARE(secure->values.value("api_token"), QString("tok"));
        QCOMPARE(prefs->values.value("current_user_key"), QString("user@mail.fr"));
    }

    void transportFailureIsThePlatformsOwn() {
        // The port is read first, since the stub is gone on the next line. Connecting to a local
        // port where nothing listens is refused at once, so no timeout is involved.
        const quint16 closedPort = stub->port();
        stub.reset();  // nothing listens there any more
        ApiClient offline(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort), *secure,
                          *prefs);
        auto outcome = run(offline.get("/me"));
        QVERIFY(outcome.failedWith<PlatformError>());
        QCOMPARE(
            outcome.failureText(),
            QString("Connexion refusée : le serveur est arrêté ou n’accepte pas de connexion."));
    }

    // A server that takes a request and never answers, or answers a byte at a time for longer
    // than a request may take: the request ends with the French message, as an AppException, and
    // leaves nothing behind. A save whose reply keeps trickling in is cut off too: its sheet waits
    // for it and cannot be dismissed meanwhile.
    void noRequestWaitsForEver_data() {
        // Five kinds of call, each with a silent and a dripping server, make ten rows. They cover
        // sign-in, plain requests and both ways of reading a list, which must all obey the same
        // limits.
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("dripping");
        for (const char* call : {"sign-in", "value", "deletion", "list", "changed list"}) {
            QTest::addRow("%s never answered", call) << QString(call) << false;
            QTest::addRow("%s dripping past its deadline", call) << QString(call) << true;
        }
    }
    void noRequestWaitsForEver() {
        QFETCH(QString, call);
        QFETCH(bool, dripping);
        // The two limits catch different servers. Silence trips the inactivity limit, while a byte
        // every 20 ms keeps resetting it: the 78 bytes would take 1560 ms, so only the 1000 ms
        // deadline can end that request.
        client->setInactivityLimit(std::chrono::milliseconds(600));
        client->setRequestDeadline(std::chrono::milliseconds(1000));
        // A body of 78 bytes, 20 ms apart: far more often than the inactivity limit, for longer than the deadline.
        const QByteArray rows =
            R"([{"id":"1"},{"id":"2"},{"id":"3"},{"id":"4"},{"id":"5"},{"id":"6"},{"id":"7"}])";
        stub->enqueue(dripping ? StubReply::dripped(200, rows, 20) : StubReply::neverAnswered());
        QCoro::Task<QStringList> pending = [&]() -> QCoro::Task<QStringList> {
            if (call == "list") return idsOf(*client, "/transactions");
            if (call == "changed list")
                return [](ApiClient& c) -> QCoro::Task<QStringList> {
                    const ChangedRead read = co_await changedIdsOf(c, "/transactions", tag1);
                    co_return read.ids;
                }(*client);
            // The call name is passed as a parameter, not captured, so that the coroutine has its
            // own copy after this lambda object is gone.
            return [](ApiClient& c, QString call) -> QCoro::Task<QStringList> {
                Json value;
                if (call == "sign-in")
                    value = co_await c.login("a@b.fr", "motdepasse");
                else if (call == "deletion")
                    value = co_await c.request("DELETE", "/banks/7");
                else
                    value = co_await c.request("GET", "/me");
                co_return QStringList{QString::fromStdString(value.dump())};
            }(*client, call);
        }();
        // The 10 s are the test's own guard, ten times the deadline. If they run out there is no
        // outcome at all, which the next check tells apart from a request that failed.
        const auto outcome = runWithin(std::move(pending), 10000);
        QVERIFY2(outcome, "the request was still waiting after 10 s");
        // A request that timed out is not sent a second time; repeating a save or a deletion by
        // itself could carry it out twice.
        QCOMPARE(stub->requests().size(), 1);
        QVERIFY2(outcome->failedWith<AppException>(),
                 qPrintable(outcome->ok() ? outcome->value->join(',') : outcome->failureText()));
        QCOMPARE(
            outcome->failureText(),
            QString(
                "Exception: Le serveur ne répond pas. Vérifiez votre connexion puis réessayez."));
        QVERIFY(!client->isAuthenticated());
        QVERIFY(!secure->values.contains("api_token"));
        auto* manager = client->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        // Polled, because a reply may be freed only in a later turn of the event loop than the one
        // in which the request fails.
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
    }

    // A request tied to an object ends when the object goes, at whatever point it has reached: a
    // failure, never a success, even when the reply had arrived whole; no sign-in is stored.
    void aRequestEndsWithItsContext_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("nothing answered yet") << "silent";
        QTest::newRow("a 2xx arriving") << "arriving";
        QTest::newRow("arrived, its long body being taken") << "taken";
    }
    void aRequestEndsWithItsContext() {
        QFETCH(QString, when);
        auto* manager = client->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        // On the heap so that the test picks the moment it goes: the delete further down is the
        // event being tested.
        auto* context = new QObject;
        if (when == "taken") {
            // The body holds a valid token, so the sign-in would succeed if the context stayed.
            // The long row list only serves to keep the client busy taking the body when the
            // context goes.
            QByteArray body = "{\"token\":\"abc\",\"rows\":[";
            for (int i = 0; i < 200000; ++i)
                body += (i ? "," : "") + QByteArray("{\"id\":\"") + QByteArray::number(i) + "\"}";
            body += "]}";
            stub->enqueue(StubReply::json(200, body));
        } else if (when == "arriving") {
            stub->enqueue(StubReply::verbatim(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                "200\r\n\r\n{\"token\":\"abc\"}",
                /*keepOpen=*/true));
        } else {
            stub->enqueue(StubReply::neverAnswered());
        }
        // The context is passed twice over: to login, which ties the request to it, and into the
        // coroutine's frame, where it is a plain pointer and must not be used after the await.
        QCoro::Task<QStringList> pending = [](ApiClient& c,
                                              QObject* context) -> QCoro::Task<QStringList> {
            const Json value = co_await c.login("a@b.fr", "motdepasse", context);
            co_return QStringList{QString::fromStdString(value.value("token", ""))};
        }(*client, context);
        if (when == "taken") {
            // Finished: the reply has left the manager, and the body is still being taken.
            QElapsedTimer waited;
            waited.start();
            while (!manager->findChildren<QNetworkReply*>().isEmpty() && waited.elapsed() < 20000)
                QCoreApplication::processEvents();
            QVERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
            QVERIFY2(!pending.isReady(), "the body was taken whole before the context could go");
        } else {
            QTRY_COMPARE(stub->requests().size(), 1);
            QTest::qWait(50);  // what the server sent so far has arrived
            // If the task had already ended here, deleting the context would prove nothing.
            QVERIFY(!pending.isReady());
        }
        delete context;
        const auto outcome = runWithin(std::move(pending), 5000);
        QVERIFY2(outcome, "the request went on after its context had gone");
        QVERIFY2(outcome->failedWith<PlatformError>(),
                 qPrintable(outcome->ok() ? "succeeded: " + outcome->value->join(',')
                                          : outcome->failureText()));
        // The context's end gives the same text as the client's own end in
        // replyAbortedWithItsClientFails, so callers need to know only one kind of cancellation.
        QCOMPARE(outcome->failureText(), networkErrorText(QNetworkReply::OperationCanceledError));
        QVERIFY(!client->isAuthenticated());
        QVERIFY(!secure->values.contains("api_token"));
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());

        // A context that stays changes nothing.
        QObject staying;
        stub->enqueue(StubReply::json(200, R"({"first_name":"Léa"})"));
        const auto kept = run(client->get("/me", &staying));
        QVERIFY2(kept.ok(), qPrintable(kept.failureText()));
        QCOMPARE(kept.value->value("first_name", ""), std::string("Léa"));
    }

    // A widget says it is destroyed from its own destructor, before the pointers to it are cleared:
    // whoever awaits a request tied to it must resume only once it is gone, never inside that
    // destructor, where a check of its pointer would still pass on a half-destroyed object.
    void aRequestTiedToAWidgetResumesOnceTheWidgetIsGone() {
        struct WidgetLike : QObject {
            // Emitting here copies what a widget does: QPointers to the object are still set at
            // this moment, and are cleared only when the QObject destructor runs after this one.
            ~WidgetLike() override { emit destroyed(this); }
        };
        auto* context = new WidgetLike;
        stub->enqueue(StubReply::neverAnswered());
        // Starts at -1, so that a task that never resumed cannot pass for one that resumed at the
        // right time (0). It is shared because the coroutine may still hold it after this function
        // has returned early.
        auto sawContext = std::make_shared<int>(-1);  // 1: resumed while the context still showed
        QCoro::Task<bool> pending = [](ApiClient& c, QObject* context,
                                       std::shared_ptr<int> saw) -> QCoro::Task<bool> {
            const QPointer<QObject> guard(context);
            try {
                co_await c.login("a@b.fr", "motdepasse", context);
            } catch (const PlatformError&) {}
            *saw = guard ? 1 : 0;
            co_return true;
        }(*client, context, sawContext);
        QTRY_COMPARE(stub->requests().size(), 1);
        delete context;
        const auto outcome = runWithin(std::move(pending), 5000);
        QVERIFY2(outcome, "the request went on after its context had gone");
        QCOMPARE(*sawContext, 0);
    }

    // The user key is the address trimmed and lower-cased, accented letters included: "É" becomes
    // "é". Different spellings of one address therefore give one key.
    void sessionIsSavedTrimmedAndLowerCased() {
        QVERIFY(run(client->saveToken("t0k", "  Élodie.Martin@Exemple.FR ")).ok());
        QCOMPARE(client->currentUserKey(), std::optional<QString>("élodie.martin@exemple.fr"));
        QVERIFY(client->isAuthenticated());
        QCOMPARE(secure->values.value("api_token"), QString("t0k"));
        QCOMPARE(prefs->values.value("current_user_key"), QString("élodie.martin@exemple.fr"));
        // The secure store sees one write, for the token alone; the user key goes to the
        // preferences and is not copied here.
        QCOMPARE(secure->operations, QStringList{"write:api_token"});
    }

    // "-" stands for a value that is not stored. The rows pair the two places a token can be
    // found: the secure store, and the preferences, where a legacy one may remain.
    void loadSession_data() {
        QTest::addColumn<QString>("secureToken");  // "-" for absent
        QTest::addColumn<QString>("legacyToken");
        QTest::addColumn<QString>("userKey");
        QTest::addColumn<QString>("token");  // "-" for null
        QTest::newRow("nothing stored") << "-"
                                        << "-"
                                        << "-"
                                        << "-";
        QTest::newRow("token and key") << "abc"
                                       << "-"
                                       << "u@x.fr"
                                       << "abc";
        QTest::newRow("legacy token moves") << "-"
                                            << "old"
                                            << "u@x.fr"
                                            << "old";
        QTest::newRow("encrypted token wins") << "new"
                                              << "old"
                                              << "u@x.fr"
                                              << "new";
    }
    void loadSession() {
        QFETCH(QString, secureToken);
        QFETCH(QString, legacyToken);
        QFETCH(QString, userKey);
        QFETCH(QString, token);
        auto opt = [](const QString& v) {
            return v == "-" ? std::optional<QString>() : std::optional<QString>(v);
        };
        // The stores are filled behind the client's back, after it was built, so what it reports
        // below can only come from loadSession.
        if (secureToken != "-") secure->values["api_token"] = secureToken;
        if (legacyToken != "-") prefs->values["api_token"] = legacyToken;
        if (userKey != "-") prefs->values["current_user_key"] = userKey;

        QVERIFY(run(client->loadSession()).ok());
        QCOMPARE(client->token(), opt(token));
        QCOMPARE(client->currentUserKey(), opt(userKey));
        QCOMPARE(client->isAuthenticated(), token != "-");
        // With only a legacy token, loading also moves it: it is written to the secure store and
        // removed from the preferences, so the next load finds it in the right place. When both
        // exist the secure one is used, and nothing is checked here about the old copy.
        if (secureToken == "-" && legacyToken != "-") {
            QCOMPARE(secure->values.value("api_token"), legacyToken);
            QVERIFY(!prefs->values.contains("api_token"));
        }
    }

    void logoutForgetsEverythingButNotifiesNobody() {
        // Signed out already: succeeds and leaves both keys absent.
        QVERIFY(run(client->logout()).ok());
        QVERIFY(!secure->values.contains("api_token"));
        QVERIFY(!prefs->values.contains("current_user_key"));

        // Fills each place a session can leave something, with the PIN beside them, to show that
        // signing out removes named keys and does not clear the whole secure store.
        secure->values["api_token"] = "t";
        secure->values["mivelo_pin_x"] = "123456";
        prefs->values["api_token"] = "legacy";
        prefs->values["current_user_key"] = "u@x.fr";
        run(client->loadSession());
        QVERIFY(run(client->logout()).ok());
        QVERIFY(!client->token() && !client->currentUserKey());
        QVERIFY(!secure->values.contains("api_token"));
        QCOMPARE(secure->values.value("mivelo_pin_x"),
                 QString("123456"));  // the PIN survives signing out
        QVERIFY(prefs->values.isEmpty());
        // Signing out is purely local: no request tells the server about it.
        QCOMPARE(stub->requests().size(), 0);
    }

    // The caller learns that the save failed, yet the client already uses the new token. A caller
    // must therefore not take a failed saveToken to mean that the previous sign-in is still in
    // force.
    void storeFailureReachesTheCaller() {
        secure->failing = true;
        auto outcome = run(client->saveToken("t", "u@x.fr"));
        QVERIFY(outcome.failedWith<PlatformError>());
        // The in-memory sign-in changes before the stores are written.
        QCOMPARE(client->token(), std::optional<QString>("t"));
    }

    // Plain http is accepted only towards this machine: localhost, ::1 and 127.x.x.x addresses.
    // Any other host needs https, even one on a private network, because the token travels in a
    // header that http leaves readable.
    void baseUrlPolicy_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loopback v4") << "http://127.0.0.1:8750/api" << true;
        QTest::newRow("loopback range") << "http://127.1.2.3/api" << true;
        QTest::newRow("localhost") << "http://localhost:8750/api" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8750/api" << true;
        QTest::newRow("https remote") << "https://budget.example.org/api" << true;
        QTest::newRow("http remote") << "http://budget.example.org/api" << false;
        QTest::newRow("http private address") << "http://192.168.1.20:8750/api" << false;
        // The whole host name has to match: one that merely begins with "localhost" is a remote
        // host like any other.
        QTest::newRow("http localhost lookalike") << "http://localhost.example.org/api" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/api" << false;
        QTest::newRow("empty") << "" << false;
    }
    void baseUrlPolicy() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(apiBaseUrlProblem(url).isEmpty(), accepted);
        // A client can still be built on a refused address, and saving a token works. It is the
        // request that fails, with a message that names the address.
        if (!accepted) {
            ApiClient remote(url, *secure, *prefs);
            run(remote.saveToken("secret", "u@x.fr"));
            auto outcome = run(remote.get("/me"));
            QVERIFY(outcome.failedWith<AppException>());
            // An empty address cannot be looked for in the message, since any text contains the
            // empty string. The opening quotation mark that goes before the address is checked
            // instead.
            QVERIFY(outcome.failureText().contains(url.isEmpty() ? QString("«") : url));
        }
    }

    // The settings are read from the environment at each call, so the test can change a variable
    // and see the effect at once. The value without the variable is noted first, to check that it
    // comes back afterwards.
    void environmentOverridesSettings() {
        const QString builtIn = settings::apiBaseUrl();
        qputenv("MIVELO_API_BASE_URL", "https://budget.example.org/api/");
        // The final slash is dropped: request paths begin with one, and keeping both would give
        // "/api//me".
        QCOMPARE(settings::apiBaseUrl(), QString("https://budget.example.org/api"));
        // Blanks alone count as not set, so a variable left blank falls back to the built-in
        // address.
        qputenv("MIVELO_API_BASE_URL", "   ");
        QCOMPARE(settings::apiBaseUrl(), builtIn);
        qunsetenv("MIVELO_API_BASE_URL");
        QCOMPARE(settings::apiBaseUrl(), builtIn);

        const QString site = settings::websiteUrl();
        qputenv("MIVELO_WEBSITE_URL", "https://exemple.fr");
        QCOMPARE(settings::websiteUrl(), QString("https://exemple.fr"));
        qunsetenv("MIVELO_WEBSITE_URL");
        QCOMPARE(settings::websiteUrl(), site);
        qputenv("MIVELO_UPDATE_MANIFEST_URL", " https://exemple.fr/m.json ");
        QCOMPARE(settings::updateManifestUrl(), QString("https://exemple.fr/m.json"));
        // The environment belongs to the whole process, so a variable left set would also change
        // the settings seen by whatever runs after this test.
        qunsetenv("MIVELO_UPDATE_MANIFEST_URL");
        // Pins the version text itself, so changing the application's version means changing this
        // line too.
        QCOMPARE(settings::appVersion(), QString("1.0.5"));
    }
};

// Runs the tests under a QCoreApplication, without any graphical part: the network and the
// coroutines need an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
