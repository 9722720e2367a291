// SPDX-License-Identifier: GPL-3.0-or-later
// Date rules of recurring items on a fixed "now": next run when saving, end date, instalments,
// the card's remaining amount and label, and the occurrences and forecast of a month.
#include "app/api/recurrence_rules.h"
#include "app/budget/month_figures.h"
#include "tests/support/money_text.h"

#include <QTest>
#include <ctime>

using namespace mivelo;

namespace {

// Pins the date and money rules of recurring items with tables of worked cases. Qt Test calls a
// slot ending in _data first to fill the table, then runs the slot of the same name once for each
// row. at() and item() build the inputs, and the rules are given their dates as arguments, so the
// results do not depend on the day the test is run. The same monthly, weekly and yearly stepping
// is looked at from several sides: one step, a count of runs, the card's label and amount, and a
// month's forecast. A change to one rule can therefore fail rows in several tables.
QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// The defaults describe an active expense of 10 €, so in the forecast table a row's expected
// amount is its occurrences times 10 € unless the row switches the item off or makes it an income.
// The title is the same for each item because no check here reads it.
RecurringTransaction item(const QString& frequency, int dayOfMonth, const QDateTime& nextRun,
                          std::optional<QDateTime> endDate, Money amount = 10_eur,
                          bool isActive = true, bool isIncome = false) {
    RecurringTransaction r;
    r.title = "Abonnement";
    r.frequency = frequency;
    r.dayOfMonth = dayOfMonth;
    r.nextRun = nextRun;
    r.endDate = std::move(endDate);
    r.amount = amount;
    r.isActive = isActive;
    r.isIncome = isIncome;
    return r;
}

using OptionalDate = std::optional<QDateTime>;

}  // namespace

class TestRecurrenceRules : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tables are built. at() makes local times, so the zone has to be fixed
    // first: in Paris the clocks go forward on 30 March 2025, which the clock change rows count
    // on. tzset() makes the C library read the new TZ value.
    void initTestCase() {
        qputenv("TZ", "Europe/Paris");
        tzset();
    }

    // The values streamed into a row must follow the order and the types of the columns, since
    // QFETCH later reads them back by name and type. The day column matters to the monthly rows
    // only; weekly and yearly rows all carry 1.
    void nextFromToday_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QDate>("firstRun");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("expected");
        const QDateTime june10 = at(2025, 6, 10, 14, 30);
        // A weekly first run is compared as midnight of its day, so 10 June at 00:00 is already
        // past at 14:30. The expected date is then the day after now, not the first run plus seven
        // days: 9 June and 10 June both give 11 June.
        QTest::newRow("weekly today counts as past")
            << "weekly" << QDate(2025, 6, 10) << 1 << june10 << QDate(2025, 6, 11);
        QTest::newRow("weekly yesterday")
            << "weekly" << QDate(2025, 6, 9) << 1 << june10 << QDate(2025, 6, 11);
        QTest::newRow("weekly tomorrow stays")
            << "weekly" << QDate(2025, 6, 11) << 1 << june10 << QDate(2025, 6, 11);
        // The comparison is strict: a first run at exactly the same instant as now is not past and
        // is kept.
        QTest::newRow("weekly today at the stroke of midnight stays")
            << "weekly" << QDate(2025, 6, 10) << 1 << at(2025, 6, 10, 0, 0) << QDate(2025, 6, 10);
        QTest::newRow("yearly today moves a year")
            << "yearly" << QDate(2025, 6, 10) << 1 << june10 << QDate(2026, 6, 10);
        // Once a yearly first run is past, its day and month are taken into the year after now's,
        // however old it is: 2021 gives 2026 here, not 2022.
        QTest::newRow("yearly long past takes next year")
            << "yearly" << QDate(2021, 3, 4) << 1 << june10 << QDate(2026, 3, 4);
        // 2026 has no 29 February and this rule goes forward to 1 March, whereas followingRun
        // below goes back to 28 February. The two must not be merged without changing one of the
        // tables.
        QTest::newRow("yearly 29 February rolls to 1 March")
            << "yearly" << QDate(2024, 2, 29) << 1 << june10 << QDate(2026, 3, 1);
        // Now is 5 January 2027, with the end of February still ahead, yet the result is in 2028:
        // a past first run goes to the year after now's without trying now's own year.
        QTest::newRow("yearly 29 February into a leap year")
            << "yearly" << QDate(2020, 2, 29) << 1 << at(2027, 1, 5, 9) << QDate(2028, 2, 29);
        QTest::newRow("yearly future stays")
            << "yearly" << QDate(2025, 7, 1) << 1 << june10 << QDate(2025, 7, 1);
        // Monthly items compare days, not times: the 10th is kept at 14:30 on the 10th, where a
        // weekly item would already have moved on.
        QTest::newRow("monthly day equal to today stays")
            << "monthly" << QDate(2025, 6, 10) << 10 << june10 << QDate(2025, 6, 10);
        QTest::newRow("monthly day before today moves a month")
            << "monthly" << QDate(2025, 6, 10) << 9 << june10 << QDate(2025, 7, 9);
        // The stored day is put in the month of the first run, giving 5 December 2024, which is
        // past, so one month is added. 5 January 2025 is expected even though it is also before
        // now.
        QTest::newRow("monthly December to January")
            << "monthly" << QDate(2024, 12, 30) << 5 << june10 << QDate(2025, 1, 5);
        // Only the month of the first run counts, not its day: a first run on 20 June with day 5
        // gives 5 June, which is earlier than the first run itself.
        QTest::newRow("monthly may fall before the first run")
            << "monthly" << QDate(2025, 6, 20) << 5 << at(2025, 6, 5, 8) << QDate(2025, 6, 5);
        QTest::newRow("monthly before the first run but past")
            << "monthly" << QDate(2025, 6, 20) << 5 << june10 << QDate(2025, 7, 5);
        // 31 January is past, so the run moves to February and is clamped to the 28th. There is no
        // loop up to now, which would have given 30 June.
        QTest::newRow("monthly adds one month only")
            << "monthly" << QDate(2025, 1, 15) << 31 << june10 << QDate(2025, 2, 28);
        QTest::newRow("monthly day 31 in April")
            << "monthly" << QDate(2025, 4, 2) << 31 << at(2025, 4, 1, 9) << QDate(2025, 4, 30);
        QTest::newRow("monthly day 31 in a leap February")
            << "monthly" << QDate(2024, 2, 1) << 31 << at(2024, 1, 20) << QDate(2024, 2, 29);
        // The day is clamped again after the move: 31 May is past, and day 31 becomes 30 June.
        QTest::newRow("monthly day 31 moved into June")
            << "monthly" << QDate(2025, 5, 1) << 31 << june10 << QDate(2025, 6, 30);
        // Each rule has its own fallback for an unknown code: monthly here, weeks in
        // remainingInstallments, and no occurrence at all in occurrencesInMonth.
        QTest::newRow("unknown code is monthly")
            << "daily" << QDate(2025, 6, 10) << 9 << june10 << QDate(2025, 7, 9);
    }
    // The mivelo:: prefix is needed because the slot has the same name as the function it tests;
    // without it the name would resolve to the slot. The same goes for normalizedEndDate and
    // followingRun.
    void nextFromToday() {
        QFETCH(QString, frequency);
        QFETCH(QDate, firstRun);
        QFETCH(int, day);
        QFETCH(QDateTime, now);
        QFETCH(QDate, expected);
        QCOMPARE(mivelo::nextFromToday(frequency, firstRun, day, now), expected);
    }

    // An end date before the first run is raised to the first run, so an item keeps at least one
    // run; an equal or later end date comes back unchanged.
    void normalizedEndDate() {
        const QDate first(2025, 6, 10);
        QCOMPARE(mivelo::normalizedEndDate(QDate(2025, 6, 9), first), first);
        QCOMPARE(mivelo::normalizedEndDate(first, first), first);
        QCOMPARE(mivelo::normalizedEndDate(QDate(2025, 6, 11), first), QDate(2025, 6, 11));
    }

    // Counts the runs from start to end with both days included. The start is itself a run,
    // whatever the stored day, so a valid period gives at least 1.
    void installments_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<int>("expected");
        // Weekly counts are whole weeks between the two days, plus one for the start: 6 days give
        // 0 + 1 = 1, and 7 days in the next row give 1 + 1 = 2.
        QTest::newRow("weekly six days")
            << "weekly" << 1 << QDate(2025, 3, 1) << QDate(2025, 3, 7) << 1;
        QTest::newRow("weekly seven days")
            << "weekly" << 1 << QDate(2025, 3, 1) << QDate(2025, 3, 8) << 2;
        // 1 January to 31 December is 364 days, exactly 52 weeks, so the last day is a run too: 52
        // + 1 = 53.
        QTest::newRow("weekly a whole year")
            << "weekly" << 1 << QDate(2025, 1, 1) << QDate(2025, 12, 31) << 53;
        QTest::newRow("weekly across the spring clock change")
            << "weekly" << 23 << QDate(2025, 3, 23) << QDate(2025, 3, 30) << 2;
        // The next month's run (28 February) comes after the end.
        QTest::newRow("monthly, the end before the next run")
            << "monthly" << 31 << QDate(2025, 1, 31) << QDate(2025, 2, 1) << 1;
        // The runs are 15 November, 15 December and 15 January; 15 February comes after the end on
        // the 1st.
        QTest::newRow("monthly across a year")
            << "monthly" << 15 << QDate(2025, 11, 15) << QDate(2026, 2, 1) << 3;
        // The start is off the stored day and still counts: 15 November, then 1 December, 1
        // January and 1 February make 4.
        QTest::newRow("monthly, a run on the end day")
            << "monthly" << 1 << QDate(2025, 11, 15) << QDate(2026, 2, 1) << 4;
        // Day 40 acts as the last day of the month, so the second run is 28 February, the end day
        // itself.
        QTest::newRow("monthly, day out of range clamped")
            << "monthly" << 40 << QDate(2025, 1, 31) << QDate(2025, 2, 28) << 2;
        QTest::newRow("yearly, the end before its day")
            << "yearly" << 1 << QDate(2025, 12, 1) << QDate(2026, 1, 31) << 1;
        QTest::newRow("yearly, its day in the end's year")
            << "yearly" << 1 << QDate(2025, 12, 1) << QDate(2026, 12, 1) << 2;
        QTest::newRow("same day") << "monthly" << 5 << QDate(2025, 5, 5) << QDate(2025, 5, 5) << 1;
        QTest::newRow("same day weekly")
            << "weekly" << 5 << QDate(2025, 5, 5) << QDate(2025, 5, 5) << 1;
        QTest::newRow("same day yearly")
            << "yearly" << 5 << QDate(2025, 5, 5) << QDate(2025, 5, 5) << 1;
        // With the start after the end nothing is left, even by a single day; the count is 0 and
        // never negative.
        QTest::newRow("start after end monthly")
            << "monthly" << 6 << QDate(2025, 5, 6) << QDate(2025, 5, 5) << 0;
        QTest::newRow("start after end yearly")
            << "yearly" << 1 << QDate(2026, 1, 1) << QDate(2025, 12, 31) << 0;
        QTest::newRow("start after end weekly")
            << "weekly" << 6 << QDate(2025, 5, 6) << QDate(2025, 5, 5) << 0;
        // 14 days counted as weeks: 14 / 7 + 1 = 3. Counted as months this would be 1.
        QTest::newRow("unknown code counts weeks")
            << "daily" << 1 << QDate(2025, 3, 1) << QDate(2025, 3, 15) << 3;
    }
    void installments() {
        QFETCH(QString, frequency);
        QFETCH(int, day);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(int, expected);
        QCOMPARE(remainingInstallments(frequency, day, start, end), expected);
    }

    // One step of each rule, as the server steps: the day clamped to the month's end, and a yearly
    // 29 February back on the 29th in a leap year.
    void followingRun_data() {
        // The day column is the stored day of the item, which can differ from the day of the run
        // after a short month; the rows below check which of the two decides.
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("run");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("monthly day 31 into April")
            << "monthly" << 31 << QDate(2025, 3, 31) << QDate(2025, 4, 30);
        // The step starts from the stored day, not from the clamped run: 30 April goes to 31 May.
        // Stepping from the run's own day would leave the item on the 30th for good.
        QTest::newRow("monthly day 31 back from April")
            << "monthly" << 31 << QDate(2025, 4, 30) << QDate(2025, 5, 31);
        QTest::newRow("monthly day 30 into a leap February")
            << "monthly" << 30 << QDate(2024, 1, 30) << QDate(2024, 2, 29);
        QTest::newRow("monthly December to January")
            << "monthly" << 20 << QDate(2025, 12, 20) << QDate(2026, 1, 20);
        QTest::newRow("weekly across a month end")
            << "weekly" << 1 << QDate(2025, 1, 29) << QDate(2025, 2, 5);
        QTest::newRow("yearly 29 February into a common year")
            << "yearly" << 29 << QDate(2024, 2, 29) << QDate(2025, 2, 28);
        // 28 February 2027 with stored day 29 was a clamped run, so the leap year 2028 gets its
        // 29th back.
        QTest::newRow("yearly 28 February back on the 29th")
            << "yearly" << 29 << QDate(2027, 2, 28) << QDate(2028, 2, 29);
        // Stored day 1 does not pull a yearly run to the 1st: the run's own day is kept and only
        // clamped, from 29 to 28 February.
        QTest::newRow("yearly off its day keeps the run's day")
            << "yearly" << 1 << QDate(2024, 2, 29) << QDate(2025, 2, 28);
        // Stored day 29 must not move a run that is already on 1 March; it only brings back a run
        // clamped to 28 February.
        QTest::newRow("yearly 1 March stays on the 1st")
            << "yearly" << 29 << QDate(2025, 3, 1) << QDate(2026, 3, 1);
    }
    void followingRun() {
        QFETCH(QString, frequency);
        QFETCH(int, day);
        QFETCH(QDate, run);
        QFETCH(QDate, expected);
        QCOMPARE(mivelo::followingRun(frequency, day, run), expected);
    }

    // The label and the amount are checked on the same item because both come from the same count
    // of runs left. OptionalDate is spelled out in each row since the streamed type must be
    // exactly that of the column.
    void remainingOnCard_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QDateTime>("nextRun");
        QTest::addColumn<OptionalDate>("endDate");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Money>("amount");
        // Without an end date there is no last run to count to, so the amount is zero and the
        // label says so instead of giving a number.
        QTest::newRow("no end date")
            << "monthly" << at(2025, 3, 1) << OptionalDate() << "Sans date de fin" << Money();
        QTest::newRow("finished") << "monthly" << at(2025, 3, 2) << OptionalDate(at(2025, 3, 1))
                                  << "Terminé" << Money();
        QTest::newRow("one month") << "monthly" << at(2025, 3, 1) << OptionalDate(at(2025, 3, 31))
                                   << "1 mois restant" << 12.5_eur;
        // The items of this table have stored day 1, so the runs are 31 March, 1 April and 1 May:
        // 3 × 12.50 € = 37.50 €, although the period is only a month long.
        QTest::newRow("three months")
            << "monthly" << at(2025, 3, 31) << OptionalDate(at(2025, 5, 1)) << "3 mois restants"
            << 37.5_eur;
        // Monthly items are counted in "mois", weekly and yearly ones in "échéances", each with
        // its own singular.
        QTest::newRow("one instalment, weekly")
            << "weekly" << at(2025, 3, 1) << OptionalDate(at(2025, 3, 7)) << "1 échéance restante"
            << 12.5_eur;
        QTest::newRow("four instalments, weekly")
            << "weekly" << at(2025, 3, 1) << OptionalDate(at(2025, 3, 22))
            << "4 échéances restantes" << 50_eur;
        QTest::newRow("two instalments, yearly")
            << "yearly" << at(2025, 12, 1) << OptionalDate(at(2026, 12, 1))
            << "2 échéances restantes" << 25_eur;
        // Both reduced to their day: a late next run on the end day is still due.
        QTest::newRow("next run late on the end day")
            << "monthly" << at(2025, 3, 1, 23, 0) << OptionalDate(at(2025, 3, 1))
            << "1 mois restant" << 12.5_eur;
    }
    void remainingOnCard() {
        QFETCH(QString, frequency);
        QFETCH(QDateTime, nextRun);
        QFETCH(OptionalDate, endDate);
        QFETCH(QString, label);
        QFETCH(Money, amount);
        const auto r = item(frequency, 1, nextRun, endDate, 12.5_eur);
        QCOMPARE(remainingLabel(r), label);
        QCOMPARE(remainingAmount(r), amount);
    }

    // What is left is what the server will book: the next run, then each run after it (the day
    // clamped to the month's end, a week, a year), up to and including the end date. The end date
    // often falls before the item's day in its month.
    void remainingIsWhatTheServerBooks_data() {
        // Rows come mostly in pairs, with the end just before a run and then on it, since an end
        // date counted wrongly by one day would book one run too many or too few.
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("next");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<int>("count");
        QTest::newRow("day 15 ending on the 10th")
            << "monthly" << 15 << QDate(2027, 1, 15) << QDate(2027, 6, 10) << 5;
        QTest::newRow("day 15 ending on a run")
            << "monthly" << 15 << QDate(2027, 1, 15) << QDate(2027, 6, 15) << 6;
        // The runs are 31 January, 28 February, 31 March and 30 April; the next, 31 May, is one
        // day after the end.
        QTest::newRow("day 31 ending on the 30th")
            << "monthly" << 31 << QDate(2025, 1, 31) << QDate(2025, 5, 30) << 4;
        QTest::newRow("day 31 ending on 30 April, its run")
            << "monthly" << 31 << QDate(2025, 1, 31) << QDate(2025, 4, 30) << 4;
        QTest::newRow("day 31 into a common February")
            << "monthly" << 31 << QDate(2025, 1, 31) << QDate(2025, 2, 28) << 2;
        QTest::newRow("day 29 on 28 February of a common year")
            << "monthly" << 29 << QDate(2025, 1, 29) << QDate(2025, 2, 28) << 2;
        // After 28 February the run goes back to 29 March, past the end on the 28th, so 2.
        // Stepping from the clamped day would give 28 March and a wrong 3.
        QTest::newRow("day 29 ending the 28th after a common February")
            << "monthly" << 29 << QDate(2025, 1, 29) << QDate(2025, 3, 28) << 2;
        QTest::newRow("day 29 ending on 28 February of a leap year")
            << "monthly" << 29 << QDate(2024, 1, 29) << QDate(2024, 2, 28) << 1;
        QTest::newRow("day 29 ending on 29 February")
            << "monthly" << 29 << QDate(2024, 1, 29) << QDate(2024, 2, 29) << 2;
        // The next run is already clamped, and the one after it is 31 March, not 29 March, so only
        // one is left by the 30th.
        QTest::newRow("day 31, next run on 29 February")
            << "monthly" << 31 << QDate(2024, 2, 29) << QDate(2024, 3, 30) << 1;
        QTest::newRow("December into January")
            << "monthly" << 20 << QDate(2025, 12, 20) << QDate(2026, 1, 19) << 1;
        QTest::newRow("end before the next run")
            << "monthly" << 15 << QDate(2027, 1, 15) << QDate(2027, 1, 14) << 0;
        QTest::newRow("weekly across a month end")
            << "weekly" << 1 << QDate(2025, 1, 29) << QDate(2025, 2, 4) << 1;
        QTest::newRow("weekly across a month end, on a run")
            << "weekly" << 1 << QDate(2025, 1, 29) << QDate(2025, 2, 5) << 2;
        QTest::newRow("weekly across 29 February")
            << "weekly" << 1 << QDate(2024, 2, 26) << QDate(2024, 3, 4) << 2;
        QTest::newRow("yearly ending before its day")
            << "yearly" << 10 << QDate(2025, 6, 10) << QDate(2027, 6, 9) << 2;
        QTest::newRow("yearly ending on its day")
            << "yearly" << 10 << QDate(2025, 6, 10) << QDate(2027, 6, 10) << 3;
        // One run in each of 2024, 2025, 2026 and 2027, the last three on 28 February; the end
        // falls on the fourth.
        QTest::newRow("yearly 29 February through common years")
            << "yearly" << 29 << QDate(2024, 2, 29) << QDate(2027, 2, 28) << 4;
        // The 2028 run is on the 29th again, one day after the end, so the count stays at 4.
        QTest::newRow("yearly 29 February ending on the 28th of a leap year")
            << "yearly" << 29 << QDate(2024, 2, 29) << QDate(2028, 2, 28) << 4;
        QTest::newRow("yearly 29 February back on the 29th")
            << "yearly" << 29 << QDate(2025, 2, 28) << QDate(2028, 2, 29) << 4;
    }
    // Times are set to midnight here, as only the days matter to the count.
    void remainingIsWhatTheServerBooks() {
        QFETCH(QString, frequency);
        QFETCH(int, day);
        QFETCH(QDate, next);
        QFETCH(QDate, end);
        QFETCH(int, count);
        const auto r = item(frequency, day, QDateTime(next, QTime(0, 0)),
                            QDateTime(end, QTime(0, 0)), 250_eur);
        QCOMPARE(remainingAmount(r), 250_eur * count);
        // French takes the plural above 1 only. "mois" never changes, so the s goes on "restant"
        // alone, while "échéance" also puts its adjective in the feminine. For a count of 0 this
        // label is built but not used: "Terminé" is expected.
        const QString s = count > 1 ? "s" : "";
        const QString label = frequency == u"monthly"
                                  ? QString::number(count) + " mois restant" + s
                                  : QString::number(count) + " échéance" + s + " restante" + s;
        QCOMPARE(remainingLabel(r), count == 0 ? QString("Terminé") : label);
    }

    // Occurrences of one item in a month, and what it adds to that month's forecast.
    void occurrencesAndForecast_data() {
        // Occurrences and forecast are separate columns because they can differ: suspended and
        // income items have occurrences but add nothing to the forecast.
        QTest::addColumn<RecurringTransaction>("item");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("occurrences");
        QTest::addColumn<Money>("forecast");
        // Day 31 is clamped to 30 April, which is also the end date; the end day is included, so
        // the run counts. The next row ends one day earlier and loses it.
        const auto day31 = item("monthly", 31, at(2024, 1, 31), OptionalDate(at(2025, 4, 30)));
        QTest::newRow("day 31 falls on 30 April") << day31 << QDate(2025, 4, 1) << 1 << 10_eur;
        QTest::newRow("day 31, end the day before the 30th")
            << item("monthly", 31, at(2024, 1, 31), OptionalDate(at(2025, 4, 29)))
            << QDate(2025, 4, 1) << 0 << Money();
        QTest::newRow("day 31 falls on 29 February")
            << item("monthly", 31, at(2024, 1, 31), OptionalDate(at(2024, 2, 29)))
            << QDate(2024, 2, 1) << 1 << 10_eur;
        QTest::newRow("day 31, end on 28 February of a leap year")
            << item("monthly", 31, at(2024, 1, 31), OptionalDate(at(2024, 2, 28)))
            << QDate(2024, 2, 1) << 0 << Money();
        // The month is given by 10 February: any day in it stands for the whole month, even one
        // that is not the first.
        QTest::newRow("day 31 falls on 28 February")
            << item("monthly", 31, at(2025, 1, 31), OptionalDate(at(2025, 2, 28)))
            << QDate(2025, 2, 10) << 1 << 10_eur;
        // A monthly item falls on its stored day, here 10 March, which is before the next run on
        // the 15th and so is not counted. From April on the 10th counts.
        QTest::newRow("stored day before the next run is left out")
            << item("monthly", 10, at(2025, 3, 15), {}) << QDate(2025, 3, 1) << 0 << Money();
        QTest::newRow("stored day counts the month after")
            << item("monthly", 10, at(2025, 3, 15), {}) << QDate(2025, 4, 1) << 1 << 10_eur;
        QTest::newRow("monthly, next run after the month")
            << item("monthly", 1, at(2025, 5, 1), {}) << QDate(2025, 4, 1) << 0 << Money();
        QTest::newRow("monthly, ended before the month")
            << item("monthly", 1, at(2025, 1, 1), OptionalDate(at(2025, 3, 31)))
            << QDate(2025, 4, 1) << 0 << Money();
        // 3, 10, 17, 24 and 31 March: five runs, 5 × 10 € = 50 €.
        QTest::newRow("weekly five times from the 3rd")
            << item("weekly", 1, at(2025, 3, 3), {}) << QDate(2025, 3, 1) << 5 << 50_eur;
        QTest::newRow("weekly, end on an occurrence")
            << item("weekly", 1, at(2025, 3, 3), OptionalDate(at(2025, 3, 24))) << QDate(2025, 3, 1)
            << 4 << 40_eur;
        QTest::newRow("weekly, end the day before an occurrence")
            << item("weekly", 1, at(2025, 3, 3), OptionalDate(at(2025, 3, 23))) << QDate(2025, 3, 1)
            << 3 << 30_eur;
        QTest::newRow("weekly, the month after")
            << item("weekly", 1, at(2025, 3, 3), {}) << QDate(2025, 4, 1) << 4 << 40_eur;
        // The weeks are counted from the next run, not from the start of the month: 26 February
        // leads to 5, 12, 19 and 26 March.
        QTest::newRow("weekly, started in the month before")
            << item("weekly", 1, at(2025, 2, 26), {}) << QDate(2025, 3, 1) << 4 << 40_eur;
        // The next run is at 18:00 on the last day of the month; it counts because days are
        // compared, not times.
        QTest::newRow("weekly, first run on the last day")
            << item("weekly", 1, at(2025, 3, 31, 18), {}) << QDate(2025, 3, 1) << 1 << 10_eur;
        // The week from 29 March to 5 April has one hour less in Paris. Counting in days keeps the
        // runs on 5, 12, 19 and 26 April; dividing hours could lose a day.
        QTest::newRow("weekly, across the spring clock change")
            << item("weekly", 1, at(2025, 3, 29), {}) << QDate(2025, 4, 1) << 4 << 40_eur;
        QTest::newRow("yearly, a year too early")
            << item("yearly", 1, at(2026, 5, 10), {}) << QDate(2025, 5, 1) << 0 << Money();
        QTest::newRow("yearly, another month")
            << item("yearly", 1, at(2026, 5, 10), {}) << QDate(2026, 6, 1) << 0 << Money();
        QTest::newRow("yearly, its month")
            << item("yearly", 1, at(2026, 5, 10), {}) << QDate(2026, 5, 1) << 1 << 10_eur;
        QTest::newRow("yearly, a year later")
            << item("yearly", 1, at(2026, 5, 10), {}) << QDate(2027, 5, 31) << 1 << 10_eur;
        // In a common year the run stays in February, on the 28th, so February is the month that
        // counts it.
        QTest::newRow("yearly 29 February on the 28th")
            << item("yearly", 1, at(2024, 2, 29), {}) << QDate(2025, 2, 1) << 1 << 10_eur;
        QTest::newRow("yearly, ended before its day")
            << item("yearly", 1, at(2026, 5, 10), OptionalDate(at(2027, 5, 9))) << QDate(2027, 5, 1)
            << 0 << Money();
        QTest::newRow("unknown code")
            << item("daily", 1, at(2025, 3, 1), {}) << QDate(2025, 3, 1) << 0 << Money();
        // Suspending does not change the count, still five; it is the forecast that skips inactive
        // items, and income in the next row.
        QTest::newRow("suspended item") << item("weekly", 1, at(2025, 3, 3), {}, 10_eur, false)
                                        << QDate(2025, 3, 1) << 5 << Money();
        QTest::newRow("income item") << item("monthly", 5, at(2025, 3, 1), {}, 10_eur, true, true)
                                     << QDate(2025, 3, 1) << 1 << Money();
    }
    // The fetched item hides the item() helper inside this slot.
    void occurrencesAndForecast() {
        QFETCH(RecurringTransaction, item);
        QFETCH(QDate, month);
        QFETCH(int, occurrences);
        QFETCH(Money, forecast);
        QCOMPARE(occurrencesInMonth(item, month), occurrences);
        const std::vector<RecurringTransaction> list{item};
        QCOMPARE(recurringForecastForMonth(list, month), forecast);
        // Asks again with the last day of the month, which must give the same forecast: from 10
        // February 2025, 28 - 10 = 18 days later is the 28th.
        QCOMPARE(recurringForecastForMonth(list, month.addDays(month.daysInMonth() - month.day())),
                 forecast);
    }

    void forecastSumsEveryQualifyingItem() {
        // Five items, of which three count: 700 € + 5 × 12.50 € + 49.99 € = 812.49 €. The large
        // amounts on the suspended and income items make a missing filter show at once.
        const std::vector<RecurringTransaction> list{
            item("monthly", 5, at(2025, 1, 5), {}, 700_eur),               // once
            item("weekly", 1, at(2025, 3, 3), {}, 12.5_eur),               // five times
            item("yearly", 1, at(2024, 3, 20), {}, 49.99_eur),             // its month
            item("monthly", 5, at(2025, 1, 5), {}, 1000_eur, false),       // suspended
            item("monthly", 5, at(2025, 1, 5), {}, 2000_eur, true, true),  // income
        };
        QCOMPARE(recurringForecastForMonth(list, QDate(2025, 3, 14)),
                 700_eur + 12.5_eur * 5 + 49.99_eur);
        // An empty list gives a zero amount.
        QCOMPARE(recurringForecastForMonth({}, QDate(2025, 3, 14)), Money());
    }
};

// Runs on a core application without a display, which is enough as no widget is used. The class is
// declared in a .cpp, so its generated moc code is included after it.
QTEST_GUILESS_MAIN(TestRecurrenceRules)
#include "tst_recurrence_rules.moc"
