// SPDX-License-Identifier: GPL-3.0-or-later
// The budgets' figures over one small history: what a category spent in a month (refunds given
// back, transfers between own accounts left out), what rollover carries from month to month and
// where its run breaks, what the recurring debits still promise, the percent's edges, the order
// and totals of a month, and the warning after an expense.
#include "app/api/formatting.h"
#include "app/budget/budget_figures.h"
#include "tests/support/money_text.h"

#include <QTest>

using namespace mivelo;

// The tables below have a column of budget lists, which QVariant can hold once the type is
// declared. The name is written in full because the macro stands outside the namespaces.
Q_DECLARE_METATYPE(std::vector<mivelo::Budget>)

namespace {

// Times are local, as a month's edges are meant here: 23:59 on the 31st belongs to the month that
// ends. The default of noon keeps the other lines well away from midnight.
QDateTime at(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

Transaction line(const QString& category, Money amount, const QDateTime& date,
                 bool isIncome = false) {
    Transaction t;
    t.title = category + QStringLiteral(" ") + formatMoney(amount);
    t.category = category;
    // Amounts are passed as positive numbers and isIncome gives the direction, so a refund is an
    // income line in an expense category.
    t.amount = amount;
    t.isIncome = isIncome;
    t.transactionDate = date;
    return t;
}

// "2027-01" .. "2027-03", or .. "" for one that runs on.
Budget budget(const char* id, const QString& category, Money amount, bool rollover,
              const char* start, const char* end = "") {
    // A name outside this table serves as its own id. "alimentation" in lower case is therefore
    // another category than "Alimentation", whose id is "2".
    static const QHash<QString, QString> ids{
        {"Alimentation", "2"}, {"Loisirs", "4"}, {"Transfert bancaire", "9"}};
    Budget b;
    b.id = QString::fromLatin1(id);
    b.categoryId = ids.value(category, category);
    b.category = category;
    b.amount = amount;
    b.rollover = rollover;
    b.startMonth = monthFromKey(QString::fromLatin1(start));
    // An empty string leaves endMonth unset, and the budget runs on. A given end month is still
    // covered: one ending in "2027-02" has a line for February and none for March.
    if (*end) b.endMonth = monthFromKey(QString::fromLatin1(end));
    return b;
}

// Alimentation spends 250 in January, 320 in February, 100 less a refund of 30 in March, nothing
// in April and 50 in May; Loisirs 40 in January and 60 in March. Lines on the edges of the months,
// one on the last evening of 2026, and transfers between own accounts.
const TransactionList& history() {
    // The list is built once and handed out as const, so no test can change what the next one
    // counts on. The lines at 23:59 and at 0:00 would fall into the wrong month if a bound were
    // off by a minute.
    static const TransactionList list(std::vector<Transaction>{
        line("Alimentation", 999_eur, at(2026, 12, 31, 23, 59)),
        line("Transfert bancaire", 500_eur, at(2027, 1, 5)),
        line("Transfert bancaire", 200_eur, at(2027, 1, 6), true),
        line("Alimentation", 250_eur, at(2027, 1, 10)),
        line("Loisirs", 40_eur, at(2027, 1, 15)),
        line("Alimentation", 200_eur, at(2027, 2, 5)),
        line("Alimentation", 120_eur, at(2027, 2, 20)),
        line("Alimentation", 100_eur, at(2027, 3, 1, 0, 0)),
        line("Loisirs", 60_eur, at(2027, 3, 10)),
        line("Alimentation", 30_eur, at(2027, 3, 31, 23, 59), true),
        line("Alimentation", 50_eur, at(2027, 5, 2)),
    });
    return list;
}

// nextRun is the first date still to come, and runs before it are not promised. Without the last
// two arguments the item is an active debit, the kind that does promise something.
RecurringTransaction planned(const QString& category, Money amount, const QString& frequency,
                             int day, QDate nextRun, bool active = true, bool income = false) {
    RecurringTransaction item;
    item.title = category;
    item.category = category;
    item.amount = amount;
    item.frequency = frequency;
    item.dayOfMonth = day;
    item.nextRun = QDateTime(nextRun, QTime(0, 0), Qt::LocalTime);
    item.isActive = active;
    item.isIncome = income;
    return item;
}

// For Alimentation: a weekly 10 € whose runs of 1 and 8 March are already lines (from the 15th on:
// three in March, four in April, five in May) and a monthly 15 € from 20 March; a suspended debit
// and an income of its category that promise nothing. Loisirs: 5 € every month.
const std::vector<RecurringTransaction>& plans() {
    // Alimentation is therefore promised 3 × 10 + 15 = 45 € in March, 4 × 10 + 15 = 55 € in April
    // and 5 × 10 + 15 = 65 € in May, the figures in the tables below. January and February come
    // before both first runs and get nothing.
    static const std::vector<RecurringTransaction> items{
        planned("Alimentation", 10_eur, "weekly", 15, QDate(2027, 3, 15)),
        planned("Alimentation", 15_eur, "monthly", 20, QDate(2027, 3, 20)),
        planned("Alimentation", 99_eur, "monthly", 25, QDate(2027, 1, 25), false),
        planned("Alimentation", 99_eur, "monthly", 25, QDate(2027, 1, 25), true, true),
        planned("Loisirs", 5_eur, "monthly", 1, QDate(2027, 1, 1)),
    };
    return items;
}

}  // namespace

class TestBudgetFigures : public QObject {
    Q_OBJECT

private slots:
    // A row gives the budgets, a category and a month, then the line expected for them. Its
    // figures must satisfy left = amount + carried - spent, with promised standing apart. Where
    // budgetId is empty the sums are not compared.
    void monthLine_data() {
        QTest::addColumn<std::vector<Budget>>("budgets");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("budgetId");  // empty: no line for the category that month
        QTest::addColumn<Money>("amount");
        QTest::addColumn<Money>("carried");
        QTest::addColumn<Money>("spent");
        QTest::addColumn<Money>("left");
        QTest::addColumn<Money>("promised");
        const QString a = QStringLiteral("Alimentation");
        const QDate jan(2027, 1, 1), feb(2027, 2, 1), mar(2027, 3, 1), apr(2027, 4, 1),
            may(2027, 5, 1);
        using B = std::vector<Budget>;
        const Money zero;

        // Spent is January's 250 €; with the line of 31 December at 23:59 it would be 1249 €.
        QTest::newRow("first month: the evening before is not in it")
            << B{budget("1", a, 300_eur, false, "2027-01")} << a << jan << "1" << 300_eur << zero
            << 250_eur << 50_eur << zero;
        QTest::newRow("nothing spent") << B{budget("1", a, 300_eur, false, "2027-01")} << a << apr
                                       << "1" << 300_eur << zero << zero << 300_eur << 55_eur;
        QTest::newRow("month before the start")
            << B{budget("1", a, 300_eur, true, "2027-02")} << a << jan << "" << zero << zero << zero
            << zero << zero;
        // January leaves 50 € here, but with rollover off February starts from zero and ends at
        // 300 - 320 = -20 €.
        QTest::newRow("rollover off carries nothing")
            << B{budget("1", a, 300_eur, false, "2027-01")} << a << feb << "1" << 300_eur << zero
            << 320_eur << -20_eur << zero;
        // January leaves 280 - 250 = 30 €, so February ends at 280 + 30 - 320 = -10 €.
        QTest::newRow("what January left")
            << B{budget("1", a, 280_eur, true, "2027-01")} << a << feb << "1" << 280_eur << 30_eur
            << 320_eur << -10_eur << zero;
        // What is carried is the whole balance of the month before, debt included: 280 - 10 - 70 =
        // 200 €.
        QTest::newRow("overspending carried into the next month")
            << B{budget("1", a, 280_eur, true, "2027-01")} << a << mar << "1" << 280_eur << -10_eur
            << 70_eur << 200_eur << 45_eur;
        // The balance builds up from 200 € in March to 480 € in April, where nothing is spent, and
        // then to 280 + 480 - 50 = 710 € in May.
        QTest::newRow("carried on over several months")
            << B{budget("1", a, 280_eur, true, "2027-01")} << a << may << "1" << 280_eur << 480_eur
            << 50_eur << 710_eur << 65_eur;
        // 36 months of 100 € before January, December's 999 € spent in them.
        QTest::newRow("carried from three years back")
            << B{budget("1", a, 100_eur, true, "2024-01")} << a << jan << "1" << 100_eur << 2601_eur
            << 250_eur << 2451_eur << zero;
        QTest::newRow("refund given back")
            << B{budget("1", a, 300_eur, false, "2027-03")} << a << mar << "1" << 300_eur << zero
            << 70_eur << 230_eur << 45_eur;

        // A change of amount is two budgets for one category: the old one ends in February and the
        // new one, with its own id, starts in March.
        const B changed{budget("1", a, 300_eur, false, "2027-01", "2027-02"),
                        budget("2", a, 400_eur, false, "2027-03")};
        QTest::newRow("change of amount: month before unchanged")
            << changed << a << feb << "1" << 300_eur << zero << 320_eur << -20_eur << zero;
        QTest::newRow("change of amount: from its month on")
            << changed << a << apr << "2" << 400_eur << zero << zero << 400_eur << 55_eur;
        // Budget 1 leaves February at -10 €. Its rollover is on, so March takes the debt over
        // although budget 2 has rollover off: 400 - 10 - 70 = 320 €. Those 320 € then stay in
        // March, because budget 2 decides for that month.
        const B carriedInto{budget("1", a, 280_eur, true, "2027-01", "2027-02"),
                            budget("2", a, 400_eur, false, "2027-03")};
        QTest::newRow("the month that leaves decides: carried into a budget that keeps")
            << carriedInto << a << mar << "2" << 400_eur << -10_eur << 70_eur << 320_eur << 45_eur;
        QTest::newRow("the month that leaves decides: the one that keeps carries nothing")
            << carriedInto << a << apr << "2" << 400_eur << zero << zero << 400_eur << 55_eur;
        // The other way round, February ends at 280 - 320 = -40 € and nothing of it reaches March.
        // March leaves 330 € under budget 2, which carries them, so April has 330 + 400 = 730 €.
        const B carriedFrom{budget("1", a, 280_eur, false, "2027-01", "2027-02"),
                            budget("2", a, 400_eur, true, "2027-03")};
        QTest::newRow("the month that leaves decides: nothing carried from one that keeps")
            << carriedFrom << a << mar << "2" << 400_eur << zero << 70_eur << 330_eur << 45_eur;
        QTest::newRow("the month that leaves decides: the new one carries")
            << carriedFrom << a << apr << "2" << 400_eur << 330_eur << zero << 730_eur << 55_eur;

        QTest::newRow("budget ended") << B{budget("1", a, 300_eur, false, "2027-01", "2027-02")}
                                      << a << mar << "" << zero << zero << zero << zero << zero;
        // January leaves 50 €, but February has no budget to pass them on. March starts again from
        // zero with 300 - 70 = 230 €, and the run goes on from there: 230 + 300 = 530 € in April.
        const B gap{budget("1", a, 300_eur, true, "2027-01", "2027-01"),
                    budget("2", a, 300_eur, true, "2027-03")};
        QTest::newRow("a gap: no budget in it")
            << gap << a << feb << "" << zero << zero << zero << zero << zero;
        QTest::newRow("a gap breaks the chain")
            << gap << a << mar << "2" << 300_eur << zero << 70_eur << 230_eur << 45_eur;
        QTest::newRow("a gap: the chain after it")
            << gap << a << apr << "2" << 300_eur << 230_eur << zero << 530_eur << 55_eur;

        // January has 500 € going out and 200 € coming in under this category, and neither counts.
        QTest::newRow("transfers between own accounts left out")
            << B{budget("1", "Transfert bancaire", 100_eur, false, "2027-01")}
            << "Transfert bancaire" << jan << "1" << 100_eur << zero << zero << 100_eur << zero;
        // The two runs start in 2024 and in March 2027. Loisirs must be counted from its own
        // start, not from the earliest one in the list.
        QTest::newRow("a run that starts later than another's")
            << B{budget("1", a, 100_eur, true, "2024-01"),
                 budget("3", "Loisirs", 50_eur, false, "2027-03")}
            << "Loisirs" << mar << "3" << 50_eur << zero << 60_eur << -10_eur << 5_eur;
        // Loisirs leaves 50 - 40 = 10 € in January and 60 € in February, so March ends at 60 + 50
        // - 60 = 50 €. Nothing of Alimentation's balance gets in.
        QTest::newRow("another category, its own lines and plans")
            << B{budget("1", a, 300_eur, true, "2027-01"),
                 budget("3", "Loisirs", 50_eur, true, "2027-01")}
            << "Loisirs" << mar << "3" << 50_eur << 60_eur << 60_eur << 50_eur << 5_eur;
    }
    void monthLine() {
        QFETCH(std::vector<Budget>, budgets);
        QFETCH(QString, category);
        QFETCH(QDate, month);
        QFETCH(QString, budgetId);
        QFETCH(Money, amount);
        QFETCH(Money, carried);
        QFETCH(Money, spent);
        QFETCH(Money, left);
        QFETCH(Money, promised);
        // A month given by any of its days.
        const BudgetMonth figures =
            computeBudgetMonth(history(), budgets, plans(), month.addDays(month.daysInMonth() - 1));
        // The call above was given the last day of the month, and the answer still has to name its
        // first day.
        QCOMPARE(figures.month, month);
        // The line is looked up by category name and the result is null when there is none. It
        // points into figures, so it must not outlive them.
        const BudgetLine* found = figures.lineFor(category);
        QCOMPARE(found != nullptr, !budgetId.isEmpty());

        // Every line against the plain functions on the same lists.
        for (const BudgetLine& l : figures.lines) {
            // The loop also covers lines of categories the row does not ask about. Note the
            // different keys: budgetFor() takes the category's id, while budgetSpent() and
            // lineFor() take its name.
            const std::optional<Budget> own = budgetFor(budgets, l.categoryId, month);
            QVERIFY(own);
            QCOMPARE(l.budgetId, own->id);
            QCOMPARE(l.amount, own->amount);
            QCOMPARE(l.rollover, own->rollover);
            QCOMPARE(l.spent, budgetSpent(history(), l.category, month));
            QCOMPARE(l.available, l.amount + l.carried);
            QCOMPARE(l.left, l.available - l.spent);
        }
        if (!found) {
            // With a single budget no other category can have a line, so the month must be empty.
            // With several, another category may still have one.
            if (budgets.size() == 1) QVERIFY(figures.empty());
            return;
        }
        QCOMPARE(found->budgetId, budgetId);
        QCOMPARE(found->amount, amount);
        QCOMPARE(found->carried, carried);
        QCOMPARE(found->spent, spent);
        QCOMPARE(found->left, left);
        QCOMPARE(found->promised, promised);
    }

    void spentByItself_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<Money>("spent");
        // The month is given by a day in its middle, and the whole of February counts: 200 + 120
        // €.
        QTest::newRow("expenses of the month") << "Alimentation" << QDate(2027, 2, 14) << 320_eur;
        QTest::newRow("less a refund") << "Alimentation" << QDate(2027, 3, 1) << 70_eur;
        QTest::newRow("a line on the evening before")
            << "Alimentation" << QDate(2026, 12, 1) << 999_eur;
        QTest::newRow("no line") << "Alimentation" << QDate(2027, 4, 1) << Money();
        QTest::newRow("transfers left out") << "Transfert bancaire" << QDate(2027, 1, 1) << Money();
        // Names are compared with their case, so this one matches no line.
        QTest::newRow("by the exact name") << "alimentation" << QDate(2027, 1, 1) << Money();
        // An invalid date gives zero and not the sum over the whole history.
        QTest::newRow("no month") << "Alimentation" << QDate() << Money();
    }
    void spentByItself() {
        QFETCH(QString, category);
        QFETCH(QDate, month);
        QFETCH(Money, spent);
        QCOMPARE(budgetSpent(history(), category, month), spent);
    }

    // The percent is spent × 100 / available, rounded down and held between 0 and 10000. When
    // available is zero or less there is nothing to divide by: the result is 0 with nothing spent
    // and 10000 as soon as a cent is.
    void percentEdges_data() {
        QTest::addColumn<Money>("available");
        QTest::addColumn<Money>("spent");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing spent") << 300_eur << Money() << 0;
        QTest::newRow("more given back than spent") << 300_eur << -10_eur << 0;
        QTest::newRow("half") << 300_eur << 150_eur << 50;
        QTest::newRow("a third, rounded down") << 3_eur << 1_eur << 33;
        QTest::newRow("a cent short of all") << 300_eur << 299.99_eur << 99;
        QTest::newRow("all of it") << 300_eur << 300_eur << 100;
        // 100.01 % also reads 100, so a percent of 100 does not tell a budget used up from one
        // just overspent; the sign of left does.
        QTest::newRow("a cent over") << 300_eur << 300.01_eur << 100;
        QTest::newRow("half as much again") << 200_eur << 300_eur << 150;
        QTest::newRow("nothing available, nothing spent") << Money() << Money() << 0;
        QTest::newRow("nothing available, something spent") << Money() << 0.01_eur << 10000;
        QTest::newRow("overspent before, something spent") << -10_eur << 5_eur << 10000;
        QTest::newRow("off the scale") << 0.01_eur << 1000_eur << 10000;
        // 99.99 of 1 is 9999 %, the last value before the cap.
        QTest::newRow("just under the scale's end") << 1_eur << 99.99_eur << 9999;
        // The ratio is 50000 to 1, far beyond the cap. Amounts of this size also check the
        // multiplication on the way: a product that overflowed would not be expected to end at
        // 10000.
        QTest::newRow("the largest amounts")
            << kMaxAmount << Money::fromCents(kMaxAmount.cents() * 50000) << 10000;
    }
    void percentEdges() {
        QFETCH(Money, available);
        QFETCH(Money, spent);
        QFETCH(int, percent);
        // Just these two fields are filled in, so percent() has to work from them and not from
        // left or amount.
        BudgetLine line;
        line.available = available;
        line.spent = spent;
        QCOMPARE(line.percent(), percent);
    }

    // Lines by name without regard to case, then as written; totals of the months' own amounts.
    void orderAndTotals() {
        // The budgets are listed out of order on purpose. The two spellings of Alimentation are
        // separate categories and tie when case is ignored, so the spelling as written settles
        // their order, capital first.
        const std::vector<Budget> budgets{
            budget("1", "Loisirs", 50_eur, true, "2027-01"),
            budget("2", "Santé", 20_eur, false, "2027-01"),
            budget("3", "alimentation", 30_eur, false, "2027-01"),
            budget("4", "Alimentation", 280_eur, true, "2027-01"),
            budget("5", "Assurance", 40_eur, false, "2027-01", "2027-02"),
        };
        const BudgetMonth march =
            computeBudgetMonth(history(), budgets, plans(), QDate(2027, 3, 9));
        QStringList names;
        for (const BudgetLine& l : march.lines) names.append(l.category);
        QCOMPARE(names, (QStringList{"Alimentation", "alimentation", "Loisirs", "Santé"}));
        // 280 + 30 + 50 + 20 = 380 €. Assurance ended in February and adds nothing.
        QCOMPARE(march.totalAmount, 380_eur);  // without what was carried
        // 70 € for Alimentation and 60 € for Loisirs; the other two have no lines in March.
        QCOMPARE(march.totalSpent, 130_eur);
        QVERIFY(march.lineFor("Assurance") == nullptr);
        QVERIFY(!march.empty());
        // December 2026 comes before the first start month and the next check has no valid date:
        // both give a month without lines and not a failure.
        QVERIFY(computeBudgetMonth(history(), budgets, plans(), QDate(2026, 12, 1)).empty());
        QVERIFY(computeBudgetMonth(history(), budgets, plans(), QDate()).empty());
    }

    // The warning says "ce mois-ci" when today lies in the month of the figures and names the
    // month with its year otherwise. An empty text means that there is nothing to warn about.
    void warning_data() {
        QTest::addColumn<Money>("spent");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("text");
        const QDate mar(2027, 3, 1);
        QTest::newRow("this month") << 112_eur << mar << QDate(2027, 3, 31) << "Alimentation"
                                    << "Budget Alimentation dépassé de 12,00 € ce mois-ci";
        QTest::newRow("another month") << 100.5_eur << mar << QDate(2027, 4, 1) << "Alimentation"
                                       << "Budget Alimentation dépassé de 0,50 € en mars 2027";
        // Today is also in March, but a year earlier, so the year has to be compared along with
        // the month.
        QTest::newRow("same month, another year")
            << 112_eur << mar << QDate(2026, 3, 10) << "Alimentation"
            << "Budget Alimentation dépassé de 12,00 € en mars 2027";
        QTest::newRow("accented month")
            << 112_eur << QDate(2027, 8, 1) << QDate(2027, 3, 1) << "Alimentation"
            << "Budget Alimentation dépassé de 12,00 € en août 2027";
        // Spending exactly the 100 € budgeted gives no warning; it takes a negative remainder.
        QTest::newRow("all of it, not over")
            << 100_eur << mar << QDate(2027, 3, 5) << "Alimentation"
            << "";
        QTest::newRow("under") << 40_eur << mar << QDate(2027, 3, 5) << "Alimentation"
                               << "";
        // Loisirs spends 500 € below but has no budget, so there is no line to be over.
        QTest::newRow("no budget") << 112_eur << mar << QDate(2027, 3, 5) << "Loisirs"
                                   << "";
    }
    void warning() {
        QFETCH(Money, spent);
        QFETCH(QDate, month);
        QFETCH(QDate, today);
        QFETCH(QString, category);
        QFETCH(QString, text);
        // The 500 € for Loisirs are there in every row and must not leak into Alimentation's
        // remainder: 112 € spent stays 12 € over.
        const TransactionList lines(std::vector<Transaction>{
            line("Alimentation", spent, QDateTime(month, QTime(9, 0), Qt::LocalTime)),
            line("Loisirs", 500_eur, QDateTime(month, QTime(9, 0), Qt::LocalTime))});
        const std::vector<Budget> budgets{budget("1", "Alimentation", 100_eur, false, "2027-01")};
        const BudgetMonth figures = computeBudgetMonth(lines, budgets, {}, month);
        // Today is passed in and not read from the clock, so the expected texts hold on whatever
        // day the tests run.
        QCOMPARE(overspendWarning(figures, category, today), text);
    }
};

// The figures are plain computations without widgets, so no display is needed.
QTEST_GUILESS_MAIN(TestBudgetFigures)
#include "tst_budget_figures.moc"
