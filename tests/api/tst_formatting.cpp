/*
 * Checks the texts that the formatting functions give for money, dates and month names, and the
 * numbers that amount parsing reads from typed text. In most tests a slot ending in _data fills a
 * table, and its namesake runs once per row, fetching the columns by name. The process time zone
 * is set to New York before any row is built, and the date tests rely on it to tell a local day
 * from a UTC day.
 */
#include "app/api/formatting.h"
#include "app/api/value_rules.h"

#include <QTest>
#include <cmath>
#include <ctime>
#include <limits>

using namespace mivelo;

// Qt Test finds the private slots through the meta-object and runs initTestCase before the others,
// so the time zone is in place for each date below.
class TestFormatting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // tzset makes the C library reread TZ, so both calls must come before the first use of
        // local time.
        qputenv("TZ", "America/New_York");
        tzset();
        // New York is at UTC-4 on this day. With a zero offset, local and UTC days would coincide
        // and the day-boundary rows could pass for the wrong reason.
        QVERIFY(QDateTime(QDate(2026, 3, 31), QTime(12, 0), Qt::LocalTime).offsetFromUtc() != 0);
    }

    void money_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0,00 €";
        QTest::newRow("negative zero is zero") << -0.0 << "0,00 €";
        QTest::newRow("twelve and a half") << 12.5 << "12,50 €";
        QTest::newRow("minus twelve and a half") << -12.5 << "-12,50 €";
        QTest::newRow("one million, no separator") << 1000000.0 << "1000000,00 €";
        // 0.005 is held as 0.005000000000000000104…: above the half.
        QTest::newRow("0.005 rounds up") << 0.005 << "0,01 €";
        // 2.675 is held as 2.67499999999999982236…: below the half.
        QTest::newRow("2.675 rounds down") << 2.675 << "2,67 €";
        // 1.005 is held just below the half, as 1.00499999999999989…, so it goes down to 1,00.
        QTest::newRow("1.005 rounds down") << 1.005 << "1,00 €";
        // Exact halves round away from zero (a round-half-even writer would give 0,12 and 0,62).
        QTest::newRow("0.125 exact half") << 0.125 << "0,13 €";
        QTest::newRow("0.625 exact half") << 0.625 << "0,63 €";
        QTest::newRow("0.375 exact half") << 0.375 << "0,38 €";
        QTest::newRow("-0.125 exact half") << -0.125 << "-0,13 €";
        QTest::newRow("large exact half") << 123456789.125 << "123456789,13 €";
        // The sign comes from the value, not from the rounded digits: only a true negative zero,
        // as in the row above, loses its minus.
        QTest::newRow("-0.001 keeps its minus") << -0.001 << "-0,00 €";
        QTest::newRow("-0.004 keeps its minus") << -0.004 << "-0,00 €";
        QTest::newRow("-0.005 rounds away") << -0.005 << "-0,01 €";
        QTest::newRow("carry into units") << 9.999 << "10,00 €";
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0,30 €";
        // Above 2^53 doubles are 2 apart, so this is the next one held exactly; all sixteen digits
        // must show.
        QTest::newRow("2^53 + 2") << 9007199254740994.0 << "9007199254740994,00 €";
        QTest::newRow("1e21 in full") << 1e21 << "1000000000000000000000,00 €";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN €";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity €";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-Infinity €";
    }
    void money() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        const QString text = formatMoney(value);
        QCOMPARE(text, expected);
        // Both entry points must give the same text for each row.
        QCOMPARE(moneyStatic(value), text);
        // An ordinary space and the euro sign, never a no-break space.
        QVERIFY(text.endsWith(QString(QChar(0x20)) + QChar(0x20AC)));
    }

    void moneyOfHugeValuesHasEveryDigit() {
        const QString text = formatMoney(-std::numeric_limits<double>::max());
        QVERIFY(text.startsWith("-17976931348623157"));
        QVERIFY(text.endsWith(",00 €"));
        // One minus, 309 integer digits, three characters for ",00" and two for the space and euro
        // sign: 315 in all.
        QCOMPARE(text.size(), 1 + 309 + 3 + 2);
    }

    void dateTexts_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("7 March 2026") << QDate(2026, 3, 7) << "07/03/2026" << "2026-03-07" << "Mars 2026" << "Mar";
        // The year is padded to four digits in the key only; the display text and the label show
        // it bare.
        QTest::newRow("year 5") << QDate(5, 1, 1) << "01/01/5" << "0005-01-01" << "Janvier 5" << "Jan";
        QTest::newRow("year 999") << QDate(999, 8, 15) << "15/08/999" << "0999-08-15" << "Août 999" << "Aoû";
        QTest::newRow("six-digit year") << QDate(123456, 12, 31) << "31/12/123456" << "123456-12-31"
                                        << "Décembre 123456" << "Déc";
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
        // 23:59:59 in New York is already the next day in UTC, so a conversion to UTC on the way
        // would shift the day: 7 March would become 8 March.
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
        const char* shortNames[] = {"Jan", "Fév", "Mar", "Avr", "Mai", "Juin",
                                    "Juil", "Aoû", "Sep", "Oct", "Nov", "Déc"};
        // Months count from 1 and the arrays from 0, hence m - 1 in the row, which is named after
        // its month number.
        for (int m = 1; m <= 12; ++m)
            QTest::addRow("%d", m) << m << QString::fromUtf8(full[m - 1]) << QString::fromUtf8(shortNames[m - 1]);
    }
    void monthNames() {
        QFETCH(int, month);
        QFETCH(QString, full);
        QFETCH(QString, shortName);
        const QDate date(2030, month, 1);
        QCOMPARE(monthLabel(date), full + " 2030");
        QCOMPARE(shortMonth(date), shortName);
        // Juin and Juil take four letters, since both would shorten to the same "Jui".
        QCOMPARE(shortName.size(), (month == 6 || month == 7) ? 4 : 3);
    }

    void dateKeyOfServerDatesUsesTheirCalendarDay_data() {
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("display");
        // In New York 01:30 UTC on 1 April is still 31 March: the UTC day must win.
        QTest::newRow("UTC after local midnight") << "2026-04-01T01:30:00Z" << "2026-04-01" << "01/04/2026";
        QTest::newRow("31 March 23:30 UTC") << "2026-03-31T23:30:00Z" << "2026-03-31" << "31/03/2026";
        // 00:30 at +01:00 is 23:30 UTC the day before, so the expected day is 31 December 2025,
        // not the day written in the text.
        QTest::newRow("offset") << "2026-01-01T00:30:00+01:00" << "2025-12-31" << "31/12/2025";
        // Without a zone the text keeps its own day; taken as New York time and moved to UTC, it
        // would fall on 1 April.
        QTest::newRow("local late evening") << "2026-03-31T23:59" << "2026-03-31" << "31/03/2026";
        QTest::newRow("year 5") << "0005-01-01" << "0005-01-01" << "01/01/5";
    }
    void dateKeyOfServerDatesUsesTheirCalendarDay() {
        QFETCH(QString, serverText);
        QFETCH(QString, key);
        QFETCH(QString, display);
        const std::optional<QDateTime> date = parseIsoDateTime(serverText);
        // A failed QVERIFY leaves the function, so the dereferences below only run on a parsed
        // date.
        QVERIFY(date);
        QCOMPARE(dateKey(*date), key);
        QCOMPARE(formatDate(*date), display);
    }

    void parseAmount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<double>("expected");
        QTest::newRow("comma with spaces") << "  12,5 " << true << 12.5;
        QTest::newRow("point") << "12.50" << true << 12.5;
        QTest::newRow("negative") << "-3" << true << -3.0;
        QTest::newRow("comma first") << ",5" << true << 0.5;
        QTest::newRow("negative comma first") << "-,5" << true << -0.5;
        QTest::newRow("trailing comma") << "12," << true << 12.0;
        // A point is never a thousands separator: "1.000" is one, not one thousand.
        QTest::newRow("thousands point is the decimal point") << "1.000" << true << 1.0;
        QTest::newRow("exponent") << "1,5e3" << true << 1500.0;
        QTest::newRow("tabs and newlines") << "\t7\n" << true << 7.0;
        QTest::newRow("Infinity") << "Infinity" << true << std::numeric_limits<double>::infinity();
        // In the rows without a value, the 0.0 only fills the column and is not compared.
        QTest::newRow("two commas") << "12,5,0" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << "   " << false << 0.0;
        QTest::newRow("comma alone") << "," << false << 0.0;
        // Blanks are dropped at the ends only; one between digits makes the text invalid.
        QTest::newRow("space inside") << "1 000" << false << 0.0;
        QTest::newRow("euro sign") << "12 €" << false << 0.0;
        QTest::newRow("letters") << "douze" << false << 0.0;
    }
    void parseAmount() {
        QFETCH(QString, text);
        QFETCH(bool, hasValue);
        QFETCH(double, expected);
        // The qualifier is needed because this slot has the same name and would hide the free
        // function inside the class.
        const std::optional<double> value = mivelo::parseAmount(text);
        QCOMPARE(value.has_value(), hasValue);
        if (hasValue) QCOMPARE(*value, expected);
    }

    void parseAmountNaN() {
        const auto value = mivelo::parseAmount(" NaN ");
        // NaN is not equal to itself under ==, so isnan checks it, and only once a value is known
        // to be there.
        QVERIFY(value && std::isnan(*value));
    }
};

// Runs the tests with a core application and no GUI. The .moc include that follows is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
