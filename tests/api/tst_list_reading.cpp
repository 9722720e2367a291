// SPDX-License-Identifier: GPL-3.0-or-later
// Reading list replies: the fast reader must give exactly the rows and the errors of the general
// path (decoding, parsing, list unwrapping), and must really be the one used where it can be.
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/list_reading.h"
#include "app/api/transaction_fields.h"
#include "app/api/transaction_list_reader.h"
#include "tests/support/money_text.h"

#include <QRegularExpression>
#include <QTest>
#include <thread>
#include <type_traits>
#include <typeinfo>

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

struct Lines {
    std::vector<Transaction> lines;
    QString failure;  // display text, empty when none
};

const QHash<QString, QString> kNames{{"0", "Logement"}, {"2", "Loisirs"}, {"7", "  "}};
const QDateTime kLoadedAt(QDate(2026, 12, 15), QTime(10, 0));

// The lines as the general path gives them: one Json per row, each turned into a transaction.
Lines generalLines(const ReceivedReply& reply) {
    Lines read;
    try {
        for (Json& row : ApiClient::list(acceptReply(reply)))
            read.lines.push_back(transactionFromListRow(row, kNames, kLoadedAt));
    } catch (const Failure& e) {
        read.failure = QString::fromUtf8(typeid(e).name()) + ": " + e.displayText();
    }
    return read;
}

// The reader is no row function: handed to readListRows it would read every row through a Json, the
// slow way; ApiClient::readList has an overload of its own for it.
static_assert(!std::is_invocable_v<const TransactionListReader&, Json&>);

// The lines as the transactions' own reader gives them through the worker's entry point.
Lines readerLines(const ReceivedReply& reply) {
    Lines read;
    const TransactionListReader reader(kNames, kLoadedAt);
    try {
        reader.read(reply);
    } catch (const Failure& e) {
        read.failure = QString::fromUtf8(typeid(e).name()) + ": " + e.displayText();
    }
    read.lines = reader.transactions().toVector();
    return read;
}

// Field by field, so that a difference names the field; the date's zone is compared too, which
// equality of instants alone would not show.
void compareLines(const std::vector<Transaction>& actual,
                  const std::vector<Transaction>& expected) {
    QCOMPARE(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const Transaction& a = actual[i];
        const Transaction& e = expected[i];
        QCOMPARE(a.id, e.id);
        QCOMPARE(a.userId, e.userId);
        QCOMPARE(a.title, e.title);
        QCOMPARE(a.category, e.category);
        QCOMPARE(a.categoryId, e.categoryId);
        QCOMPARE(a.amount, e.amount);
        QCOMPARE(a.isIncome, e.isIncome);
        QCOMPARE(a.transactionDate, e.transactionDate);
        QCOMPARE(a.transactionDate.timeSpec(), e.transactionDate.timeSpec());
        QCOMPARE(a.transactionDate.offsetFromUtc(), e.transactionDate.offsetFromUtc());
        QCOMPARE(a.transactionDate.date(),
                 e.transactionDate.date());  // kept even by a time that is no instant
        QCOMPARE(a.recurringId, e.recurringId);
        QCOMPARE(a.bankAccountId, e.bankAccountId);
        QCOMPARE(a.isTransfer, e.isTransfer);
        QCOMPARE(a.transferId, e.transferId);
        QVERIFY(a == e);
    }
}

// A reply of `count` lines of every kind the server sends: incomes, transfers, blank and missing
// categories, ids as numbers and as text, accents and escapes in titles, nulls.
QByteArray varied(int count) {
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        const QByteArray n = QByteArray::number(i);
        text += "{\"id\":" + (i % 3 ? "\"" + n + "\"" : n) +
                ",\"user_id\":\"1\",\"title\":\"Caf\xc3\xa9 \\\"" + n +
                "\\\" \\u00e0 Li\\u00e8ge\"";
        if (i % 5)
            text += ",\"category_name\":" + QByteArray(i % 7 ? "\"Alimentation\"" : "\"  \"");
        text +=
            ",\"category_id\":" + QByteArray::number(i % 4) + ",\"amount\":" +
            (i % 2 ? QByteArray::number(i % 1000) + "." + QByteArray::number(i % 100) : "\"12,5\"");
        text += ",\"is_income\":" + QByteArray(i % 4 == 1 ? "true" : "false");
        text += ",\"transaction_date\":\"20" + QByteArray::number(16 + i % 10) + "-0" +
                QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10) + "\"";
        text += ",\"recurring_id\":null,\"bank_account_id\":" +
                (i % 6 ? "\"" + QByteArray::number(i % 3) + "\"" : "null");
        text += ",\"is_transfer\":" + QByteArray(i % 11 == 0 ? "true" : "false") +
                ",\"transfer_id\":" + (i % 11 == 0 ? "\"t" + n + "\"" : "null") + "}";
    }
    return text + "]";
}

// The body alone, as the fast reader takes it whatever the status and the content type.
ReceivedReply bodyOnly(const QByteArray& body) {
    ReceivedReply reply;
    reply.body = body;
    return reply;
}

// The reply as it arrived in pieces of `size` bytes, with an empty one among them: as the client
// holds it, or with the first piece in `body`, which a reply may also hold.
ReceivedReply inPieces(const QByteArray& body, qsizetype size, bool asReceived) {
    QByteArrayList pieces;
    for (qsizetype at = 0; at < body.size(); at += size) {
        pieces.append(body.sliced(at, std::min(size, body.size() - at)));
        if (pieces.size() == 3) pieces.append(QByteArray());
    }
    ReceivedReply reply{200, "application/json", {}, "GET /transactions"};
    if (asReceived) {
        holdBody(reply, pieces);
    } else {
        reply.body = pieces.takeFirst();
        reply.bodyPieces = pieces;
    }
    return reply;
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
        QTest::newRow("bare array, non-objects dropped")
            << 200 << json << QByteArray(R"([{"id":1},2,"x",null,{"id":2}])") << true
            << QByteArray();
        QTest::newRow("rows under a key")
            << 200 << json << QByteArray(R"({"transactions":[{"id":"9","amount":-3.5}]})") << true
            << QByteArray();
        QTest::newRow("null data falls through")
            << 200 << json << QByteArray(R"({"data":null,"banks":[{"id":3}]})") << true
            << QByteArray();
        QTest::newRow("data holding an object ends the search")
            << 200 << json << QByteArray(R"({"data":{"items":[{"id":1}]},"banks":[{"id":3}]})")
            << true << QByteArray();
        QTest::newRow("null categories")
            << 200 << json << QByteArray(R"({"categories":null})") << true << QByteArray();
        QTest::newRow("scalar") << 200 << json << QByteArray(R"("x")") << true << QByteArray();
        QTest::newRow("repeated member keeps the last")
            << 200 << json << QByteArray(R"([{"id":"1","title":"a","id":"2"}])") << true
            << QByteArray();
        QTest::newRow("repeated list key keeps the last")
            << 200 << json << QByteArray(R"({"items":null,"items":[{"id":1}]})") << true
            << QByteArray();
        QTest::newRow("nested values and number kinds")
            << 200 << json
            << QByteArray(
                   R"([{"m":{"a":[1,2.5,true,null,-0.0]},"n":-7,"z":0,"u":18446744073709551615,"e":1e300}])")
            << true << QByteArray();
        QTest::newRow("escapes and accents")
            << 200 << json
            << QByteArray(
                   "[{\"t\":\"\\u00e9t\\u00e9 \\\"q\\\" "
                   "\\ud83d\\ude00\",\"u\":\"\xc3\xa9t\xc3\xa9\"}]")
            << true << QByteArray();
        QTest::newRow("integer beyond 64 bits")
            << 200 << json << QByteArray(R"([{"n":123456789012345678901234}])") << false
            << QByteArray();
        QTest::newRow("deeper than any reply")
            << 200 << json
            << QByteArray("[{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}]") << false
            << QByteArray();
        QTest::newRow("blank body") << 200 << json << QByteArray(" \n") << false << QByteArray();
        QTest::newRow("cut off") << 200 << json << QByteArray(R"([{"id":"1"},{"id")") << false
                                 << QByteArray("platform");
        QTest::newRow("invalid utf-8")
            << 200 << json << QByteArray("[{\"t\":\"\xff\"}]") << false << QByteArray("platform");
        QTest::newRow("latin-1 charset is not read as utf-8")
            << 200 << QByteArray("application/json; charset=ISO-8859-1")
            << QByteArray("[{\"t\":\"\xc3\xa9\"}]") << true << QByteArray();
        QTest::newRow("named utf-8 charset")
            << 200 << QByteArray("application/json; charset=UTF-8")
            << QByteArray("[{\"t\":\"\xc3\xa9\"}]") << true << QByteArray();
        QTest::newRow("text without charset is latin-1")
            << 200 << QByteArray("text/plain") << QByteArray("[{\"t\":\"\xc3\xa9\"}]") << true
            << QByteArray();
        QTest::newRow("server error")
            << 400 << json << QByteArray(R"({"error":"Montant invalide","details":"amount"})")
            << true << QByteArray("app");
        QTest::newRow("error page")
            << 502 << QByteArray("text/html") << QByteArray("<h1>Bad gateway</h1>") << false
            << QByteArray("app");
    }
    void sameRowsAndErrorsAsTheGeneralPath() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, fast);
        QFETCH(QByteArray, failureType);
        const ReceivedReply reply{status, contentType, body, "GET /transactions"};

        int fastRows = 0;
        QCOMPARE(readListRowsFast(bodyOnly(body), [&fastRows](Json&) { ++fastRows; }), fast);
        if (!fast) QCOMPARE(fastRows, 0);

        const Read expected = general(reply);
        const Read actual = listed(reply);
        QCOMPARE(expected.failureType, failureType);
        QCOMPARE(actual.failureType, expected.failureType);
        QCOMPARE(actual.failure, expected.failure);
        QCOMPARE(dump(actual.rows), dump(expected.rows));
        QVERIFY(actual.rows == expected.rows);

        // The transactions' reader, which skips the rows' Json where it can, reads the same.
        const TransactionListReader reader(kNames, kLoadedAt);
        QCOMPARE(reader.readFast(bodyOnly(body)), fast);
        if (!fast) QVERIFY(reader.transactions().empty());
        const Lines expectedLines = generalLines(reply);
        const Lines lines = readerLines(reply);
        QCOMPARE(lines.failure, expectedLines.failure);
        compareLines(lines.lines, expectedLines.lines);
    }

    // Odd lines, each read straight from the fast parser and through the general path: every
    // fallback and tolerance of the reading rules must come out the same both ways.
    void oddLinesReadAlike_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("fast");

        const auto row = [](const char* name, const char* line, bool fast = true) {
            QTest::newRow(name) << QByteArray(line) << fast;
        };
        row("empty object", R"({})");
        row("all null",
            R"({"id":null,"user_id":null,"title":null,"category_name":null,"category":null,"category_id":null,)"
            R"("amount":null,"is_income":null,"transaction_date":null,"recurring_id":null,"bank_account_id":null,)"
            R"("bank_id":null,"is_transfer":null,"transfer_id":null})");
        row("repeated key, last null", R"({"id":"1","id":null,"title":"a","title":"b"})");
        row("repeated key, last kept",
            R"({"amount":1,"amount":"2,5","is_income":true,"is_income":false})");
        row("ids as numbers",
            R"({"id":12,"user_id":-3,"category_id":0,"recurring_id":18446744073709551615,"transfer_id":1.0})");
        row("ids of other kinds",
            R"({"id":true,"user_id":[1,"a",2.0],"bank_account_id":{"b":1,"a":[null]},"transfer_id":1e300})");
        row("title of each kind", R"({"title":{"z":"é","a":-0.0}})");
        row("title number", R"({"title":0.1})");
        row("title escapes", "{\"title\":\"\\u00e9t\\u00e9\\n\\\"q\\\" \\ud83d\\ude00 \\u0000\"}");
        row("amount text with comma", R"({"amount":"12,5"})");
        row("amount text padded", R"({"amount":" 7.25 "})");
        row("amount not a number", R"({"amount":"douze"})");
        row("amount special texts", R"({"amount":"-Infinity"})");
        row("amount boolean", R"({"amount":true})");
        row("amount negative integer", R"({"amount":-42})");
        row("amount largest unsigned", R"({"amount":18446744073709551615})");
        row("amount exponent", R"({"amount":1.5e3})");
        row("amount array", R"({"amount":[1]})");
        row("amount beyond double", R"({"amount":1e400})",
            false);  // refused both ways, the same failure
        row("amount half a cent as written", R"({"amount":1.005})");
        row("amount beyond reach", R"({"amount":-1e308})");
        row("amount text NaN", R"({"amount":"NaN"})");
        row("income from texts", R"({"is_income":"TRUE"})");
        row("income yes", R"({"is_income":"Yes"})");
        row("income padded is false", R"({"is_income":" true"})");
        row("income one", R"({"is_income":1})");
        row("income one point zero is false", R"({"is_income":1.0})");
        row("income zero", R"({"is_income":"0"})");
        row("transfer one text", R"({"is_transfer":"1"})");
        row("transfer one number", R"({"is_transfer":1})");
        row("transfer true text is false", R"({"is_transfer":"true"})");
        row("transfer one point zero is false", R"({"is_transfer":1.0})");
        row("date alone", R"({"transaction_date":"2026-03-07"})");
        row("date without hyphens", R"({"transaction_date":"20260307"})");
        row("date as a number", R"({"transaction_date":20260307})");
        row("date and time in UTC", R"({"transaction_date":"2026-03-07T23:30:00Z"})");
        row("date with an offset", R"({"transaction_date":"2026-03-07T01:30:00.123456+05:30"})");
        row("date in a DST gap", R"({"transaction_date":"2026-03-08T02:30:00"})");
        row("date out of range", R"({"transaction_date":"2026-02-30"})");
        row("date not a date", R"({"transaction_date":"hier"})");
        row("date with accents", R"({"transaction_date":"2026-03-07é"})");
        row("date long text",
            R"({"transaction_date":"2026-03-07T10:00:00.000000000000000000000000000000000000000000Z"})");
        row("date boolean", R"({"transaction_date":true})");
        row("category name", R"({"category_name":"Santé","category_id":"0"})");
        row("blank name, known id",
            R"({"category_name":" \t","category_id":"0","category":"Autre chose"})");
        row("blank name, id known as a number", R"({"category_name":"","category_id":2})");
        row("blank name, unknown id", R"({"category_name":"","category_id":"9"})");
        row("blank name, no id", R"({"category_name":"  ","category":"Loisirs"})");
        row("unicode blank name, known id",
            "{\"category_name\":\"\\u00a0\\u2003\",\"category_id\":\"2\"}");
        row("no name, known id", R"({"category":"Courses","category_id":"2"})");
        row("no name, no id, category", R"({"category":"Courses"})");
        row("null name, null id", R"({"category_name":null,"category_id":null})");
        row("name as a number", R"({"category_name":5})");
        row("known id whose name is blank", R"({"category_id":"7"})");
        row("bank id fallback", R"({"bank_account_id":null,"bank_id":"b9"})");
        row("bank account id wins", R"({"bank_account_id":"b1","bank_id":"b9"})");
        // At the usual keys' places, keys as long as them that differ in one byte only: at the end,
        // past the first four bytes, or in the middle of a long key.
        row("near misses of the usual keys",
            R"({"iX":"9","user_iX":"2","titlX":"z","cateXory_name":"Loisirs",)"
            R"("category_iX":"4","amounX":3,"is_incomX":true,"transXction_date":"2026-01-01",)"
            R"("bank_account_iX":"b2"})");
        row("near misses at the start",
            R"({"Xd":"9","uXer_id":"2","Xitle":"z","caXegory_name":"Loisirs",)"
            R"("Xategory_id":"4","amoXnt":3,"Xs_income":true,"tXansaction_date":"2026-01-01",)"
            R"("bXnk_account_id":"b2"})");
        row("unknown keys and nesting", R"({"extra":{"deep":[[1],[2,{"x":null}]]},"id":"5"})");
        row("signed zeros and tiny numbers",
            R"({"id":-0,"user_id":-1e-400,"title":4.9e-324,"transfer_id":2.2250738585072011e-308,"amount":-0.0})");
        row("integer beyond 64 bits", R"({"id":123456789012345678901234})", false);
        row("integer below 64 bits", R"({"amount":-9223372036854775809})", false);
    }
    void oddLinesReadAlike() {
        QFETCH(QByteArray, line);
        QFETCH(bool, fast);
        // Each line twice, between ordinary ones, so that what is kept from line to line (shared
        // texts, dates already read) is used as well.
        const QByteArray ordinary =
            R"({"id":"1","user_id":"1","title":"Pain","category_name":"Alimentation","category_id":"3",)"
            R"("amount":2.5,"is_income":false,"transaction_date":"2026-03-07","bank_account_id":"b1"})";
        const QByteArray body = "[" + ordinary + "," + line + "," + ordinary + "," + line + "]";
        const ReceivedReply reply{200, "application/json", body, "GET /transactions"};

        const TransactionListReader probe(kNames, kLoadedAt);
        QCOMPARE(probe.readFast(bodyOnly(body)), fast);
        const Lines expected = generalLines(reply);
        QCOMPARE(expected.lines.size(), size_t(expected.failure.isEmpty() ? 4 : 0));
        const Lines lines = readerLines(reply);
        QCOMPARE(lines.failure, expected.failure);
        compareLines(lines.lines, expected.lines);
    }

    // Each key of the table of fields, alone on a line, is read into its field, the same by both
    // readers, and kept by the compact list: a field added to the table is read everywhere.
    void everyKeyOfTheTableIsReadIntoItsField_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("field");
        const auto valueFor = [](FieldRule rule) -> QByteArray {
            switch (rule) {
                case FieldRule::kAmount:
                    return "12.5";
                case FieldRule::kFlag:
                case FieldRule::kTransferFlag:
                    return "true";
                case FieldRule::kDate:
                    return "\"2026-03-07\"";
                default:
                    return "\"Courses\"";
            }
        };
        for (size_t f = 0; f < kTransactionFieldCount; ++f) {
            const TransactionField& field = kTransactionFields[f];
            for (const std::string_view key : {field.key, field.fallbackKey}) {
                if (key.empty()) continue;
                const QByteArray name(key.data(), qsizetype(key.size()));
                QTest::newRow(name.constData())
                    << "{\"" + name + "\":" + valueFor(field.rule) + "}" << int(f);
            }
        }
    }
    void everyKeyOfTheTableIsReadIntoItsField() {
        QFETCH(QByteArray, line);
        QFETCH(int, field);
        const ReceivedReply reply{200, "application/json", "[" + line + "," + line + "]",
                                  "GET /transactions"};
        const Lines expected = generalLines(reply);
        QCOMPARE(expected.failure, QString());
        QCOMPARE(expected.lines.size(), size_t(2));
        const TransactionListReader reader(kNames, kLoadedAt);
        QVERIFY(reader.readFast(reply));
        compareLines(reader.transactions().toVector(), expected.lines);
        compareLines(TransactionList(expected.lines).toVector(), expected.lines);

        // The field's member, and no other, is not what a line without the key has.
        const Transaction blank = transactionFromListRow(Json::object(), kNames, kLoadedAt);
        const Transaction& read = expected.lines[0];
        QStringList differing;
        forEachTransactionField([&]<size_t F>() {
            if (read.*fieldMember<F>() != blank.*fieldMember<F>())
                differing << QString::fromUtf8(kTransactionFields[F].key.data(),
                                               qsizetype(kTransactionFields[F].key.size()));
        });
        const std::string_view key = kTransactionFields[size_t(field)].key;
        QCOMPARE(differing, QStringList{QString::fromUtf8(key.data(), qsizetype(key.size()))});
    }

    // Amounts go to the cent as they are read, straight from the parsed text as through the general
    // path; one out of reach (not finite, or beyond what the server holds) reads as zero, logged,
    // and takes nothing from the lines around it.
    void amountsReadToTheCent_data() {
        QTest::addColumn<QByteArray>("amount");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        QTest::newRow("cents") << QByteArray("12.35") << "12,35 €" << false;
        QTest::newRow("whole euros as a float") << QByteArray("7.0") << "7,00 €" << false;
        QTest::newRow("integer") << QByteArray("7") << "7,00 €" << false;
        QTest::newRow("negative") << QByteArray("-0.29") << "-0,29 €" << false;
        QTest::newRow("half a cent as written") << QByteArray("1.005") << "1,01 €" << false;
        QTest::newRow("text with a comma") << QByteArray("\"2,675\"") << "2,68 €" << false;
        QTest::newRow("one billion") << QByteArray("1e9") << "1000000000,00 €" << false;
        QTest::newRow("beyond one billion") << QByteArray("1000000000.01") << "0,00 €" << true;
        QTest::newRow("1e308") << QByteArray("1e308") << "0,00 €" << true;
        QTest::newRow("-1.7e308") << QByteArray("-1.7e308") << "0,00 €" << true;
        QTest::newRow("integer beyond reach")
            << QByteArray("9223372036854775807") << "0,00 €" << true;
        QTest::newRow("unsigned beyond reach")
            << QByteArray("18446744073709551615") << "0,00 €" << true;
        QTest::newRow("text NaN") << QByteArray("\"NaN\"") << "0,00 €" << true;
        QTest::newRow("text Infinity") << QByteArray("\"Infinity\"") << "0,00 €" << true;
    }
    void amountsReadToTheCent() {
        QFETCH(QByteArray, amount);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        ReceivedReply reply;
        reply.status = 200;
        reply.contentType = "application/json";
        reply.body = R"([{"id":"1","amount":2.5},{"id":"2","amount":)" + amount +
                     R"(},{"id":"3","amount":0.1}])";
        const QRegularExpression logged("amount .* refused");
        for (const auto& read : {readerLines, generalLines}) {
            if (refused) QTest::ignoreMessage(QtWarningMsg, logged);
            const Lines lines = read(reply);
            QCOMPARE(lines.failure, QString());
            QCOMPARE(int(lines.lines.size()), 3);
            QCOMPARE(formatMoney(lines.lines[0].amount), QString("2,50 €"));
            QCOMPARE(formatMoney(lines.lines[1].amount), shown);
            QCOMPARE(formatMoney(lines.lines[2].amount), QString("0,10 €"));
        }
    }

    // A reading started from inside another one on the same thread must not disturb it.
    void nestedReadingLeavesTheOuterOneWhole() {
        const QByteArray outer =
            R"([{"id":"1","title":"un"},{"id":"2","title":"deux"},{"id":"3","title":"trois"}])";
        // As long as the outer one and laid out alike, so that a shared parser would show its lines.
        const QByteArray inner =
            R"([{"id":"7","title":"sept"},{"id":"8","title":"huit"},{"id":"9","title":"neuf!"}])";
        QStringList outerTitles;
        int innerRows = 0;
        QVERIFY(readListRowsFast(bodyOnly(outer), [&](Json& row) {
            const TransactionListReader reader(kNames, kLoadedAt);
            QVERIFY(reader.readFast(bodyOnly(inner)));
            innerRows += int(reader.transactions().size());
            outerTitles << jsonTextForm(row["title"]);
        }));
        QCOMPARE(outerTitles, QStringList({"un", "deux", "trois"}));
        QCOMPARE(innerRows, 9);

        // And the same with the transactions' reader outside.
        const TransactionListReader outerReader(kNames, kLoadedAt);
        QVERIFY(outerReader.readFast(bodyOnly(outer)));
        QCOMPARE(outerReader.transactions().size(), size_t(3));
        QCOMPARE(outerReader.transactions()[2].title, QString("trois"));
    }

    // The compact list gives back every line as it was given, whatever its values: absent and empty
    // texts, texts beyond Latin-1, one instant in several zones and at several offsets on
    // consecutive lines, no valid date, then a local time in the daylight-saving gap (no instant,
    // yet a day).
    void compactListGivesBackEveryLine() {
        const QDateTime local(QDate(2026, 3, 8), QTime(1, 30));
        const QDateTime utc(QDate(2026, 3, 8), QTime(6, 30), Qt::UTC);
        const QDateTime offset = utc.toOffsetFromUtc(3600);
        const QDateTime inTheGap(QDate(2026, 3, 8), QTime(2, 30));
        const std::vector<Transaction> lines{
            Transaction(QString("1"), QString("u"), "Café 😀", "Alimentation", QString("3"),
                        12.5_eur, false, local, std::nullopt, QString("b1"), false, std::nullopt),
            Transaction(std::nullopt, std::nullopt, QString(), QString(), std::nullopt, -12.34_eur,
                        true, utc, QString("r"), std::nullopt, true, QString("t1")),
            Transaction(QString(""), QString(""), "", "Transfert bancaire", QString(""),
                        kMaxBalance, false, offset, QString(""), QString(""), true, QString("")),
            Transaction(QString("20"), QString("u"), "Deux\nlignes", "Alimentation", QString("3"),
                        Money(), true, QDateTime(), std::nullopt, QString("b2"), false,
                        QString("t1")),
            Transaction(QString("21"), QString("u"), "Trou", "Alimentation", QString("3"), 1_eur,
                        false, inTheGap, std::nullopt, QString("b2"), false, std::nullopt),
            Transaction(QString("22"), QString("u"), "Décalé", "Alimentation", QString("3"), 1_eur,
                        false, utc.toOffsetFromUtc(7200), std::nullopt, QString("b2"), false,
                        std::nullopt),
            Transaction(QString("23"), QString("u"), "Décalé", "Alimentation", QString("3"), 1_eur,
                        false, offset, std::nullopt, QString("b2"), false, std::nullopt),
        };
        const TransactionList list(lines);
        QCOMPARE(list.size(), lines.size());
        compareLines(list.toVector(), lines);
        std::vector<Transaction> walked;
        for (const Transaction& line : list) walked.push_back(line);
        compareLines(walked, lines);

        // Copies and moves carry every text; the list copied from stays whole, a list moved from
        // is left empty and usable.
        TransactionList copied(list);
        TransactionList assigned;
        assigned.append(lines[0]);
        assigned = copied;
        compareLines(copied.toVector(), lines);
        compareLines(assigned.toVector(), lines);
        copied.append(lines[3]);
        compareLines(list.toVector(), lines);
        TransactionList moved(std::move(copied));
        QCOMPARE(moved.size(), lines.size() + 1);
        QCOMPARE(moved[lines.size()].title, lines[3].title);
        QVERIFY(copied.empty());
        copied.append(lines[1]);
        compareLines(copied.toVector(), {lines[1]});

        // What the figures read of each line without making it.
        QCOMPARE(list.julianDay(0), QDate(2026, 3, 8).toJulianDay());
        QCOMPARE(list.julianDay(3), TransactionList::kNoDay);
        QCOMPARE(list.julianDay(4), QDate(2026, 3, 8).toJulianDay());
        QVERIFY(!list.isBankTransfer(0) && list.isBankTransfer(2));
        QCOMPARE(list.amount(1), -12.34_eur);
        QCOMPARE(list.amount(2), kMaxBalance);
        QCOMPARE(list.bankAccountId(1), std::optional<QString>());
        QCOMPARE(list.bankAccountId(3), std::optional<QString>("b2"));
        for (size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(list.category(i), lines[i].category);
            QCOMPARE(QString::fromUtf8(list.titleUtf8(i)), lines[i].title);
            for (size_t j = 0; j < lines.size(); ++j)
                QCOMPARE(list.categoryKey(i) == list.categoryKey(j),
                         lines[i].category == lines[j].category);
        }
    }

    void removingLinesFromTheCompactListKeepsTheOthers_data() {
        QTest::addColumn<QString>("removal");
        QTest::addColumn<QStringList>("kept");  // the titles left, in order
        QTest::newRow("by id, exactly")
            << "id:2" << QStringList{"un", "vingt", "sans id", "virement", "autre virement"};
        QTest::newRow("the lines without an id")
            << "id:" << QStringList{"un", "deux", "vingt", "virement", "autre virement"};
        QTest::newRow("an unknown id")
            << "id:9"
            << QStringList{"un", "deux", "vingt", "sans id", "virement", "autre virement"};
        QTest::newRow("a transfer, only its lines")
            << "transfer:t1" << QStringList{"un", "deux", "vingt", "sans id", "autre virement"};
    }
    void removingLinesFromTheCompactListKeepsTheOthers() {
        QFETCH(QString, removal);
        QFETCH(QStringList, kept);
        const QDateTime day(QDate(2026, 3, 8), QTime(10, 0));
        const auto line = [&](std::optional<QString> id, const char* title, bool transfer,
                              std::optional<QString> transferId) {
            return Transaction(std::move(id), std::nullopt, title, "Autre", std::nullopt, 1_eur,
                               false, day, std::nullopt, std::nullopt, transfer,
                               std::move(transferId));
        };
        // "un" carries the transfer id without being a transfer line: it stays.
        TransactionList list(
            std::vector<Transaction>{line(QString("1"), "un", false, QString("t1")),
                                     line(QString("2"), "deux", false, std::nullopt),
                                     line(QString("20"), "vingt", false, std::nullopt),
                                     line(std::nullopt, "sans id", false, std::nullopt),
                                     line(QString("5"), "virement", true, QString("t1")),
                                     line(QString("6"), "autre virement", true, QString("t10"))});
        const QString key = removal.section(':', 1);
        const size_t removed =
            removal.startsWith("id:")
                ? list.removeWithId(key.isEmpty() ? std::nullopt : std::optional<QString>(key))
                : list.removeTransfer(key);
        QStringList titles;
        for (const Transaction& t : list) titles << t.title;
        QCOMPARE(titles, kept);
        QCOMPARE(removed, size_t(6 - kept.size()));
    }

    // The reply of a long history gives the very same records every way.
    // A long list is read a stretch of lines at a time, each cut where a line seems to end. Cuts
    // that fall within a text or a deeper list, or no place to cut, must still give the reading of
    // the whole; a body that is no valid list must leave the reader's list as it was.
    void longListsReadInStretchesAsWhole_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>(
            "keptSmall");  // whether the parser kept less room than a quarter of the body

        const auto lines = [](int count, const QByteArray& title, const QByteArray& extra,
                              const char* between) {
            QByteArray text = "[";
            for (int i = 0; i < count; ++i) {
                if (i) text += between;
                text += "{\"id\":\"" + QByteArray::number(i) + "\",\"title\":\"" + title +
                        "\",\"amount\":" + QByteArray::number(i % 90) +
                        ".5,\"transaction_date\":\"2026-0" + QByteArray::number(1 + i % 9) +
                        "-15\",\"bank_account_id\":\"2\"" + extra + "}";
            }
            return text + "]";
        };
        const QByteArray plain = varied(3000);
        QTest::newRow("in odd pieces") << plain << true << true;
        QTest::newRow("cuts within titles")
            << lines(800, QByteArray("},{").repeated(300), "", ",") << true << false;
        QTest::newRow("lines holding lists of objects")
            << lines(800, "Courses",
                     ",\"parts\":[" + QByteArray("{\"a\":1},").repeated(100) + "{\"a\":2}]", ",")
            << true << false;
        QTest::newRow("blanks around the commas")
            << lines(4000, "Courses", "", " ,\n ") << true << true;
        QTest::newRow("no place to cut") << lines(4000, "Courses", "", ",0,") << true << false;
        // Dates too long for the short table, each coming back many stretches later: the table
        // keeps its own copy of each.
        QByteArray longDates = "[";
        for (int i = 0; i < 6000; ++i) {
            const int k = (i * 7) % 61;
            if (i) longDates += ',';
            longDates += "{\"id\":\"" + QByteArray::number(i) +
                         "\",\"title\":\"Loyer\",\"amount\":12.5,\"transaction_date\":\"2026-03-" +
                         QByteArray::number(10 + k % 18) + "T" + QByteArray::number(10 + k % 13) +
                         ":00:00Z\"}";
        }
        QTest::newRow("long dates coming back") << longDates + "]" << true << true;
        // Read in stretches too, one of them grown to hold the line.
        QByteArray oneLong = lines(4000, "Courses", "", ",");
        oneLong.insert(oneLong.indexOf("Courses", oneLong.size() / 3), QByteArray(300 * 1024, 'x'));
        QTest::newRow("a line longer than a stretch") << oneLong << true << false;
        QByteArray badValue = plain;
        badValue.replace(badValue.lastIndexOf("false"), 5, "fals");
        QTest::newRow("a bad value far into the list") << badValue << false << false;
        QTest::newRow("cut off after many lines")
            << plain.first(plain.size() - 100) << false << false;
        QTest::newRow("text after the list") << plain + " x" << false << false;
    }

    void longListsReadInStretchesAsWhole() {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(bool, keptSmall);
        QVERIFY(body.size() > 384 * 1024);
        const ReceivedReply whole{200, "application/json", body, "GET /transactions"};
        const Lines expected = generalLines(whole);
        QCOMPARE(expected.failure.isEmpty(), valid);

        const std::vector<ReceivedReply> replies{inPieces(body, body.size(), true),
                                                 inPieces(body, 64 * 1024, true),
                                                 inPieces(body, 7777, false)};
        QVERIFY(replies[1].body.isEmpty());  // a long reply as the client holds it
        for (const ReceivedReply& reply : replies) {
            const Lines actual = readerLines(reply);
            QCOMPARE(actual.failure, expected.failure);
            compareLines(actual.lines, expected.lines);

            // On a thread of its own, so that its parser is fresh: what the parser kept shows
            // whether the body was read in stretches or whole. Lines read before stay as they were.
            const TransactionListReader reader(kNames, kLoadedAt);
            QVERIFY(reader.readFast(bodyOnly(R"([{"id":"a","title":"avant"}])")));
            bool fast = false;
            size_t capacity = 0;
            std::thread([&] {
                fast = reader.readFast(reply);
                capacity = fastParserCapacity();
            }).join();
            QCOMPARE(fast, valid);
            if (valid) {
                QCOMPARE(reader.transactions().size(), expected.lines.size() + 1);
                QCOMPARE(capacity < size_t(body.size()) / 4, keptSmall);
            } else {
                QCOMPARE(reader.transactions().size(), size_t(1));
            }
            QCOMPARE(reader.transactions()[0].title, QString("avant"));
        }
    }

    void longHistoryReadsAsBefore() {
        constexpr int kLines = 50000;
        const ReceivedReply reply{200, "application/json", varied(kLines), "GET /transactions"};

        QVERIFY(readListRowsFast(reply, [](Json&) {}));
        const Lines before = generalLines(reply);
        std::vector<Transaction> rowByRow;
        readListRows(reply, [&](Json& row) {
            rowByRow.push_back(transactionFromListRow(row, kNames, kLoadedAt));
        });
        const TransactionListReader reader(kNames, kLoadedAt);
        QVERIFY(reader.readFast(reply));
        const std::vector<Transaction> now = reader.transactions().toVector();

        QCOMPARE(now.size(), size_t(kLines));
        QCOMPARE(before.lines.size(), now.size());
        QCOMPARE(rowByRow.size(), now.size());
        for (size_t i = 0; i < now.size(); ++i) {
            QVERIFY2(rowByRow[i] == before.lines[i],
                     qPrintable(QString("line %1: %2").arg(i).arg(rowByRow[i].title)));
            QVERIFY2(now[i] == before.lines[i],
                     qPrintable(QString("line %1: %2").arg(i).arg(now[i].title)));
        }
        // The mix really holds what it is meant to: filled-in categories, transfers, incomes.
        QCOMPARE(now[0].category, QString("Logement"));  // no name: taken from the table
        QCOMPARE(now[10].category, QString("Loisirs"));
        QCOMPARE(now[7].category, QString("Autre"));  // blank name, id unknown to the table
        QCOMPARE(now[1].category, QString("Alimentation"));
        QVERIFY(now[11].isTransfer && now[11].transferId == QString("t11"));
        QVERIFY(now[1].isIncome);
        QCOMPARE(now[0].title, QString("Café \"0\" à Liège"));
        // Texts that repeat from line to line are held once.
        QVERIFY(now[1].category.constData() == now[2].category.constData());
        QVERIFY(now[1].userId->constData() == now[kLines - 1].userId->constData());
        QVERIFY(now[1].bankAccountId->constData() == now[4].bankAccountId->constData());
        QVERIFY(now[1].title.constData() != now[2].title.constData());
    }
};

QTEST_GUILESS_MAIN(TestListReading)
#include "tst_list_reading.moc"
