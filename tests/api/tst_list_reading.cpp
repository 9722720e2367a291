// Reading list replies: the fast reader must give exactly the rows and the errors of the general
// path (decoding, parsing, list unwrapping), and must really be the one used where it can be.
#include "app/api/api_client.h"
#include "app/api/list_reading.h"
#include "app/budget/home_page_state.h"

#include <QTest>

using namespace mivelo;

namespace {

struct Read {
    std::vector<Json> rows;
    QString failure;  // display text, empty when none
    QByteArray failureType;
};

Read general(const ReceivedReply& reply) {
    Read read;
    try {
        read.rows = ApiClient::list(acceptReply(reply));
    } catch (const PlatformError& e) {
        read.failure = e.displayText();
        read.failureType = "platform";
    } catch (const AppException& e) {
        read.failure = e.displayText();
        read.failureType = "app";
    }
    return read;
}

Read listed(const ReceivedReply& reply) {
    Read read;
    try {
        readListRows(reply, [&read](Json& row) { read.rows.push_back(row); });
    } catch (const PlatformError& e) {
        read.failure = e.displayText();
        read.failureType = "platform";
    } catch (const AppException& e) {
        read.failure = e.displayText();
        read.failureType = "app";
    }
    return read;
}

QString dump(const std::vector<Json>& rows) { return QString::fromStdString(Json(rows).dump()); }

// A reply of `count` lines of every kind the server sends: incomes, transfers, blank and missing
// categories, ids as numbers and as text, accents and escapes in titles, nulls.
QByteArray varied(int count) {
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        const QByteArray n = QByteArray::number(i);
        text += "{\"id\":" + (i % 3 ? "\"" + n + "\"" : n) + ",\"user_id\":\"1\",\"title\":\"Caf\xc3\xa9 \\\"" + n +
                "\\\" \\u00e0 Li\\u00e8ge\"";
        if (i % 5) text += ",\"category_name\":" + QByteArray(i % 7 ? "\"Alimentation\"" : "\"  \"");
        text += ",\"category_id\":" + QByteArray::number(i % 4) + ",\"amount\":" +
                (i % 2 ? QByteArray::number(i % 1000) + "." + QByteArray::number(i % 100) : "\"12,5\"");
        text += ",\"is_income\":" + QByteArray(i % 4 == 1 ? "true" : "false");
        text += ",\"transaction_date\":\"20" + QByteArray::number(16 + i % 10) + "-0" + QByteArray::number(1 + i % 9) + "-1" +
                QByteArray::number(i % 10) + "\"";
        text += ",\"recurring_id\":null,\"bank_account_id\":" + (i % 6 ? "\"" + QByteArray::number(i % 3) + "\"" : "null");
        text += ",\"is_transfer\":" + QByteArray(i % 11 == 0 ? "true" : "false") + ",\"transfer_id\":" +
                (i % 11 == 0 ? "\"t" + n + "\"" : "null") + "}";
    }
    return text + "]";
}

}  // namespace

class TestListReading : public QObject {
    Q_OBJECT

private slots:
    void sameRowsAndErrorsAsTheGeneralPath_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fast");  // whether the fast reader takes this body at all
        QTest::addColumn<QByteArray>("failureType");

        const QByteArray json = "application/json";
        QTest::newRow("bare array, non-objects dropped") << 200 << json << QByteArray(R"([{"id":1},2,"x",null,{"id":2}])") << true << QByteArray();
        QTest::newRow("rows under a key") << 200 << json << QByteArray(R"({"transactions":[{"id":"9","amount":-3.5}]})") << true << QByteArray();
        QTest::newRow("null data falls through") << 200 << json << QByteArray(R"({"data":null,"banks":[{"id":3}]})") << true << QByteArray();
        QTest::newRow("data holding an object ends the search")
            << 200 << json << QByteArray(R"({"data":{"items":[{"id":1}]},"banks":[{"id":3}]})") << true << QByteArray();
        QTest::newRow("null categories") << 200 << json << QByteArray(R"({"categories":null})") << true << QByteArray();
        QTest::newRow("scalar") << 200 << json << QByteArray(R"("x")") << true << QByteArray();
        QTest::newRow("repeated member keeps the last") << 200 << json << QByteArray(R"([{"id":"1","title":"a","id":"2"}])") << true << QByteArray();
        QTest::newRow("repeated list key keeps the last") << 200 << json << QByteArray(R"({"items":null,"items":[{"id":1}]})") << true << QByteArray();
        QTest::newRow("nested values and number kinds")
            << 200 << json
            << QByteArray(R"([{"m":{"a":[1,2.5,true,null,-0.0]},"n":-7,"z":0,"u":18446744073709551615,"e":1e300}])") << true << QByteArray();
        QTest::newRow("escapes and accents")
            << 200 << json << QByteArray("[{\"t\":\"\\u00e9t\\u00e9 \\\"q\\\" \\ud83d\\ude00\",\"u\":\"\xc3\xa9t\xc3\xa9\"}]") << true << QByteArray();
        QTest::newRow("integer beyond 64 bits") << 200 << json << QByteArray(R"([{"n":123456789012345678901234}])") << false << QByteArray();
        QTest::newRow("deeper than any reply")
            << 200 << json << QByteArray("[{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}]") << false << QByteArray();
        QTest::newRow("blank body") << 200 << json << QByteArray(" \n") << false << QByteArray();
        QTest::newRow("cut off") << 200 << json << QByteArray(R"([{"id":"1"},{"id")") << false << QByteArray("platform");
        QTest::newRow("invalid utf-8") << 200 << json << QByteArray("[{\"t\":\"\xff\"}]") << false << QByteArray("platform");
        QTest::newRow("latin-1 charset is not read as utf-8")
            << 200 << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("[{\"t\":\"\xc3\xa9\"}]") << true << QByteArray();
        QTest::newRow("named utf-8 charset")
            << 200 << QByteArray("application/json; charset=UTF-8") << QByteArray("[{\"t\":\"\xc3\xa9\"}]") << true << QByteArray();
        QTest::newRow("text without charset is latin-1")
            << 200 << QByteArray("text/plain") << QByteArray("[{\"t\":\"\xc3\xa9\"}]") << true << QByteArray();
        QTest::newRow("server error") << 400 << json << QByteArray(R"({"error":"Montant invalide","details":"amount"})") << true << QByteArray("app");
        QTest::newRow("error page") << 502 << QByteArray("text/html") << QByteArray("<h1>Bad gateway</h1>") << false << QByteArray("app");
    }
    void sameRowsAndErrorsAsTheGeneralPath() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, fast);
        QFETCH(QByteArray, failureType);
        const ReceivedReply reply{status, contentType, body, "GET /transactions"};

        int fastRows = 0;
        QCOMPARE(readListRowsFast(body, [&fastRows](Json&) { ++fastRows; }), fast);
        if (!fast) QCOMPARE(fastRows, 0);

        const Read expected = general(reply);
        const Read actual = listed(reply);
        QCOMPARE(expected.failureType, failureType);
        QCOMPARE(actual.failureType, expected.failureType);
        QCOMPARE(actual.failure, expected.failure);
        QCOMPARE(dump(actual.rows), dump(expected.rows));
        QVERIFY(actual.rows == expected.rows);
    }

    // The reply of a long history gives the very same records either way.
    void longHistoryReadsAsBefore() {
        constexpr int kLines = 50000;
        const ReceivedReply reply{200, "application/json", varied(kLines), "GET /transactions"};
        const QHash<QString, QString> names{{"0", "Logement"}, {"2", "Loisirs"}};
        const QDateTime loadedAt(QDate(2026, 12, 15), QTime(10, 0));

        QVERIFY(readListRowsFast(reply.body, [](Json&) {}));
        std::vector<Transaction> before;
        for (Json& row : ApiClient::list(acceptReply(reply))) before.push_back(transactionFromListRow(row, names, loadedAt));
        std::vector<Transaction> now;
        readListRows(reply, [&](Json& row) { now.push_back(transactionFromListRow(row, names, loadedAt)); });

        QCOMPARE(now.size(), size_t(kLines));
        QCOMPARE(before.size(), now.size());
        for (size_t i = 0; i < now.size(); ++i)
            QVERIFY2(now[i] == before[i], qPrintable(QString("line %1: %2").arg(i).arg(now[i].title)));
        // The mix really holds what it is meant to: filled-in categories, transfers, incomes.
        QCOMPARE(now[0].category, QString("Logement"));  // no name: taken from the table
        QCOMPARE(now[10].category, QString("Loisirs"));
        QCOMPARE(now[7].category, QString("Autre"));      // blank name, id unknown to the table
        QCOMPARE(now[1].category, QString("Alimentation"));
        QVERIFY(now[11].isTransfer && now[11].transferId == QString("t11"));
        QVERIFY(now[1].isIncome);
        QCOMPARE(now[0].title, QString("Café \"0\" à Liège"));
    }
};

QTEST_GUILESS_MAIN(TestListReading)
#include "tst_list_reading.moc"
