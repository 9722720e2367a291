// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/formatting.h"
#include "app/api/records.h"
#include "app/api/value_rules.h"
#include "tests/support/money_text.h"

#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <ctime>
#include <limits>

using namespace mivelo;

namespace {

// Going through the parser keeps the kind of a number as written: "1" becomes an integer and "1.0"
// a float, which several readers below treat differently. Json("1") is a text instead. Malformed
// input throws.
Json parse(const char* text) { return Json::parse(text); }

// Expected value for texts whose magnitude is too big for a double, such as "1e400", as well as
// for the word Infinity itself.
const double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so a row expecting it needs std::isnan instead of a plain
// comparison.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The moment a load runs; used as the fallback date of records.
const QDateTime kNow(QDate(2026, 5, 14), QTime(9, 41, 7), Qt::LocalTime);

}  // namespace

using OptionalText = std::optional<QString>;
// Lets the test tables hold these types: addColumn, the row values and QFETCH all need the type
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(Json)

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others, and a failure here stops the whole class, so
    // no date test can run in an unsuitable zone.
    void initTestCase() {
        // Dates must be checked in a local zone that is not UTC: with UTC the difference between
        // reading UTC fields and converting to local time would go unseen.
        qputenv("TZ", "America/New_York");
        // The C library may have read the zone already; this makes it read TZ again after the
        // change.
        tzset();
        // New York is four hours behind UTC on this date, giving -14400 seconds. An offset of zero
        // would mean the zone was not applied, for instance because its data is not installed.
        QVERIFY(QDateTime(QDate(2026, 3, 31), QTime(12, 0), Qt::LocalTime).offsetFromUtc() != 0);
    }

    // ---- text form --------------------------------------------------------------------------

    void textForm_data() {
        // Columns come before rows, and each row must stream its values in this order and with
        // these types. A bare string literal is stored as a QString.
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("expected");
        // Text is passed on with its outer spaces and its accent intact; trimming is left to the
        // readers that want it.
        QTest::newRow("string unchanged") << Json(" Café ") << QString(" Café ");
        QTest::newRow("integer") << parse("12") << "12";
        QTest::newRow("negative integer") << parse("-7") << "-7";
        // This is 2^64 - 1, above the signed maximum of 9223372036854775807. Read as signed it
        // would turn into -1, and through a double it would end in 616 instead of 615.
        QTest::newRow("largest unsigned")
            << parse("18446744073709551615") << "18446744073709551615";
        // The decimal keeps a float distinguishable from an integer in text form. The day of the
        // month relies on this: 15 is a day, while 15.0 falls back to 1.
        QTest::newRow("whole float keeps a decimal") << parse("12.0") << "12.0";
        QTest::newRow("float") << parse("12.5") << "12.5";
        QTest::newRow("shortest round trip") << parse("0.1") << "0.1";
        // The sum is a different double from 0.3, so it needs all 17 digits; a shorter text would
        // read back as another value.
        QTest::newRow("sum not shortened") << Json(0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("third") << Json(1.0 / 3) << "0.3333333333333333";
        // Negative zero equals zero in comparisons, so its sign survives only if the text form
        // looks at the sign bit.
        QTest::newRow("negative zero") << Json(-0.0) << "-0.0";
        // This row and the next hold the upper switch of layout: 1e20 is still written out in full
        // with ".0", and 1e21 takes an exponent with an explicit plus sign.
        QTest::newRow("1e20 plain") << parse("1e20") << "100000000000000000000.0";
        QTest::newRow("1e21 exponent") << parse("1e21") << "1e+21";
        QTest::newRow("large with digits") << Json(1.5e300) << "1.5e+300";
        // The lower switch of layout lies between this row and the next: 0.000001 stays plain, and
        // ten times smaller becomes "1e-7", with no zero padding in the exponent.
        QTest::newRow("1e-6 plain") << parse("0.000001") << "0.000001";
        QTest::newRow("1e-7 exponent") << parse("1e-7") << "1e-7";
        QTest::newRow("small with digits") << Json(-1.25e-8) << "-1.25e-8";
        // The parser falls back to a double when an integer fits neither 64-bit type, so the 24
        // digits shrink to the 17 that identify that double.
        QTest::newRow("integer beyond 64 bits is a float")
            << parse("123456789012345678901234") << "1.2345678901234569e+23";
        QTest::newRow("true") << Json(true) << "true";
        QTest::newRow("false") << Json(false) << "false";
        // Containers come out as compact JSON without spaces, and the float inside keeps its
        // decimal.
        QTest::newRow("array as JSON") << parse(R"([1, "a", 2.0])") << R"([1,"a",2.0])";
    }
    void textForm() {
        QFETCH(Json, value);
        QFETCH(QString, expected);
        QCOMPARE(jsonTextForm(value), expected);
    }

    // Ties shortestDoubleText to parseDecimalText: what one writes, the other must read without
    // loss. The list covers both layouts, the smallest subnormal and the largest finite double.
    // The literal 9007199254740993.0 is 2^53 + 1, which no double can hold, so it already stands
    // for ...992 here.
    void textFormOfFloatsReadsBack() {
        // Whatever the layout, the text must give back the very same double.
        for (double v : {0.1, 2.675, 1e-7, 123456.789, 5e-324, 1.7976931348623157e308, 1e21,
                         9007199254740993.0, -0.000123456789}) {
            const auto back = parseDecimalText(shortestDoubleText(v));
            // Exact equality is used because QCOMPARE accepts doubles that are merely close. The
            // test on back comes first so that an unreadable text fails the check instead of
            // dereferencing an empty optional.
            QVERIFY2(back && *back == v, qPrintable(shortestDoubleText(v)));
        }
    }

    void textFormOfDeepNesting() {
        // Builds depth opening brackets followed by as many closing ones, which is an array within
        // an array with nothing in the innermost.
        const auto nested = [](int depth) {
            return Json::parse(std::string(std::size_t(depth), '[') +
                               std::string(std::size_t(depth), ']'));
        };
        // With no elements but the nested arrays, the compact text equals the input: 512 opening
        // and 512 closing brackets make 1024 characters. This depth must still give its full text.
        QCOMPARE(jsonTextForm(nested(512)).size(), 1024);
        // Far deeper than any real value: no text, and above all no exhausted stack.
        QCOMPARE(jsonTextForm(nested(200000)), QString());
        Json map = Json::object();
        // The nested value is a temporary, so it is moved into the map; copying it would recurse
        // through all 200000 levels.
        map["id"] = nested(200000);
        map["title"] = "ok";
        const Transaction t = Transaction::fromMap(map, kNow);
        // The id is present but has no text form, so it reads as an empty text and not as a
        // missing id. The title after it shows that one unusable field does not spoil the rest of
        // the record.
        QCOMPARE(t.id, OptionalText(""));
        QCOMPARE(t.title, QString("ok"));
    }

    // ---- decimal text ------------------------------------------------------------------------

    void decimalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("expected");  // NaN means "is NaN"
        QTest::newRow("digits") << "12" << true << 12.0;
        QTest::newRow("surrounding spaces") << " \t12.5\n " << true << 12.5;
        // U+00A0 counts as surrounding space here just as tabs and line breaks do, while a space
        // between digits makes the text unreadable.
        QTest::newRow("no-break spaces") << "\u00a012\u00a0" << true << 12.0;
        QTest::newRow("plus sign") << "+3" << true << 3.0;
        QTest::newRow("minus sign") << "-3" << true << -3.0;
        QTest::newRow("point first") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("capital exponent, negative") << "1E-2" << true << 0.01;
        QTest::newRow("signed everything") << "-1.5e+2" << true << -150.0;
        // The words are matched in this exact spelling with an optional sign; "infinity", "nan"
        // and "Inf" further down are not numbers.
        QTest::newRow("Infinity") << "Infinity" << true << kInf;
        QTest::newRow("+Infinity") << "+Infinity" << true << kInf;
        QTest::newRow("-Infinity") << " -Infinity " << true << -kInf;
        QTest::newRow("NaN") << "NaN" << true << kNaN;
        QTest::newRow("-NaN") << "-NaN" << true << kNaN;
        // Overflow still counts as a number and becomes an infinity carrying the sign of the text.
        // Refusing it is left to the amount readers, which can then log it as out of range.
        QTest::newRow("overflow is infinite") << "1e400" << true << kInf;
        QTest::newRow("negative overflow") << "-123.4e99999999999999999999" << true << -kInf;
        QTest::newRow("underflow is zero") << "1e-400" << true << 0.0;
        // The digits and the exponent must be weighed together: 1e-10 times 1e-320 is 1e-330,
        // below the smallest subnormal of about 4.9e-324, although 1e-320 alone could still be
        // held.
        QTest::newRow("many zeros then underflow") << "0.0000000001e-320" << true << 0.0;
        QTest::newRow("smallest subnormal") << "4.9e-324" << true << 4.9e-324;
        // More digits than a double can hold are rounded to the nearest one, the same value that
        // 0.1 + 0.2 gives in the text form rows.
        QTest::newRow("long digits")
            << "0.30000000000000004440892098500626" << true << 0.30000000000000004;
        // Zero stays zero whatever the exponent, so a huge exponent alone must not be taken as
        // overflow.
        QTest::newRow("zero with huge exponent") << "0e999999999999" << true << 0.0;
        QTest::newRow("lower-case infinity") << "infinity" << false << 0.0;
        QTest::newRow("lower-case nan") << "nan" << false << 0.0;
        QTest::newRow("Inf") << "Inf" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << "   " << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("sign alone") << "-" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("exponent sign without digits") << "1e+" << false << 0.0;
        QTest::newRow("exponent alone") << "e5" << false << 0.0;
        QTest::newRow("inner space") << "1 000" << false << 0.0;
        // The comma is a matter for the amount reader, which accepts "12,50"; this function knows
        // the point alone.
        QTest::newRow("comma is not a point") << "12,5" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("trailing letters") << "12abc" << false << 0.0;
        // These are digits in Unicode, so a general digit test would let them through; just 0 to 9
        // count. The full-width digits in the next row are refused likewise.
        QTest::newRow("non-ASCII digits") << "\u0661\u0662" << false << 0.0;
        QTest::newRow("full-width digits") << "\uff11\uff12" << false << 0.0;
    }
    void decimalText() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, expected);
        const std::optional<double> value = parseDecimalText(text);
        QCOMPARE(value.has_value(), isNumber);
        // Stops before value is dereferenced, since it is empty for these rows and their expected
        // 0.0 is a mere filler.
        if (!isNumber) return;
        if (std::isnan(expected)) {
            QVERIFY(std::isnan(*value));
        } else {
            QCOMPARE(*value, expected);
            // Zero and negative zero compare equal, so the sign needs its own check: "1e-400" must
            // give a positive zero.
            QCOMPARE(std::signbit(*value), std::signbit(expected));
        }
    }

    // ---- amount value ------------------------------------------------------------------------

    void amount_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<Money>("expected");
        // Separates two ways of ending at zero: text or a type that holds no number is read as
        // zero, while a number out of reach is refused with a warning.
        QTest::addColumn<bool>("refused");  // logged as such
        QTest::newRow("comma text") << Json("12,50") << 12.5_eur << false;
        QTest::newRow("point text") << Json("12.50") << 12.5_eur << false;
        QTest::newRow("letters") << Json("abc") << Money() << false;
        QTest::newRow("integer number") << parse("7") << 7_eur << false;
        QTest::newRow("float number") << parse("-12.25") << -12.25_eur << false;
        // The value is a perfectly readable number of about 1.8e19, so it counts as refused and
        // not as unreadable.
        QTest::newRow("large unsigned is out of reach")
            << parse("18446744073709551615") << Money() << true;
        QTest::newRow("space inside is not removed") << Json("1 000,00") << Money() << false;
        // The comma turns into a point, giving "1.000.50", which is no number. The result is zero
        // rather than a guess at 1000.50.
        QTest::newRow("thousands comma becomes two points") << Json("1,000.50") << Money() << false;
        QTest::newRow("spaces around") << Json("  8 ") << 8_eur << false;
        // The comma is replaced before the exponent is read: "-3,5e1" becomes -3.5e1, which is
        // -35.
        QTest::newRow("exponent with comma") << Json("-3,5e1") << -35_eur << false;
        QTest::newRow("null") << Json() << Money() << false;
        // Booleans are not taken as 1 or 0 in an amount, and the arrays and objects below are not
        // searched for a number inside them.
        QTest::newRow("boolean") << Json(true) << Money() << false;
        QTest::newRow("array") << parse("[1]") << Money() << false;
        QTest::newRow("object") << parse(R"({"v": 1})") << Money() << false;
    }
    void amount() {
        QFETCH(Json, value);
        QFETCH(Money, expected);
        QFETCH(bool, refused);
        // The expected warning must be announced before the call that logs it. If it then does not
        // come, Qt Test fails the row, so this also checks that the refusal is logged.
        if (refused) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("amount .* refused"));
        QCOMPARE(amountValue(value), expected);
    }

    // What a record holds of the server's amounts: rounded to the cent with halves away from zero
    // on the digits the server wrote, and refused (read as zero, and logged) when not finite or
    // beyond what the server can hold: a line of one billion euros at most, a balance far more.
    void amountsAtReading_data() {
        QTest::addColumn<QByteArray>(
            "field");  // "amount" of a line and an item, or "current_balance"
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        const QByteArray amount = "amount", balance = "current_balance";
        QTest::newRow("0.125 rounds up") << amount << parse("0.125") << "0,13 €" << false;
        // The double nearest to 1.005 lies slightly below it, so rounding the binary value would
        // give 1,00. The parsed value holds just that double, so the written digits have to come
        // from its shortest text, "1.005", whose half rounds up to 1,01.
        QTest::newRow("1.005 as written rounds up")
            << amount << parse("1.005") << "1,01 €" << false;
        QTest::newRow("2.675 as written rounds up")
            << amount << parse("2.675") << "2,68 €" << false;
        QTest::newRow("text 2,675 rounds up") << amount << Json("2,675") << "2,68 €" << false;
        // Halves move away from zero, so a negative amount mirrors the positive one: -1.005 gives
        // -1,01 and not -1,00.
        QTest::newRow("-1.005 rounds away from zero")
            << balance << parse("-1.005") << "-1,01 €" << false;
        // The amount rounds to zero cents and must then lose its minus sign, so that "-0,00 €" is
        // not shown.
        QTest::newRow("-0.004 is zero") << balance << parse("-0.004") << "0,00 €" << false;
        QTest::newRow("-0.0 is zero") << balance << parse("-0.0") << "0,00 €" << false;
        // The limit for a line is inclusive: exactly one billion is kept as an integer or as a
        // float, and one cent more is refused.
        QTest::newRow("one billion") << amount << parse("1000000000") << "1000000000,00 €" << false;
        QTest::newRow("one billion as a float")
            << amount << parse("1000000000.0") << "1000000000,00 €" << false;
        QTest::newRow("one billion and a cent")
            << amount << parse("1000000000.01") << "0,00 €" << true;
        QTest::newRow("ten billion") << amount << parse("1e10") << "0,00 €" << true;
        // The same 1e10 that is refused for a line in the row above is kept for a balance, so the
        // limit depends on the field being read.
        QTest::newRow("ten billion on a balance")
            << balance << parse("1e10") << "10000000000,00 €" << false;
        QTest::newRow("1e308") << amount << parse("1e308") << "0,00 €" << true;
        QTest::newRow("-1e308") << amount << parse("-1e308") << "0,00 €" << true;
        // Finite, yet far beyond the larger limit of a balance too.
        QTest::newRow("1e308 on a balance") << balance << parse("1e308") << "0,00 €" << true;
        QTest::newRow("largest unsigned")
            << amount << parse("18446744073709551615") << "0,00 €" << true;
        QTest::newRow("text 1e308") << amount << Json("1e308") << "0,00 €" << true;
        QTest::newRow("text NaN") << amount << Json("NaN") << "0,00 €" << true;
        QTest::newRow("text Infinity") << balance << Json("Infinity") << "0,00 €" << true;
        QTest::newRow("text -Infinity") << amount << Json("-Infinity") << "0,00 €" << true;
        // Given as text because the JSON parser throws on a number this large. The decimal reader
        // turns it into infinity, which the amount limit then refuses.
        QTest::newRow("text 1e400") << amount << Json("1e400") << "0,00 €" << true;
        // Underflow gives a true zero, so nothing is refused or logged, unlike the rows above that
        // also show 0,00 €.
        QTest::newRow("tiny text is zero") << amount << Json("1e-400") << "0,00 €" << false;
    }
    void amountsAtReading() {
        QFETCH(QByteArray, field);
        QFETCH(Json, value);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        Json map = Json::object();
        // The map holds this one field, so the other fields take their fallbacks and add no
        // warning of their own.
        map[field.toStdString()] = value;
        if (refused) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("amount .* refused"));
        if (field == "amount") {
            QCOMPARE(formatMoney(Transaction::fromMap(map, kNow).amount), shown);
            // Each announcement covers a single message. The first was used up by the transaction,
            // and reading the recurring item logs a second one.
            if (refused)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("amount .* refused"));
            QCOMPARE(formatMoney(RecurringTransaction::fromMap(map, kNow).amount), shown);
        } else {
            QCOMPARE(formatMoney(BankAccount::fromMap(map).balance), shown);
        }
    }

    // ---- flags -------------------------------------------------------------------------------

    void flags_data() {
        QTest::addColumn<Json>("value");
        // The three readers accept different sets. toBool takes true, the integer 1 and the texts
        // true, yes and 1 in any case but without spaces. asBool also trims and takes any non-zero
        // number in these rows. transferFlag accepts true, the integer 1 and the text "1".
        QTest::addColumn<bool>("transaction");  // toBool
        QTest::addColumn<bool>("lenient");      // asBool
        QTest::addColumn<bool>("transfer");     // transferFlag
        QTest::newRow("true") << Json(true) << true << true << true;
        QTest::newRow("false") << Json(false) << false << false << false;
        QTest::newRow("null") << Json() << false << false << false;
        QTest::newRow("number 1") << parse("1") << true << true << true;
        // Integer and float part ways here: 1.0 is not 1 for toBool and transferFlag, while asBool
        // looks at the value and finds it non-zero.
        QTest::newRow("number 1.0") << parse("1.0") << false << true << false;
        QTest::newRow("number 0") << parse("0") << false << false << false;
        QTest::newRow("number 0.0") << parse("0.0") << false << false << false;
        QTest::newRow("number 2") << parse("2") << false << true << false;
        QTest::newRow("number -2") << parse("-2") << false << true << false;
        QTest::newRow("text TRUE") << Json("TRUE") << true << true << false;
        QTest::newRow("text Yes") << Json("Yes") << true << true << false;
        QTest::newRow("text 1") << Json("1") << true << true << true;
        // A leading space is enough for toBool to say no, whereas asBool trims it first.
        QTest::newRow("text ' true'") << Json(" true") << false << true << false;
        QTest::newRow("text ' yes '") << Json(" yes ") << false << true << false;
        QTest::newRow("text ' 1'") << Json(" 1") << false << true << false;
        QTest::newRow("text 0") << Json("0") << false << false << false;
        QTest::newRow("text no") << Json("no") << false << false << false;
        // An unknown word reads as false in all three readers, without an error.
        QTest::newRow("text oui") << Json("oui") << false << false << false;
        QTest::newRow("empty text") << Json("") << false << false << false;
        QTest::newRow("array") << parse("[1]") << false << false << false;
    }
    void flags() {
        QFETCH(Json, value);
        QFETCH(bool, transaction);
        QFETCH(bool, lenient);
        QFETCH(bool, transfer);
        QCOMPARE(toBool(value), transaction);
        QCOMPARE(asBool(value), lenient);
        QCOMPARE(transferFlag(value), transfer);
    }

    // ---- dates -------------------------------------------------------------------------------

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isDate");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("utc");  // read in UTC (true) or local time (false)
        const QDate d0331(2026, 3, 31);
        // The time stays as written, in UTC. Converted to New York it would show 19:30, which the
        // time column would catch.
        QTest::newRow("Z keeps UTC fields")
            << "2026-03-31T23:30:00Z" << true << d0331 << QTime(23, 30) << true;
        // In New York this moment is 21:30 on 31 March, so a conversion to local time would move
        // the record to the previous day and even the previous month.
        QTest::newRow("Z past local midnight")
            << "2026-04-01T01:30:00Z" << true << QDate(2026, 4, 1) << QTime(1, 30) << true;
        QTest::newRow("positive offset")
            << "2026-03-31T23:30:00+02:00" << true << d0331 << QTime(21, 30) << true;
        // A negative offset is added to reach UTC: 23:30 plus two hours is 01:30 on the next day.
        QTest::newRow("negative offset crosses day")
            << "2026-03-31T23:30:00-02:00" << true << QDate(2026, 4, 1) << QTime(1, 30) << true;
        QTest::newRow("offset without colon")
            << "2026-03-31T23:30:00+0200" << true << d0331 << QTime(21, 30) << true;
        QTest::newRow("offset hours only")
            << "2026-03-31T23:30+02" << true << d0331 << QTime(21, 30) << true;
        // The sign must be kept apart from the hours, because minus zero hours is just zero. 10:00
        // at -00:30 is 10:30 UTC; losing the sign would give 09:30.
        QTest::newRow("half-hour offset")
            << "2026-03-07T10:00:00-00:30" << true << QDate(2026, 3, 7) << QTime(10, 30) << true;
        QTest::newRow("basic format")
            << "20260331T233000Z" << true << d0331 << QTime(23, 30) << true;
        // Without a zone the text is taken as local time, here midnight on the written day.
        QTest::newRow("date alone is local midnight")
            << "2026-03-31" << true << d0331 << QTime(0, 0) << false;
        QTest::newRow("date without hyphens")
            << "20260307" << true << QDate(2026, 3, 7) << QTime(0, 0) << false;
        QTest::newRow("space before time")
            << "2026-03-31 23:30" << true << d0331 << QTime(23, 30) << false;
        QTest::newRow("hours only") << "2026-03-31T23" << true << d0331 << QTime(23, 0) << false;
        QTest::newRow("time without colons")
            << "2026-03-07T1005" << true << QDate(2026, 3, 7) << QTime(10, 5) << false;
        // QTime counts milliseconds, so digits beyond the third are dropped: .123456 becomes 123.
        QTest::newRow("fraction after point")
            << "2026-03-31T23:30:15.123456" << true << d0331 << QTime(23, 30, 15, 123) << false;
        // The fraction is scaled by its number of digits, so 5 means 500 milliseconds and not 5.
        QTest::newRow("fraction after comma")
            << "2026-03-31T23:30:15,5Z" << true << d0331 << QTime(23, 30, 15, 500) << true;
        QTest::newRow("year 5") << "0005-01-01" << true << QDate(5, 1, 1) << QTime(0, 0) << false;
        // The year takes four to six digits; two and seven digits are refused further down.
        QTest::newRow("five-digit year")
            << "12026-03-07" << true << QDate(12026, 3, 7) << QTime(0, 0) << false;
        QTest::newRow("six-digit year")
            << "123456-01-02" << true << QDate(123456, 1, 2) << QTime(0, 0) << false;
        QTest::newRow("leap day") << "2024-02-29" << true << QDate(2024, 2, 29) << QTime(0, 0)
                                  << false;
        // New York clocks jump from 02:00 to 03:00 on this day, so 02:30 does not exist. The
        // result is moved on by the missing hour to 03:30 instead of being refused.
        QTest::newRow("local time in the spring gap moves forward")
            << "2026-03-08T02:30" << true << QDate(2026, 3, 8) << QTime(3, 30) << false;
        // Fillers for the refused texts: every row must supply all columns, but the check returns
        // before looking at these.
        const QDate none;
        const QTime noTime;
        QTest::newRow("empty") << "" << false << none << noTime << false;
        QTest::newRow("words") << "hier" << false << none << noTime << false;
        // Unlike the decimal reader, the date reader trims nothing.
        QTest::newRow("leading space") << " 2026-03-07" << false << none << noTime << false;
        QTest::newRow("one-digit month") << "2026-3-07" << false << none << noTime << false;
        QTest::newRow("two-digit year") << "26-03-07" << false << none << noTime << false;
        QTest::newRow("seven-digit year") << "1234567-01-01" << false << none << noTime << false;
        QTest::newRow("month 13") << "2026-13-01" << false << none << noTime << false;
        QTest::newRow("30 February") << "2026-02-30" << false << none << noTime << false;
        QTest::newRow("29 February of a common year")
            << "2026-02-29" << false << none << noTime << false;
        QTest::newRow("year 0") << "0000-01-01" << false << none << noTime << false;
        // Refused rather than carried over to midnight of the following day.
        QTest::newRow("hour 24") << "2026-03-07T24:00" << false << none << noTime << false;
        QTest::newRow("minute 60") << "2026-03-07T10:60" << false << none << noTime << false;
        QTest::newRow("one-digit hour") << "2026-03-07T9:00" << false << none << noTime << false;
        QTest::newRow("zone without time") << "2026-03-07Z" << false << none << noTime << false;
        QTest::newRow("one-digit offset")
            << "2026-03-07T10:00:00+2" << false << none << noTime << false;
        QTest::newRow("space before zone")
            << "2026-03-07T10:00:00 +02:00" << false << none << noTime << false;
        QTest::newRow("point without fraction")
            << "2026-03-07T10:00:00." << false << none << noTime << false;
        // The whole text must match, so a valid date followed by more letters is not accepted for
        // its beginning.
        QTest::newRow("trailing text")
            << "2026-03-07T10:00:00Zulu" << false << none << noTime << false;
        QTest::newRow("slashes") << "07/03/2026" << false << none << noTime << false;
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(bool, isDate);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(bool, utc);
        const std::optional<QDateTime> value = parseIsoDateTime(text);
        QCOMPARE(value.has_value(), isDate);
        // Leaves before value is dereferenced, as it is empty for these rows.
        if (!isDate) return;
        QVERIFY(value->isValid());
        QCOMPARE(value->date(), date);
        QCOMPARE(value->time(), time);
        // The fields alone could agree by chance; this confirms whether they are held in UTC or in
        // local time.
        QCOMPARE(value->timeSpec(), utc ? Qt::UTC : Qt::LocalTime);
        // The key of a moment must be the key of the day it shows, with no shift to another zone
        // on the way.
        QCOMPARE(dateKey(*value), dateKey(date));
    }

    void dateValueOfJson() {
        QCOMPARE(dateValue(Json()), std::nullopt);
        QCOMPARE(dateValue(Json("")), std::nullopt);
        QCOMPARE(dateValue(Json(true)), std::nullopt);
        // A number is read through its text form.
        const auto fromNumber = dateValue(parse("20260307"));
        QVERIFY(fromNumber);
        QCOMPARE(fromNumber->date(), QDate(2026, 3, 7));
    }

    // ---- records -----------------------------------------------------------------------------

    void transactionFromFullMap() {
        // Mixes the types a server may send: numeric ids, an amount with a comma, a flag in
        // capitals and a null. Both category fields and both bank fields are present, so the order
        // of preference is exercised too.
        const Json map = parse(R"({
            "id": 42, "user_id": "u-1", "title": "Courses", "category_name": "Alimentation",
            "category": "ignored", "category_id": "c-9", "amount": "12,50", "is_income": "TRUE",
            "transaction_date": "2026-03-31T23:30:00Z", "recurring_id": 7, "bank_account_id": null,
            "bank_id": "b-2", "is_transfer": 1, "transfer_id": "t-5"})");
        const Transaction t = Transaction::fromMap(map, kNow);
        QCOMPARE(t.id, OptionalText("42"));
        QCOMPARE(t.userId, OptionalText("u-1"));
        QCOMPARE(t.title, QString("Courses"));
        QCOMPARE(t.category, QString("Alimentation"));
        QCOMPARE(t.categoryId, OptionalText("c-9"));
        QCOMPARE(t.amount, 12.5_eur);
        QVERIFY(t.isIncome);
        // 23:30 UTC on the 31st keeps that day, even though the test runs in another zone.
        QCOMPARE(dateKey(t.transactionDate), QString("2026-03-31"));
        QCOMPARE(t.recurringId, OptionalText("7"));
        // "bank_account_id" is null in the map, so "bank_id" supplies the value.
        QCOMPARE(t.bankAccountId, OptionalText("b-2"));
        QVERIFY(t.isTransfer);
        QCOMPARE(t.transferId, OptionalText("t-5"));
    }

    void recordsFallBackOnAnything_data() {
        QTest::addColumn<Json>("map");
        QTest::newRow("empty object") << Json::object();
        QTest::newRow("all null") << parse(
            R"({"id": null, "title": null, "amount": null, "name": null,
            "category_name": null, "category": null, "is_income": null, "transaction_date": null,
            "next_run": null, "end_date": null, "day_of_month": null, "frequency": null,
            "current_balance": null, "initial_balance": null, "is_active": null})");
        // These fields are present but hold nothing usable, and they must end in the same defaults
        // as absent ones. "15.0" is included because it is a number, yet not a whole day in text
        // form.
        QTest::newRow("unreadable values") << parse(R"({"amount": "abc", "transaction_date": "hier",
            "next_run": "", "end_date": "bientôt", "day_of_month": "15.0", "current_balance": [1]})");
        // Looking up a key in an array or a string would throw in the JSON library, so fromMap has
        // to cope with a value that has no fields at all.
        QTest::newRow("not an object") << parse(R"([1, 2])");
        // A JSON string that happens to contain braces; it is not parsed a second time.
        QTest::newRow("a string") << Json("{}");
    }
    void recordsFallBackOnAnything() {
        QFETCH(Json, map);
        const Transaction t = Transaction::fromMap(map, kNow);
        // Ids are missing rather than empty, the category becomes "Autre", the amount is zero and
        // the date is the moment passed in. Comparing whole records covers every field the
        // equality looks at.
        QCOMPARE(t, Transaction(std::nullopt, std::nullopt, "", "Autre", std::nullopt, Money(),
                                false, kNow, std::nullopt, std::nullopt, false, std::nullopt));
        // QDateTime equality compares moments, so two equal values may still differ in zone; the
        // fallback must stay in local time.
        QCOMPARE(t.transactionDate.timeSpec(), Qt::LocalTime);

        const BankAccount b = BankAccount::fromMap(map);
        QCOMPARE(b, BankAccount(std::nullopt, std::nullopt, "Compte", "", std::nullopt, Money()));

        const RecurringTransaction r = RecurringTransaction::fromMap(map, kNow);
        // The fallbacks specific to a recurring item: monthly, on day 1, next run at the given
        // moment, no end date and not active.
        QCOMPARE(
            r, RecurringTransaction(std::nullopt, std::nullopt, "", "Autre", std::nullopt, Money(),
                                    false, "monthly", 1, kNow, std::nullopt, std::nullopt, false));
    }

    void category_data() {
        QTest::addColumn<Json>("map");
        QTest::addColumn<QString>("expected");
        QTest::newRow("category_name wins")
            << parse(R"({"category_name": "Logement", "category": "X"})") << "Logement";
        QTest::newRow("category when no category_name")
            << parse(R"({"category": "Sport"})") << "Sport";
        QTest::newRow("category when category_name null")
            << parse(R"({"category_name": null, "category": "Sport"})") << "Sport";
        // The choice depends on null and not on emptiness: an empty text is a value, so neither
        // "category" nor "Autre" replaces it.
        QTest::newRow("empty category_name taken unchanged")
            << parse(R"({"category_name": "", "category": "Sport"})") << "";
        QTest::newRow("both null")
            << parse(R"({"category_name": null, "category": null})") << "Autre";
        QTest::newRow("number in text form") << parse(R"({"category": 12})") << "12";
    }
    // Both record types must choose the category by the same rule, so each row is checked against
    // both.
    void category() {
        QFETCH(Json, map);
        QFETCH(QString, expected);
        QCOMPARE(Transaction::fromMap(map, kNow).category, expected);
        QCOMPARE(RecurringTransaction::fromMap(map, kNow).category, expected);
    }

    void incomeFlagDiffersBetweenRecords_data() {
        QTest::addColumn<Json>("isIncome");
        // The same "is_income" value may read differently: a transaction follows the strict toBool
        // column of the flag rows, a recurring item the lenient asBool one. Sharing a single
        // reader between them would break the rows where the two columns differ.
        QTest::addColumn<bool>("transactionIncome");
        QTest::addColumn<bool>("recurringIncome");
        QTest::newRow("TRUE in capitals") << Json("TRUE") << true << true;
        QTest::newRow("yes with spaces") << Json(" yes ") << false << true;
        QTest::newRow("number 2") << parse("2") << false << true;
        QTest::newRow("number 1.0") << parse("1.0") << false << true;
        QTest::newRow("text false") << Json("false") << false << false;
    }
    void incomeFlagDiffersBetweenRecords() {
        QFETCH(Json, isIncome);
        QFETCH(bool, transactionIncome);
        QFETCH(bool, recurringIncome);
        // The inner pair starts with a string, so the JSON library builds an object with one field
        // and not an array.
        const Json map{{"is_income", isIncome}};
        QCOMPARE(Transaction::fromMap(map, kNow).isIncome, transactionIncome);
        QCOMPARE(RecurringTransaction::fromMap(map, kNow).isIncome, recurringIncome);
    }

    void transferFlagAndBankFallback() {
        // The text "true" marks income but not a transfer, which takes the text "1" instead.
        QVERIFY(!Transaction::fromMap(parse(R"({"is_transfer": "true"})"), kNow).isTransfer);
        QVERIFY(Transaction::fromMap(parse(R"({"is_transfer": "1"})"), kNow).isTransfer);
        QVERIFY(!Transaction::fromMap(parse(R"({"is_transfer": 1.0})"), kNow).isTransfer);
        // "bank_id" only stands in when "bank_account_id" is missing or null.
        QCOMPARE(Transaction::fromMap(parse(R"({"bank_account_id": "a", "bank_id": "b"})"), kNow)
                     .bankAccountId,
                 OptionalText("a"));
        QCOMPARE(RecurringTransaction::fromMap(parse(R"({"bank_id": 3})"), kNow).bankAccountId,
                 OptionalText("3"));
        // An empty text counts as present, so the account id is empty and not missing.
        QCOMPARE(Transaction::fromMap(parse(R"({"bank_account_id": ""})"), kNow).bankAccountId,
                 OptionalText(""));
    }

    void bankAccount_data() {
        QTest::addColumn<Json>("map");
        QTest::addColumn<Money>("balance");
        QTest::addColumn<Money>("initial");
        QTest::newRow("current balance")
            << parse(R"({"current_balance": "250,75", "initial_balance": 100})") << 250.75_eur
            << 100_eur;
        // A null current balance is replaced by the initial one; the initial balance itself is
        // kept as it is.
        QTest::newRow("current null, initial 100")
            << parse(R"({"current_balance": null, "initial_balance": 100})") << 100_eur << 100_eur;
        QTest::newRow("only initial")
            << parse(R"({"initial_balance": "-5.5"})") << -5.5_eur << -5.5_eur;
        QTest::newRow("neither") << Json::object() << Money() << Money();
        // The fallback looks at presence and not at readability: "n/a" is there, so the balance is
        // zero while the initial balance stays 100.
        QTest::newRow("current unreadable does not fall back")
            << parse(R"({"current_balance": "n/a", "initial_balance": 100})") << Money() << 100_eur;
        // A balance is a sum of amounts: it may pass the largest amount.
        QTest::newRow("beyond the largest amount")
            << parse(R"({"current_balance": 2500000000.05, "initial_balance": 1e9})")
            << 2500000000.05_eur << 1000000000_eur;
    }
    void bankAccount() {
        QFETCH(Json, map);
        QFETCH(Money, balance);
        QFETCH(Money, initial);
        QCOMPARE(BankAccount::fromMap(map).balance, balance);
        QCOMPARE(BankAccount::fromMap(map).initialBalance, initial);
    }

    void bankAccountFields() {
        const BankAccount b = BankAccount::fromMap(parse(
            R"({"id": "b1", "user_id": 3, "name": "", "bank_name": "Banque", "iban": "FR76 3000"})"));
        // The empty name is kept, since "Compte" replaces a missing or null one. The space inside
        // the IBAN stays, and the numeric user id becomes text.
        QCOMPARE(b, BankAccount("b1", "3", "", "Banque", "FR76 3000", Money()));
    }

    void dayOfMonth_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("text 31") << Json("31") << 31;
        QTest::newRow("number 31") << parse("31") << 31;
        // Outer spaces, a plus sign and a leading zero in the next row are tolerated, since the
        // text is read as a decimal integer.
        QTest::newRow("spaces and sign") << Json(" +12 ") << 12;
        QTest::newRow("leading zero") << Json("07") << 7;
        QTest::newRow("absent") << Json() << 1;
        // A decimal point makes the text something other than an integer, even when the value is
        // whole, so the day falls back to 1. A float number behaves alike because its text form is
        // "15.0".
        QTest::newRow("text 15.0") << Json("15.0") << 1;
        QTest::newRow("number 15.0") << parse("15.0") << 1;
        QTest::newRow("letters") << Json("abc") << 1;
        QTest::newRow("empty") << Json("") << 1;
        // 99999999999 exceeds the int maximum of 2147483647; it must give the fallback and not a
        // wrapped or clamped number.
        QTest::newRow("too large for an int") << Json("99999999999") << 1;
        QTest::newRow("boolean") << Json(true) << 1;
    }
    void dayOfMonth() {
        QFETCH(Json, value);
        QFETCH(int, expected);
        Json map = Json::object();
        // A null row leaves the field out altogether, which tests absence; an explicit null is
        // covered by the fallback test above.
        if (!value.is_null()) map["day_of_month"] = value;
        QCOMPARE(RecurringTransaction::fromMap(map, kNow).dayOfMonth, expected);
    }

    void recurringFields() {
        const RecurringTransaction r = RecurringTransaction::fromMap(parse(R"({
            "id": "r1", "user_id": "u", "title": "Loyer", "category": "Logement", "category_id": 4,
            "amount": 750, "is_income": 0, "frequency": "weekly", "day_of_month": "31",
            "next_run": "2026-06-01", "end_date": "2027-01-31T00:00:00Z", "bank_account_id": "b",
            "is_active": "yes"})"),
                                                                     kNow);
        QCOMPARE(r.id, OptionalText("r1"));
        QCOMPARE(r.title, QString("Loyer"));
        QCOMPARE(r.category, QString("Logement"));
        QCOMPARE(r.categoryId, OptionalText("4"));
        QCOMPARE(r.amount, 750_eur);
        QVERIFY(!r.isIncome);
        QCOMPARE(r.frequency, QString("weekly"));
        QCOMPARE(r.dayOfMonth, 31);
        QCOMPARE(r.nextRun.date(), QDate(2026, 6, 1));
        // A date without a time or zone is held in local time, while the end date below carries a
        // Z and is held in UTC.
        QCOMPARE(r.nextRun.timeSpec(), Qt::LocalTime);
        QVERIFY(r.endDate);
        // Midnight UTC is 19:00 on 30 January in New York, so a conversion would end the item one
        // day early.
        QCOMPARE(dateKey(*r.endDate), QString("2027-01-31"));
        QCOMPARE(r.bankAccountId, OptionalText("b"));
        QVERIFY(r.isActive);

        // Without "is_active" an item is paused; an empty end date is no end date.
        const RecurringTransaction bare =
            RecurringTransaction::fromMap(parse(R"({"end_date": ""})"), kNow);
        QVERIFY(!bare.isActive);
        QCOMPARE(bare.endDate, std::nullopt);
        // With no "next_run" in the map, the item takes the moment passed to fromMap.
        QCOMPARE(bare.nextRun, kNow);
    }

    // ---- categories --------------------------------------------------------------------------

    void categoryEntry_data() {
        QTest::addColumn<Json>("entry");
        // False means the entry yields no category at all; the id and name of such a row are
        // fillers that are not compared.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<OptionalText>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("trimmed") << parse(R"({"id": 3, "name": "  Vacances "})") << true
                                 << OptionalText("3") << "Vacances";
        // An entry needs a name but no id, which then stays missing rather than empty.
        QTest::newRow("no id") << parse(R"({"name": "Sport"})") << true << OptionalText()
                               << "Sport";
        // Reserved names are compared with case, so "autre" passes where "Autre" is skipped; its
        // trailing space is still trimmed.
        QTest::newRow("lower-case reserved name is kept")
            << parse(R"({"id": "a", "name": "autre "})") << true << OptionalText("a") << "autre";
        QTest::newRow("number name")
            << parse(R"({"id": "n", "name": 2026})") << true << OptionalText("n") << "2026";
        // The last name has spaces around it: trimming must come before the comparison, or "
        // Transport " would slip in as a custom category.
        for (const char* name : {"Alimentation", "Logement", "Transport", "Abonnement", "Virement",
                                 "Transfert bancaire", "Autre", " Transport "})
            QTest::addRow("skipped %s", name)
                << Json{{"id", 1}, {"name", name}} << false << OptionalText() << "";
        QTest::newRow("empty name")
            << parse(R"({"id": 1, "name": ""})") << false << OptionalText() << "";
        // Trimming leaves nothing of this name, so it is treated like an empty one.
        QTest::newRow("blank name")
            << parse(R"({"id": 1, "name": " \t "})") << false << OptionalText() << "";
        QTest::newRow("no name") << parse(R"({"id": 1})") << false << OptionalText() << "";
        QTest::newRow("null name")
            << parse(R"({"id": 1, "name": null})") << false << OptionalText() << "";
    }
    void categoryEntry() {
        QFETCH(Json, entry);
        QFETCH(bool, kept);
        QFETCH(OptionalText, id);
        QFETCH(QString, name);
        const std::optional<CustomCategory> category = customCategoryFromEntry(entry);
        QCOMPARE(category.has_value(), kept);
        // The optional is dereferenced just for kept entries, since a skipped one holds nothing.
        if (kept) QCOMPARE(*category, CustomCategory(id, name));
    }

    // Reading a list drops the reserved and the blank entry and leaves the others in the order
    // received: "Zoo" stays before "Art", so no sorting takes place.
    void categoryListKeepsOrder() {
        const std::vector<Json> entries{
            parse(R"({"id": 1, "name": "Zoo"})"), parse(R"({"id": 2, "name": "Autre"})"),
            parse(R"({"id": 3, "name": "Art"})"), parse(R"({"id": 4, "name": " "})")};
        const std::vector<CustomCategory> expected{CustomCategory("1", "Zoo"),
                                                   CustomCategory("3", "Art")};
        QCOMPARE(customCategoriesFromList(entries), expected);
    }
};

// Supplies main() with a QCoreApplication, so the tests need no display. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
