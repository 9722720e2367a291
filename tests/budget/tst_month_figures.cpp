// SPDX-License-Identifier: GPL-3.0-or-later
// The month page's figures over small lists: month membership and the carried balance at the month
// boundary, the sums that leave out transfers between own accounts, category totals, the filters,
// the six-month trend, month moves, account labels, and the one-pass view against the plain
// functions. Run in Europe/Paris so that a date read with a zone and the local day can differ.
#include "app/api/formatting.h"
#include "app/api/value_rules.h"
#include "app/budget/month_figures.h"
#include "tests/support/money_text.h"

#include <QTest>
#include <QTimeZone>
#include <ctime>

using namespace mivelo;

namespace {

// The instant depends on the process time zone, so initTestCase must set TZ before this is called.
// The default hour is noon, well away from both ends of the day; the boundary rows pass their own
// times.
QDateTime local(int y, int m, int d, int h = 12, int min = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::LocalTime);
}

// Fills only the fields that these tests set and leaves the rest of the Transaction at its
// defaults. The amount is given without a sign: isIncome alone says whether it adds or subtracts,
// so an expense of 25_eur brings the balance to -25_eur.
Transaction line(const QString& title, const QString& category, Money amount, bool isIncome,
                 const QDateTime& date) {
    Transaction t;
    t.title = title;
    t.category = category;
    t.amount = amount;
    t.isIncome = isIncome;
    t.transactionDate = date;
    return t;
}

Transaction expense(const QString& title, const QString& category, Money amount,
                    const QDateTime& date) {
    return line(title, category, amount, false, date);
}
Transaction income(const QString& title, const QString& category, Money amount,
                   const QDateTime& date) {
    return line(title, category, amount, true, date);
}

// Keeps list order and repeated titles, so comparing two results checks the order and the number
// of lines as well as which ones are there.
QStringList titles(const std::vector<Transaction>& list) {
    QStringList out;
    for (const auto& t : list) out << t.title;
    return out;
}

// The worked example: an income of 100 on the last day of March, an expense of 30 in February, and
// a 40 transfer between own accounts in March.
std::vector<Transaction> exampleList() {
    // The lines are not in date order: March comes before February. In figures: February ends at
    // -30, March adds 100, and the total is 70 because the 40 transfer is left out. The transfer
    // must stay at index 2, where transferBetweenOwnAccountsInNoFigure changes its category.
    return {income("Salaire", "Revenus", 100_eur, local(2025, 3, 31, 23, 59, 59)),
            expense("Courses", "Alimentation", 30_eur, local(2025, 2, 10)),
            expense("Vers épargne", "Transfert bancaire", 40_eur, local(2025, 3, 5))};
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named X_data supplies the rows for X. The
// names and types given to addColumn must match those in QFETCH, and the values of a row are
// streamed in column order.
class TestMonthFigures : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and their _data functions, so the local dates they
    // build already use the Paris zone. If it fails, the tests are not run.
    void initTestCase() {
        qputenv("TZ", "Europe/Paris");
        // Makes the C library read TZ again; changing the environment variable alone may leave the
        // earlier zone in use.
        tzset();
        // Proves that the zone took effect: Paris is one hour ahead of UTC in January, hence 3600
        // seconds. January avoids summer time, when the offset would be 7200.
        QCOMPARE(local(2025, 1, 15).offsetFromUtc(), 3600);
    }

    // Month membership uses the calendar day only; the carried balance takes the lines of earlier
    // days, so a line is in the month or carried, never both.
    void membershipAndCarry_data() {
        // The two flags are never both true. Both are false for a day after March and for a
        // missing date.
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("inMarch");
        QTest::addColumn<bool>("carried");
        QTest::newRow("midnight on the first day") << local(2025, 3, 1, 0, 0) << true << false;
        QTest::newRow("last instant of February")
            << local(2025, 2, 28, 23, 59, 59, 999) << false << true;
        QTest::newRow("last instant of March")
            << local(2025, 3, 31, 23, 59, 59, 999) << true << false;
        QTest::newRow("midnight on the first of April")
            << local(2025, 4, 1, 0, 0) << false << false;
        // This row and the next one share the month number with March 2025 but not the year, so a
        // check on the month number alone would fail both.
        QTest::newRow("March of another year") << local(2024, 3, 15) << false << true;
        QTest::newRow("March of a later year") << local(2026, 3, 15) << false << false;
        // 23:30 UTC on 28 February is 00:30 on 1 March in Paris: the day as stored decides.
        QTest::newRow("zoned date keeps its stored day")
            << *parseIsoDateTime(u"2025-02-28T23:30:00Z") << false << true;
        // Summer time began on 30 March 2025, so 22:30 UTC on the 31st is 00:30 on 1 April in
        // Paris. Converting to local time would move the line out of March; its stored day keeps
        // it there.
        QTest::newRow("zoned date on the last evening of March")
            << *parseIsoDateTime(u"2025-03-31T22:30:00Z") << true << false;
        // An undated line belongs to no month and is never carried, yet the total still includes
        // it. The total can therefore differ from the balance carried into a later month.
        QTest::newRow("no date") << QDateTime() << false << false;
    }
    void membershipAndCarry() {
        QFETCH(QDateTime, date);
        QFETCH(bool, inMarch);
        QFETCH(bool, carried);
        // With a single expense, the size of the month list and a balance of either -25 or zero
        // are enough to show where the line went.
        const std::vector<Transaction> list{expense("Ligne", "Logement", 25_eur, date)};
        const QDate march(2025, 3, 1);
        QCOMPARE(isInMonth(list[0], march), inMarch);
        QCOMPARE(isInMonth(list[0], QDate(2025, 3, 17)), inMarch);  // any day stands for its month
        QCOMPARE(int(monthTransactions(list, march).size()), inMarch ? 1 : 0);
        QCOMPARE(carriedBalance(list, march), carried ? -25_eur : Money());
        QCOMPARE(totalBalance(list), -25_eur);  // every line counts in the total, dated or not

        // The view has to agree with the plain functions on the same boundary dates, so a change
        // to the day rule in one must be made in the other.
        const auto view = computeMonthView(list, march, MonthFilters{});
        QCOMPARE(int(view.monthTransactions.size()), inMarch ? 1 : 0);
        QCOMPARE(view.carriedBalance, carried ? -25_eur : Money());
        QCOMPARE(view.totalBalance, -25_eur);
    }

    // Carried, month and total balances across months; the transfer counts in none of them.
    void balancesAcrossMonths_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<Money>("carried");
        QTest::addColumn<Money>("income");
        QTest::addColumn<Money>("expenses");
        QTest::addColumn<Money>("balance");
        const Money zero;
        QTest::newRow("January, before everything")
            << QDate(2025, 1, 1) << zero << zero << zero << zero;
        QTest::newRow("February") << QDate(2025, 2, 1) << zero << zero << 30_eur << -30_eur;
        // The month's balance includes what is carried in: -30 carried + 100 income - 0 expenses =
        // 70. In the February row nothing is carried, so it is 0 + 0 - 30 = -30.
        QTest::newRow("March") << QDate(2025, 3, 1) << -30_eur << 100_eur << zero << 70_eur;
        QTest::newRow("April carries both months")
            << QDate(2025, 4, 1) << 70_eur << zero << zero << 70_eur;
        // Carrying has no time limit, and the 9th stands for the whole of April 2026.
        QTest::newRow("a year later") << QDate(2026, 4, 9) << 70_eur << zero << zero << 70_eur;
    }
    void balancesAcrossMonths() {
        QFETCH(QDate, month);
        QFETCH(Money, carried);
        QFETCH(Money, income);
        QFETCH(Money, expenses);
        QFETCH(Money, balance);
        const auto list = exampleList();
        const auto members = monthTransactions(list, month);
        // carriedBalance and monthlyBalance need the whole list because they look at earlier
        // months. incomeFor and expensesFor take only the month's lines and sum what they are
        // given.
        QCOMPARE(carriedBalance(list, month), carried);
        QCOMPARE(incomeFor(members), income);
        QCOMPARE(expensesFor(members), expenses);
        QCOMPARE(monthlyBalance(list, month), balance);
        // The total takes no month, so it is 70 in every row, even for January, which comes before
        // all the lines.
        QCOMPARE(totalBalance(list), 70_eur);

        const auto view = computeMonthView(list, month, MonthFilters{});
        QCOMPARE(view.carriedBalance, carried);
        QCOMPARE(view.monthlyIncome, income);
        QCOMPARE(view.monthlyExpenses, expenses);
        QCOMPARE(view.monthlyBalance, balance);
        QCOMPARE(view.totalBalance, 70_eur);
    }

    // Sums that binary fractions get wrong: each list sums to exactly zero in March, which reads
    // "0,00 €", never "-0,00 €", in March, in April that carries it, and in the total. The amounts
    // come as the server writes them; "+0.10*1000" stands for a thousand incomes of 0.10.
    void sumsAreExact_data() {
        QTest::addColumn<QStringList>("amounts");
        QTest::newRow("+0.30 -0.10 -0.20") << QStringList{"+0.30", "-0.10", "-0.20"};
        QTest::newRow("+0.30 -0.10 three times") << QStringList{"+0.30", "-0.10*3"};
        QTest::newRow("+0.60 -0.10 -0.20 -0.30") << QStringList{"+0.60", "-0.10", "-0.20", "-0.30"};
        QTest::newRow("+0.60 -0.20 three times") << QStringList{"+0.60", "-0.20*3"};
        QTest::newRow("+3.30 -1.10 -2.20") << QStringList{"+3.30", "-1.10", "-2.20"};
        QTest::newRow("+0.45 -0.10 -0.20 -0.15") << QStringList{"+0.45", "-0.10", "-0.20", "-0.15"};
        QTest::newRow("+0.70 -0.30 -0.30 -0.05 -0.05")
            << QStringList{"+0.70", "-0.30*2", "-0.05*2"};
        QTest::newRow("a thousand incomes of 0.10 against 100.00")
            << QStringList{"+0.10*1000", "-100"};
        // Worked through: 1000000000 + 0.01 - 999999999.99 leaves 0.02, and the last line takes it
        // to zero. One lost cent beside the large amounts would show.
        QTest::newRow("large and small")
            << QStringList{"+1000000000", "+0.01", "-999999999.99", "-0.02"};
    }
    void sumsAreExact() {
        QFETCH(QStringList, amounts);
        std::vector<Transaction> list;
        int day = 0;
        for (const QString& token : amounts) {
            // A token is a sign, an amount and an optional repeat count: "-0.30*2" splits into
            // "-0.30" and "2", while "-0.20" has no second part and is used once.
            const QStringList parts = token.split('*');
            const int times = parts.size() > 1 ? parts[1].toInt() : 1;
            const bool isIncome = parts[0].startsWith('+');
            // The sign is cut off because the row carries the direction in is_income. Parsing the
            // text as JSON gives the kind of number a server reply holds: 0.30 is a fraction,
            // while the 100 of "-100" is a whole number.
            const Json number = Json::parse(parts[0].mid(1).toStdString());
            for (int i = 0; i < times; ++i) {
                // The rows go through Transaction::fromMap instead of line(), so reading the
                // amount from JSON is tested along with the sums. The day runs from 1 to 28 and
                // starts again, which keeps them all in March: after a thousand incomes, the
                // closing expense falls on 1 + 1000 % 28 = 21 March. Neither category is the
                // transfer one, so every row counts.
                Json row{{"title", "Ligne"},
                         {"category_name", isIncome ? "Revenus" : "Autre"},
                         {"amount", number},
                         {"is_income", isIncome},
                         {"transaction_date",
                          QDate(2025, 3, 1 + day++ % 28).toString(Qt::ISODate).toStdString()}};
                list.push_back(Transaction::fromMap(row, QDateTime()));
            }
        }
        const QString zero = QStringLiteral("0,00 €");
        const QDate march(2025, 3, 1), april(2025, 4, 1);
        // The formatted text is compared first because a negative zero or a tiny remainder could
        // show there as "-0,00 €".
        QCOMPARE(formatMoney(monthlyBalance(list, march)), zero);
        QCOMPARE(formatMoney(monthlyBalance(list, april)), zero);
        QCOMPARE(formatMoney(carriedBalance(list, april)), zero);
        QCOMPARE(formatMoney(totalBalance(list)), zero);
        const MonthView inMarch = computeMonthView(list, march, MonthFilters{});
        QCOMPARE(formatMoney(inMarch.monthlyBalance), zero);
        QCOMPARE(formatMoney(inMarch.totalBalance), zero);
        // Income and expenses are not zero themselves: in the first row both read 0.30. Only their
        // difference cancels out.
        QCOMPARE(formatMoney(inMarch.monthlyIncome), formatMoney(inMarch.monthlyExpenses));
        const MonthView inApril = computeMonthView(list, april, MonthFilters{});
        QCOMPARE(formatMoney(inApril.carriedBalance), zero);
        QCOMPARE(formatMoney(inApril.monthlyBalance), zero);
        // Not merely shown as zero: exactly zero, so that the card is green and stays so.
        QCOMPARE(inMarch.monthlyBalance, Money());
        QCOMPARE(inMarch.monthlyIncome, inMarch.monthlyExpenses);
        QCOMPARE(inApril.carriedBalance, Money());
        QCOMPARE(inApril.monthlyBalance, Money());
    }

    // With no lines in May, the month's own sums are zero and its balance is exactly what is
    // carried: 100 - 30 = 70.
    void emptyMonthKeepsTheCarriedBalance() {
        const auto list = exampleList();
        const QDate may(2025, 5, 1);
        const auto view = computeMonthView(list, may, MonthFilters{});
        QVERIFY(view.monthTransactions.empty());
        QVERIFY(view.filteredTransactions.empty());
        QVERIFY(view.categoryTotals.empty());
        QCOMPARE(view.monthlyIncome, Money());
        QCOMPARE(view.monthlyExpenses, Money());
        QCOMPARE(view.monthlyBalance, view.carriedBalance);
        QCOMPARE(view.carriedBalance, 70_eur);
        QVERIFY(categoryTotals(monthTransactions(list, may)).empty());
    }

    // The 40 transfer is listed, but in no sum, balance, trend bar or category total.
    void transferBetweenOwnAccountsInNoFigure() {
        const auto list = exampleList();
        const QDate march(2025, 3, 1);
        const auto members = monthTransactions(list, march);
        QCOMPARE(titles(members), (QStringList{"Salaire", "Vers épargne"}));
        // The transfer is March's only outgoing line, so leaving it out gives an empty list of
        // categories, not an entry with a zero amount.
        QVERIFY(categoryTotals(members).empty());
        QVERIFY(computeMonthView(list, march, MonthFilters{}).categoryTotals.empty());
        QCOMPARE(expensesFor(members), Money());
        const auto trend = lastSixMonths(list, march);
        // The trend runs from the oldest month to the newest, so the last entry is the month asked
        // for.
        QCOMPARE(trend.back(), MonthSummary("Mar", 100_eur, Money()));

        // The match is exact: another spelling is an ordinary expense.
        auto other = list;
        // Only the first letter's case changes, on a copy of the list. The line then counts
        // everywhere: March becomes -30 carried + 100 - 40 = 30.
        other[2].category = "transfert bancaire";
        QCOMPARE(expensesFor(monthTransactions(other, march)), 40_eur);
        QCOMPARE(monthlyBalance(other, march), 30_eur);
        QCOMPARE(lastSixMonths(other, march).back(), MonthSummary("Mar", 100_eur, 40_eur));
        QCOMPARE(categoryTotals(monthTransactions(other, march)),
                 (CategoryTotals{{"transfert bancaire", 40_eur}}));
    }

    void categoryTotalsInFirstAppearanceOrder() {
        // All the lines are in March, so the plain function and the view work on the same ones.
        // Logement is 700 + 80 = 780, with the 150 income neither added nor subtracted, and
        // Alimentation is 20.5 + 4.5 = 25.
        const std::vector<Transaction> month{
            expense("Loyer", "Logement", 700_eur, local(2025, 3, 1)),
            income("Salaire", "Revenus", 2000_eur, local(2025, 3, 2)),
            expense("Marché", "Alimentation", 20.5_eur, local(2025, 3, 3)),
            income("Aide", "Logement", 150_eur, local(2025, 3, 4)),  // incomes never count
            expense("Charges", "Logement", 80_eur, local(2025, 3, 5)),
            expense("Gîte", "logement", 12_eur, local(2025, 3, 6)),  // names are case-sensitive
            expense("Vers livret", "Transfert bancaire", 40_eur, local(2025, 3, 7)),
            expense("Boulangerie", "Alimentation", 4.5_eur, local(2025, 3, 8)),
        };
        // The move between own accounts is no expense: it takes no slice.
        const CategoryTotals expected{
            {"Logement", 780_eur}, {"Alimentation", 25_eur}, {"logement", 12_eur}};
        // The comparison includes the order: Logement comes first because its first expense does,
        // not because it is the largest.
        QCOMPARE(categoryTotals(month), expected);
        QCOMPARE(computeMonthView(month, QDate(2025, 3, 1), MonthFilters{}).categoryTotals,
                 expected);
    }

    // Type, category and search filters, alone and combined.
    void filters_data() {
        // "Tous" and "Toutes" are the values that let every type and every category through, and
        // an empty search does the same for the text.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Loyer",   "Aide logement", "Courses Carrefour", "Boulangerie",
                              "Salaire", "École",         "Vers livret"};
        QTest::newRow("no filter") << "Tous"
                                   << "Toutes"
                                   << "" << all;
        QTest::newRow("incomes") << "Revenus"
                                 << "Toutes"
                                 << "" << QStringList{"Aide logement", "Salaire"};
        // The type filter looks at the direction only. A transfer is therefore listed among the
        // expenses although expensesFor leaves it out of the sum.
        QTest::newRow("expenses, transfers included")
            << "Dépenses"
            << "Toutes"
            << ""
            << QStringList{"Loyer", "Courses Carrefour", "Boulangerie", "École", "Vers livret"};
        QTest::newRow("incomes in Logement") << "Revenus"
                                             << "Logement"
                                             << "" << QStringList{"Aide logement"};
        QTest::newRow("expenses in Logement") << "Dépenses"
                                              << "Logement"
                                              << "" << QStringList{"Loyer"};
        // A type that is not recognised gives an empty list; it is not treated as "Tous".
        QTest::newRow("unknown type passes nothing") << "Autre"
                                                     << "Toutes"
                                                     << "" << QStringList{};
        QTest::newRow("category is case-sensitive") << "Tous"
                                                    << "logement"
                                                    << "" << QStringList{};
        // The search ignores case, unlike the category filter in the row above.
        QTest::newRow("first letters in capitals") << "Tous"
                                                   << "Toutes"
                                                   << "COUR" << QStringList{"Courses Carrefour"};
        // Neither title contains these letters: both lines match through their category,
        // Alimentation.
        QTest::newRow("part of a category name")
            << "Tous"
            << "Toutes"
            << "LIMENT" << QStringList{"Courses Carrefour", "Boulangerie"};
        // Ignoring case has to cover accented letters: a comparison that folds only A to Z would
        // miss "École".
        QTest::newRow("accented capitals") << "Tous"
                                           << "Toutes"
                                           << "ÉCO" << QStringList{"École"};
        // "Loyer" matches by its category alone. A line that matches in both title and category,
        // such as "Aide logement", is listed once.
        QTest::newRow("title or category") << "Tous"
                                           << "Toutes"
                                           << "logement" << QStringList{"Loyer", "Aide logement"};
        QTest::newRow("all three combined") << "Dépenses"
                                            << "Logement"
                                            << "loy" << QStringList{"Loyer"};
        QTest::newRow("search narrows the category") << "Tous"
                                                     << "Alimentation"
                                                     << "boul" << QStringList{"Boulangerie"};
        QTest::newRow("no match") << "Tous"
                                  << "Toutes"
                                  << "zzz" << QStringList{};
    }
    void filters() {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const QDate march(2025, 3, 1);
        // The February line sits among the March ones, so places in the whole list and in the
        // month's list differ after it: Boulangerie is at index 4 in the first and 3 in the
        // second. It shares its title with the March rent, so if it slipped in, "Loyer" would
        // appear twice.
        const std::vector<Transaction> list{
            expense("Loyer", "Logement", 700_eur, local(2025, 3, 1)),
            income("Aide logement", "Logement", 150_eur, local(2025, 3, 2)),
            expense("Courses Carrefour", "Alimentation", 60_eur, local(2025, 3, 3)),
            expense("Loyer", "Logement", 700_eur,
                    local(2025, 2, 1)),  // another month: never listed
            expense("Boulangerie", "Alimentation", 4_eur, local(2025, 3, 4)),
            income("Salaire", "Revenus", 2000_eur, local(2025, 3, 5)),
            expense("École", "Autre", 30_eur, local(2025, 3, 6)),
            expense("Vers livret", "Transfert bancaire", 40_eur, local(2025, 3, 7)),
        };
        const MonthFilters filters{type, category, search};
        QCOMPARE(titles(filteredTransactions(monthTransactions(list, march), filters)), expected);
        const MonthView direct = computeMonthView(list, march, filters);
        QCOMPARE(titles(direct.filteredTransactions), expected);
        // Filtering again a view made for other filters gives the same list, positions included.
        for (const MonthFilters& before :
             {MonthFilters{}, MonthFilters{"Revenus", "Logement", "zzz"}}) {
            // The second starting point leaves nothing on display, since no income in Logement
            // matches "zzz". applyFilters must therefore start again from the month's lines held
            // in the view; narrowing the previous result would keep it empty.
            MonthView refiltered = computeMonthView(list, march, before);
            applyFilters(refiltered, filters);
            QCOMPARE(titles(refiltered.filteredTransactions), expected);
            QCOMPARE(refiltered.filteredPositions, direct.filteredPositions);
            // The two views were built with different filters, so equal totals show that filtering
            // changes the displayed list and not the category figures.
            QCOMPARE(refiltered.categoryTotals, direct.categoryTotals);
        }
        // A filter counts as active when any of the three values differs from its neutral one,
        // even if it lets nothing through, as with the unknown type.
        QCOMPARE(filters.isActive(), type != "Tous" || category != "Toutes" || !search.isEmpty());
    }

    void sixMonthTrend_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QStringList>("labels");
        // The labels cover the month asked for and the five before it, oldest first. From March
        // 2025 that goes back to October 2024, so the count has to cross the year end.
        QTest::newRow("March 2025 across the year end")
            << QDate(2025, 3, 1) << QStringList{"Oct", "Nov", "Déc", "Jan", "Fév", "Mar"};
        QTest::newRow("January 2025")
            << QDate(2025, 1, 20) << QStringList{"Aoû", "Sep", "Oct", "Nov", "Déc", "Jan"};
        QTest::newRow("June, one year")
            << QDate(2025, 6, 1) << QStringList{"Jan", "Fév", "Mar", "Avr", "Mai", "Juin"};
    }
    void sixMonthTrend() {
        QFETCH(QDate, month);
        QFETCH(QStringList, labels);
        // The labels do not depend on the data: for January 2025 this March line falls after the
        // window, and six entries are still expected.
        const std::vector<Transaction> list{expense("A", "Logement", 1_eur, local(2025, 3, 1))};
        const auto trend = lastSixMonths(list, month);
        QCOMPARE(int(trend.size()), 6);
        QStringList got;
        for (const auto& s : trend) got << s.label;
        QCOMPARE(got, labels);
        const auto view = computeMonthView(list, month, MonthFilters{});
        QCOMPARE(view.lastSixMonths, trend);
    }

    // Each bar takes the lines of its own month and year, transfers left out.
    void sixMonthTrendSums() {
        // The window for March 2025 runs from 1 October 2024 to 31 March 2025. The lines at 23:59
        // on 30 September and at midnight on 1 October test its start, and those of 31 March and 1
        // April its end.
        const std::vector<Transaction> list{
            income("Avant", "Revenus", 500_eur,
                   local(2024, 9, 30, 23, 59)),  // just before the window
            income("Prime", "Revenus", 200_eur, local(2024, 10, 1, 0, 0)),
            expense("Cadeaux", "Autre", 80_eur, local(2024, 12, 24)),
            expense("Vers livret", "Transfert bancaire", 40_eur, local(2024, 12, 26)),
            expense("Cadeaux", "Autre", 7_eur, local(2023, 12, 24)),  // December of the year before
            income("Salaire", "Revenus", 1500_eur, local(2025, 3, 31)),
            expense("Loyer", "Logement", 700_eur, local(2025, 3, 2)),
            expense("Après", "Logement", 9_eur, local(2025, 4, 1, 0, 0)),  // just after the window
        };
        const Money none;
        // Months without lines keep their place with zero sums. December is 80: matching on the
        // month number alone would add the 7 from 2023 and give 87, and counting the transfer
        // would add 40 more.
        const std::vector<MonthSummary> expected{
            {"Oct", 200_eur, none}, {"Nov", none, none}, {"Déc", none, 80_eur},
            {"Jan", none, none},    {"Fév", none, none}, {"Mar", 1500_eur, 700_eur}};
        QCOMPARE(lastSixMonths(list, QDate(2025, 3, 1)), expected);
        QCOMPARE(computeMonthView(list, QDate(2025, 3, 1), MonthFilters{}).lastSixMonths, expected);
    }

    void changeMonth_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("January back to December") << QDate(2025, 1, 1) << -1 << QDate(2024, 12, 1);
        QTest::newRow("December on to January") << QDate(2024, 12, 1) << 1 << QDate(2025, 1, 1);
        // The result is the first of the month, so 31 January plus one month gives 1 February and
        // a day that February lacks never arises.
        QTest::newRow("any day gives a first day") << QDate(2025, 1, 31) << 1 << QDate(2025, 2, 1);
        // 27 months are two years and three months: March 2025 back to March 2023, then to
        // December 2022.
        QTest::newRow("several years back") << QDate(2025, 3, 1) << -27 << QDate(2022, 12, 1);
        QTest::newRow("no move") << QDate(2025, 3, 1) << 0 << QDate(2025, 3, 1);
    }
    void changeMonth() {
        QFETCH(QDate, from);
        QFETCH(int, count);
        QFETCH(QDate, expected);
        // The namespace is needed: inside the class, the plain name finds this test slot, which
        // hides the function being tested.
        QCOMPARE(mivelo::changeMonth(from, count), expected);
    }

    // The current day is passed in, so the result does not depend on the clock of the machine
    // running the test.
    void goToCurrentMonthIsTheFirstDay() {
        QCOMPARE(goToCurrentMonth(QDate(2025, 7, 19)), QDate(2025, 7, 1));
        QCOMPARE(goToCurrentMonth(QDate(2024, 2, 29)), QDate(2024, 2, 1));
    }

    void bankLabel_data() {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("expected");
        // No id gives an empty label even though the list holds an account without an id. Matching
        // the two missing ids would wrongly return "Sans id".
        QTest::newRow("no id") << std::optional<QString>() << "";
        QTest::newRow("empty id") << std::optional<QString>("") << "";
        QTest::newRow("unknown id") << std::optional<QString>("9") << "";
        QTest::newRow("name trimmed") << std::optional<QString>("1") << "Courant";
        // The account's own name comes first and the bank's name is used when it is blank; both
        // are trimmed.
        QTest::newRow("empty name gives the bank name")
            << std::optional<QString>("2") << "Banque Populaire";
        // Two accounts share the id "3". The first has only spaces in both names, so the search
        // must go on to the next match instead of stopping with an empty label.
        QTest::newRow("blank account skipped for a later one")
            << std::optional<QString>("3") << "Second";
        QTest::newRow("only blank accounts") << std::optional<QString>("4") << "";
    }
    void bankLabel() {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, expected);
        const std::vector<BankAccount> banks{
            BankAccount(std::nullopt, std::nullopt, "Sans id", "", std::nullopt, Money()),
            BankAccount("1", std::nullopt, "  Courant  ", "BNP", std::nullopt, Money()),
            BankAccount("2", std::nullopt, "", "  Banque Populaire ", std::nullopt, Money()),
            BankAccount("3", std::nullopt, "  ", " ", std::nullopt, Money()),
            BankAccount("3", std::nullopt, "Second", "", std::nullopt, Money()),
            BankAccount("4", std::nullopt, "", "", std::nullopt, Money()),
        };
        QCOMPARE(bankLabelForId(banks, id), expected);
    }

    // The one-pass view gives what the plain functions give, on a list mixing months, years,
    // directions, transfers, zoned and missing dates, and amounts of every cent.
    void oneViewMatchesThePlainFunctions_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("search");
        QTest::newRow("middle of the data") << QDate(2025, 2, 1) << "Tous"
                                            << "";
        QTest::newRow("first month") << QDate(2023, 11, 1) << "Dépenses"
                                     << "";
        // The generated days end on 29 July 2026, so August has no lines of its own and its
        // balance is all carried.
        QTest::newRow("past the end") << QDate(2026, 8, 1) << "Tous"
                                      << "";
        QTest::newRow("January with a search") << QDate(2025, 1, 1) << "Revenus"
                                               << "ligne 1";
    }
    void oneViewMatchesThePlainFunctions() {
        QFETCH(QDate, month);
        QFETCH(QString, type);
        QFETCH(QString, search);
        const QStringList categories{"Alimentation", "Logement", "Transfert bancaire", "Revenus",
                                     "Virement"};
        std::vector<Transaction> list;
        for (int i = 0; i < 900; ++i) {
            // Steps of 37 days modulo 1000 scatter the lines out of date order. As 37 and 1000
            // share no factor, the 900 lines fall on 900 different days, from 3 November 2023 on.
            const QDate day = QDate(2023, 11, 3).addDays((i * 37) % 1000);
            // Every eleventh line is at 23:30 UTC, which is already the next day in Paris. On the
            // last day of a month, the view and the plain functions must both keep it in the month
            // of its stored day.
            const QDateTime when = i % 11 == 0 ? QDateTime(day, QTime(23, 30), QTimeZone::utc())
                                               : QDateTime(day, QTime(i % 24, 0), Qt::LocalTime);
            list.push_back(line(QString("Ligne %1").arg(i), categories[i % categories.size()],
                                Money::fromCents(10 * (i % 13) + 7 * i), i % 3 == 0,
                                i == 450 ? QDateTime() : when));
        }
        const MonthFilters filters{type, "Toutes", search};
        const auto view = computeMonthView(list, month, filters);
        const auto members = monthTransactions(list, month);
        // Two empty lists would agree without testing anything, so only the 2026 row may have no
        // lines.
        QVERIFY(!members.empty() || month.year() == 2026);
        QCOMPARE(titles(view.monthTransactions), titles(members));
        QCOMPARE(titles(view.filteredTransactions), titles(filteredTransactions(members, filters)));
        // QCOMPARE leaves the test when it fails, so checking the sizes first keeps the indexes
        // below within both lists. The trend loop further down relies on the same order.
        QCOMPARE(view.categoryTotals.size(), categoryTotals(members).size());
        for (size_t i = 0; i < view.categoryTotals.size(); ++i) {
            QCOMPARE(view.categoryTotals[i].first, categoryTotals(members)[i].first);
            QCOMPARE(view.categoryTotals[i].second, categoryTotals(members)[i].second);
        }
        QCOMPARE(view.monthlyIncome, incomeFor(members));
        QCOMPARE(view.monthlyExpenses, expensesFor(members));
        QCOMPARE(view.totalBalance, totalBalance(list));
        QCOMPARE(view.carriedBalance, carriedBalance(list, month));
        QCOMPARE(view.monthlyBalance, monthlyBalance(list, month));
        const auto trend = lastSixMonths(list, month);
        QCOMPARE(view.lastSixMonths.size(), trend.size());
        for (size_t i = 0; i < trend.size(); ++i) {
            QCOMPARE(view.lastSixMonths[i].label, trend[i].label);
            QCOMPARE(view.lastSixMonths[i].income, trend[i].income);
            QCOMPARE(view.lastSixMonths[i].expenses, trend[i].expenses);
        }
    }
};

// Supplies main() with a QCoreApplication, so the test needs no display. The .moc file is included
// after the class because Q_OBJECT is used in a source file, not in a header.
QTEST_GUILESS_MAIN(TestMonthFigures)
#include "tst_month_figures.moc"
