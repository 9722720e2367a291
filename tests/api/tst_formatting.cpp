// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/formatting.h"
#include "app/api/json_values.h"
#include "app/api/value_rules.h"
#include "tests/support/money_text.h"

#include <QTest>
#include <ctime>
#include <limits>

using namespace mivelo;

// Pins down how amounts and dates turn into text and back: money is held in whole cents, shown
// with a comma and a euro sign, and read from JSON numbers, decimal text or typed text with one
// rounding rule and a limit. Qt Test runs initTestCase before the other slots, and the date checks
// rely on the time zone it sets for the whole process. Each slot with a twin ending in _data runs
// once for each row the twin adds, fetching the columns by name. A refused input is expected as an
// empty optional, and its expected amount is then only a filler.
class TestFormatting : public QObject {
    Q_OBJECT

private slots:
    // A zone away from UTC makes a mix-up of local and UTC days visible; under UTC both readings
    // would give the same day. The last check stops the run if the zone did not take effect. New
    // York is four hours behind UTC on that date.
    void initTestCase() {
        qputenv("TZ", "America/New_York");
        tzset();
        QVERIFY(QDateTime(QDate(2026, 3, 31), QTime(12, 0), Qt::LocalTime).offsetFromUtc() != 0);
    }

    void money_data() {
        QTest::addColumn<Money>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << Money() << "0,00 €";
        QTest::newRow("negative zero cents is zero") << Money::fromCents(-0) << "0,00 €";
        QTest::newRow("one cent") << 0.01_eur << "0,01 €";
        QTest::newRow("minus one cent") << -0.01_eur << "-0,01 €";
        QTest::newRow("ten cents") << 0.10_eur << "0,10 €";
        QTest::newRow("twelve and a half") << 12.5_eur << "12,50 €";
        QTest::newRow("minus twelve and a half") << -12.5_eur << "-12,50 €";
        QTest::newRow("one million, no separator") << 1000000_eur << "1000000,00 €";
        QTest::newRow("the largest amount") << kMaxAmount << "1000000000,00 €";
        QTest::newRow("the largest balance") << -kMaxBalance << "-10000000000000,00 €";
        // The largest qint64, 9223372036854775807, splits into 92233720368547758 euros and 07
        // cents, so formatting has to work on integers: a double cannot hold that many digits.
        QTest::newRow("largest cents")
            << Money::fromCents(std::numeric_limits<qint64>::max()) << "92233720368547758,07 €";
        // The magnitude of the smallest qint64 is one more than the largest, hence ,08 and not
        // ,07. Code that negates the cents as a qint64 before splitting them would overflow here.
        QTest::newRow("smallest cents")
            << Money::fromCents(std::numeric_limits<qint64>::min()) << "-92233720368547758,08 €";
    }
    void money() {
        QFETCH(Money, value);
        QFETCH(QString, expected);
        const QString text = formatMoney(value);
        QCOMPARE(text, expected);
        // Both ways of making the text must stay identical, so a change to the one needs the same
        // change to the other.
        QCOMPARE(moneyStatic(value), text);
        // An ordinary space and the euro sign, never a no-break space.
        QVERIFY(text.endsWith(QString(QChar(0x20)) + QChar(0x20AC)));
    }

    // The literal of the tests reads its digits, never a binary fraction.
    void euroLiterals() {
        // Checked while compiling, so the literal must stay usable in constant expressions. In
        // doubles 0.29 * 100 is 28.999999999999996, which would be cut to 28 cents.
        static_assert(0.29_eur == Money::fromCents(29));
        static_assert(12.35_eur == Money::fromCents(1235));
        static_assert(0.5_eur == Money::fromCents(50));
        static_assert(7_eur == Money::fromCents(700));
        // A C++ literal carries no sign: the minus is applied to the finished Money value, 10
        // cents becoming -10.
        static_assert(-(0.1_eur) == Money::fromCents(-10));
        // Adds 10 and 20 cents to get exactly 30; the same sum in doubles is 0.30000000000000004
        // and would not equal 0.3.
        QCOMPARE(0.1_eur + 0.2_eur, 0.3_eur);
    }

    // A JSON number of the server (euros as a double) to cents: rounded on the digits the server
    // wrote, halves away from zero, which is how the server itself reads an amount; refused when
    // not finite or beyond the limit.
    void moneyFromNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("zero") << 0.0 << true << qint64(0);
        QTest::newRow("negative zero") << -0.0 << true << qint64(0);
        QTest::newRow("twelve and a half") << 12.5 << true << qint64(1250);
        QTest::newRow("cents") << 12.35 << true << qint64(1235);
        QTest::newRow("negative cents") << -0.29 << true << qint64(-29);
        QTest::newRow("0.005 rounds up") << 0.005 << true << qint64(1);
        // Held as 2.67499999999999982236… but written 2.675: the written half rounds up.
        QTest::newRow("2.675 as written") << 2.675 << true << qint64(268);
        // The double lies slightly below 1.005, so rounding its exact value would give 100 cents.
        // Its shortest text, 1.005, is 100.5 cents and rounds to 101.
        QTest::newRow("1.005 as written") << 1.005 << true << qint64(101);
        // 0.125 is exact in binary, so this is a true tie at 12.5 cents: rounding halves to the
        // even neighbour would give 12, rounding away from zero gives 13.
        QTest::newRow("0.125 half") << 0.125 << true << qint64(13);
        QTest::newRow("0.625 half") << 0.625 << true << qint64(63);
        QTest::newRow("0.375 half") << 0.375 << true << qint64(38);
        QTest::newRow("-0.125 half away from zero") << -0.125 << true << qint64(-13);
        QTest::newRow("large half") << 123456789.125 << true << qint64(12345678913);
        // Whole cents have no negative zero, so a small negative amount must come out equal to
        // plain zero.
        QTest::newRow("-0.001 is zero") << -0.001 << true << qint64(0);
        QTest::newRow("-0.004 is zero") << -0.004 << true << qint64(0);
        QTest::newRow("-0.005 rounds away") << -0.005 << true << qint64(-1);
        QTest::newRow("carry into units") << 9.999 << true << qint64(1000);
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << true << qint64(30);
        QTest::newRow("tiny") << 1.5e-7 << true << qint64(0);
        QTest::newRow("the limit") << 1e9 << true << qint64(100000000000);
        // The limit applies to the rounded cents, not to the number as given. This one and the
        // next both come to 100000000001 cents and are refused, while 1000000000.004 rounds down
        // to the limit itself and is accepted.
        QTest::newRow("a cent past the limit") << 1000000000.01 << false << qint64(0);
        QTest::newRow("half a cent past the limit") << 1000000000.005 << false << qint64(0);
        QTest::newRow("just under half a cent past")
            << 1000000000.004 << true << qint64(100000000000);
        QTest::newRow("2^53 + 2") << 9007199254740994.0 << false << qint64(0);
        QTest::newRow("1e308") << 1e308 << false << qint64(0);
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false << qint64(0);
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << qint64(0);
        QTest::newRow("minus infinity")
            << -std::numeric_limits<double>::infinity() << false << qint64(0);
    }
    void moneyFromNumber() {
        QFETCH(double, value);
        QFETCH(bool, accepted);
        QFETCH(qint64, cents);
        // The namespace is spelled out because this slot has the same name as the function and
        // would hide it inside the class.
        const std::optional<Money> read = mivelo::moneyFromNumber(value, kMaxAmount);
        QCOMPARE(read.has_value(), accepted);
        // The value is read only for accepted rows; taking it from an empty optional would be
        // undefined behaviour.
        if (accepted) QCOMPARE(*read, Money::fromCents(cents));
    }

    // The quick reading of a number (cents over a hundred) and the reading of its shortest text
    // agree, on every cent the server writes and on numbers it does not.
    void moneyFromNumberAgreesWithItsText() {
        // Compares the two optionals whole, so the readings must agree on refusing a number as
        // well as on its cents. On a mismatch the message shows the number's shortest text.
        const auto check = [](double value, Money limit) {
            const std::optional<Money> quick = mivelo::moneyFromNumber(value, limit);
            const std::optional<Money> written =
                mivelo::moneyFromDecimalText(shortestDoubleText(value), limit);
            QVERIFY2(quick == written, qPrintable(shortestDoubleText(value)));
        };
        // Covers each cent from -1000,00 € to 1000,00 €, in both signs and through zero.
        for (qint64 cents = -100000; cents <= 100000; ++cents) {
            const double value = static_cast<double>(cents) / 100;
            QCOMPARE(mivelo::moneyFromNumber(value, kMaxAmount),
                     std::optional(Money::fromCents(cents)));
        }
        quint64 state = 88172645463325252ull;  // a fixed sequence of pseudo-random numbers
        // An xorshift step: it never leaves zero once there, so the starting state must not be
        // zero. The fixed start makes a failure repeat on the next run.
        const auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int i = 0; i < 200000; ++i) {
            // The modulus is one more than the limit so that the limit itself can come up; odd
            // turns are positive, even ones negative. The remainder becomes signed before the sign
            // is applied. Up to 10^15 cents stays below 2^53, so the conversion to double that
            // follows is exact.
            const qint64 cents =
                static_cast<qint64>(next() % quint64(kMaxBalance.cents() + 1)) * (i % 2 ? 1 : -1);
            const double value = static_cast<double>(cents) / 100;
            QCOMPARE(mivelo::moneyFromNumber(value, kMaxBalance),
                     std::optional(Money::fromCents(cents)));
            // The nudge grows with the value: next to nothing on small amounts, about one euro
            // near 10^13. It can therefore push a value past the limit, where both readings must
            // refuse it.
            check(value + value * 1e-13, kMaxBalance);  // digits past the cents
            // Values run from 0 to 99999.999. One ending in 5 thousandths is a tie: 12345 gives
            // 12.345, which is 1234.5 cents and rounds to 1235.
            check(static_cast<double>(next() % 100000000) / 1000,
                  kMaxAmount);  // thousandths: halves and all
        }
    }

    // Decimal text to cents, in the grammar of the decimal text rule, digit by digit.
    void moneyFromDecimalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("cents");
        const auto row = [](const char* name, const QString& text, qint64 cents) {
            QTest::newRow(name) << text << true << cents;
        };
        const auto refused = [](const char* name, const QString& text) {
            QTest::newRow(name) << text << false << qint64(0);
        };
        row("digits", "12", 1200);
        row("surrounding spaces", " \t12.5\n ", 1250);
        row("plus sign", "+3", 300);
        row("minus sign", "-3", -300);
        row("point first", ".5", 50);
        row("trailing point", "5.", 500);
        row("leading zeros", "000012.30", 1230);
        row("exponent", "1.5e3", 150000);
        // 125E-3 is 0.125, or 12.5 cents, so the exponent has to be applied before rounding.
        row("negative exponent", "125E-3", 13);
        row("half a cent up", "0.005", 1);
        // The nearest double to this text is the same as for 0.005, so going through a double
        // would give 1 cent. Only the digits themselves show that it stays under the half.
        row("just under half a cent", "0.00499999999999999999999999", 0);
        row("half a cent by exponent", "5e-3", 1);
        row("2.675", "2.675", 268);
        row("-2.675", "-2.675", -268);
        row("long digits", "0.30000000000000004440892098500626", 30);
        row("many decimals rounding up", "12.3456789", 1235);
        row("minus zero", "-0", 0);
        row("negative below half a cent", "-0.004", 0);
        // A zero stays zero whatever its exponent, so the size of the exponent alone must not
        // cause a refusal.
        row("zero with a huge exponent", "0e999999999999", 0);
        row("tiny", "1e-400", 0);
        row("the limit", "1000000000", 100000000000);
        row("the limit by exponent", "1e9", 100000000000);
        row("the limit with trailing decimals", "1000000000.0049", 100000000000);
        refused("half a cent past the limit", "1000000000.005");
        refused("beyond the limit", "1e10");
        // The exponent itself does not fit in 64 bits, so reading it must not wrap round to a
        // small or negative one.
        refused("far beyond", "123.4e99999999999999999999");
        refused("more digits than 64 bits", "99999999999999999999999");
        refused("Infinity", "Infinity");
        refused("-Infinity", "-Infinity");
        refused("NaN", "NaN");
        refused("empty", "");
        refused("point alone", ".");
        refused("sign alone", "-");
        refused("exponent without digits", "1e");
        refused("inner space", "1 000");
        // The comma is not part of this grammar; parseAmount accepts it for typed text.
        refused("comma", "12,5");
        refused("two points", "1.2.3");
        refused("two signs", "+-1");
        refused("trailing letters", "12abc");
        refused("non-ASCII digits", "\u0661\u0662");
    }
    void moneyFromDecimalText() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(qint64, cents);
        const std::optional<Money> read = mivelo::moneyFromDecimalText(text, kMaxAmount);
        QCOMPARE(read.has_value(), accepted);
        if (accepted) QCOMPARE(*read, Money::fromCents(cents));
    }

    void moneyFromWholeNumber() {
        QCOMPARE(mivelo::moneyFromWholeNumber(qint64(7), kMaxAmount), std::optional(7_eur));
        QCOMPARE(mivelo::moneyFromWholeNumber(qint64(-1000000000), kMaxAmount),
                 std::optional(-kMaxAmount));
        QCOMPARE(mivelo::moneyFromWholeNumber(qint64(1000000001), kMaxAmount),
                 std::optional<Money>());
        // Turning this many euros into cents would overflow a qint64, so the limit has to be
        // checked before multiplying by 100.
        QCOMPARE(mivelo::moneyFromWholeNumber(std::numeric_limits<qint64>::min(), kMaxBalance),
                 std::optional<Money>());
        QCOMPARE(mivelo::moneyFromWholeNumber(quint64(1000000000), kMaxAmount),
                 std::optional(kMaxAmount));
        // Cast to a signed type this value would become -1 and pass as minus one euro; the
        // unsigned overload must compare it as unsigned.
        QCOMPARE(mivelo::moneyFromWholeNumber(std::numeric_limits<quint64>::max(), kMaxBalance),
                 std::optional<Money>());
    }

    void dateTexts_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("7 March 2026") << QDate(2026, 3, 7) << "07/03/2026"
                                      << "2026-03-07"
                                      << "Mars 2026"
                                      << "Mar";
        // The displayed year is not padded, while the key pads it to four digits.
        QTest::newRow("year 5") << QDate(5, 1, 1) << "01/01/5"
                                << "0005-01-01"
                                << "Janvier 5"
                                << "Jan";
        QTest::newRow("year 999") << QDate(999, 8, 15) << "15/08/999"
                                  << "0999-08-15"
                                  << "Août 999"
                                  << "Aoû";
        QTest::newRow("six-digit year") << QDate(123456, 12, 31) << "31/12/123456"
                                        << "123456-12-31"
                                        << "Décembre 123456"
                                        << "Déc";
    }
    void dateTexts() {
        QFETCH(QDate, date);
        QFETCH(QString, display);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, shortName);
        QCOMPARE(formatDate(date), display);
        QCOMPARE(dateKey(date), key);
        QCOMPARE(monthLabel(date), label);
        QCOMPARE(shortMonth(date), shortName);
        // A date and time gives the same texts as its calendar day.
        const QDateTime lateEvening(date, QTime(23, 59, 59), Qt::LocalTime);
        // 23:59:59 in New York is already the next day in UTC, so a conversion to UTC before
        // taking the date would fail here.
        QCOMPARE(formatDate(lateEvening), display);
        QCOMPARE(dateKey(lateEvening), key);
        QCOMPARE(monthLabel(lateEvening), label);
        QCOMPARE(shortMonth(lateEvening), shortName);
    }

    void monthNames_data() {
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("shortName");
        const char* full[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                              "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};
        // June and July keep four letters because "Jui" would stand for both.
        const char* shortNames[] = {"Jan",  "Fév", "Mar", "Avr", "Mai", "Juin",
                                    "Juil", "Aoû", "Sep", "Oct", "Nov", "Déc"};
        for (int m = 1; m <= 12; ++m)
            QTest::addRow("%d", m)
                << m << QString::fromUtf8(full[m - 1]) << QString::fromUtf8(shortNames[m - 1]);
    }
    void monthNames() {
        QFETCH(int, month);
        QFETCH(QString, full);
        QFETCH(QString, shortName);
        const QDate date(2030, month, 1);
        QCOMPARE(monthLabel(date), full + " 2030");
        QCOMPARE(shortMonth(date), shortName);
        // The size counts UTF-16 units, not bytes: "Fév" is 3 here although its UTF-8 form takes 4
        // bytes.
        QCOMPARE(shortName.size(), (month == 6 || month == 7) ? 4 : 3);
    }

    void dateKeyOfServerDatesUsesTheirCalendarDay_data() {
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("display");
        // In New York 01:30 UTC on 1 April is still 31 March: the UTC day must win.
        QTest::newRow("UTC after local midnight") << "2026-04-01T01:30:00Z"
                                                  << "2026-04-01"
                                                  << "01/04/2026";
        QTest::newRow("31 March 23:30 UTC") << "2026-03-31T23:30:00Z"
                                            << "2026-03-31"
                                            << "31/03/2026";
        // 00:30 at +01:00 is 23:30 UTC the day before, so the key is the UTC day and not the day
        // written in the text.
        QTest::newRow("offset") << "2026-01-01T00:30:00+01:00"
                                << "2025-12-31"
                                << "31/12/2025";
        // Without a zone the time is local and keeps its own day; in UTC it would already be 1
        // April.
        QTest::newRow("local late evening") << "2026-03-31T23:59"
                                            << "2026-03-31"
                                            << "31/03/2026";
        QTest::newRow("year 5") << "0005-01-01"
                                << "0005-01-01"
                                << "01/01/5";
    }
    void dateKeyOfServerDatesUsesTheirCalendarDay() {
        QFETCH(QString, serverText);
        QFETCH(QString, key);
        QFETCH(QString, display);
        const std::optional<QDateTime> date = parseIsoDateTime(serverText);
        QVERIFY(date);
        QCOMPARE(dateKey(*date), key);
        QCOMPARE(formatDate(*date), display);
    }

    void parseAmount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<Money>("expected");
        QTest::newRow("comma with spaces") << "  12,5 " << true << 12.5_eur;
        QTest::newRow("point") << "12.50" << true << 12.5_eur;
        QTest::newRow("negative") << "-3" << true << -3_eur;
        QTest::newRow("comma first") << ",5" << true << 0.5_eur;
        QTest::newRow("negative comma first") << "-,5" << true << -0.5_eur;
        QTest::newRow("trailing comma") << "12," << true << 12_eur;
        // A point is never taken as a thousands separator, so "1.000" is one euro and not a
        // thousand.
        QTest::newRow("thousands point is the decimal point") << "1.000" << true << 1_eur;
        QTest::newRow("exponent") << "1,5e3" << true << 1500_eur;
        QTest::newRow("tabs and newlines") << "\t7\n" << true << 7_eur;
        QTest::newRow("cents") << "0,29" << true << 0.29_eur;
        QTest::newRow("half a cent rounds up") << "2,675" << true << 2.68_eur;
        QTest::newRow("half a cent, negative") << "-1,005" << true << -1.01_eur;
        QTest::newRow("below half a cent is zero") << "0,004" << true << Money();
        QTest::newRow("one billion") << "1000000000" << true << kMaxAmount;
        QTest::newRow("beyond one billion") << "1000000000,01" << false << Money();
        QTest::newRow("Infinity") << "Infinity" << false << Money();
        QTest::newRow("NaN") << " NaN " << false << Money();
        QTest::newRow("1e400") << "1e400" << false << Money();
        QTest::newRow("two commas") << "12,5,0" << false << Money();
        // Text without a digit is refused rather than read as zero, so the caller can tell a
        // missing amount from 0,00 €.
        QTest::newRow("empty") << "" << false << Money();
        QTest::newRow("blank") << "   " << false << Money();
        QTest::newRow("comma alone") << "," << false << Money();
        // Spaces are dropped at the ends only; one between digits makes the whole text refused.
        QTest::newRow("space inside") << "1 000" << false << Money();
        QTest::newRow("euro sign") << "12 €" << false << Money();
        QTest::newRow("letters") << "douze" << false << Money();
    }
    void parseAmount() {
        QFETCH(QString, text);
        QFETCH(bool, hasValue);
        QFETCH(Money, expected);
        const std::optional<Money> value = mivelo::parseAmount(text);
        QCOMPARE(value.has_value(), hasValue);
        if (hasValue) QCOMPARE(*value, expected);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
