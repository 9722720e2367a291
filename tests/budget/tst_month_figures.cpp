// The month page's figures over small lists: month membership and the carried balance at the month
// boundary, the sums that leave out transfers between own accounts, category totals, the filters,
// the six-month trend, month moves, account labels, and the one-pass view against the plain
// functions. Run in Europe/Paris so that a date read with a zone and the local day can differ.
#include "app/api/value_rules.h"
#include "app/budget/month_figures.h"

#include <QTest>
#include <QTimeZone>
#include <bit>
#include <ctime>

using namespace mivelo;

namespace {

QDateTime local(int y, int m, int d, int h = 12, int min = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::LocalTime);
}

Transaction line(const QString& title, const QString& category, double amount, bool isIncome,
                 const QDateTime& date) {
    Transaction t;
    t.title = title;
    t.category = category;
    t.amount = amount;
    t.isIncome = isIncome;
    t.transactionDate = date;
    return t;
}

Transaction expense(const QString& title, const QString& category, double amount, const QDateTime& date) {
    return line(title, category, amount, false, date);
}
Transaction income(const QString& title, const QString& category, double amount, const QDateTime& date) {
    return line(title, category, amount, true, date);
}

QStringList titles(const std::vector<Transaction>& list) {
    QStringList out;
    for (const auto& t : list) out << t.title;
    return out;
}

bool sameBits(double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }

// The worked example: an income of 100 on the last day of March, an expense of 30 in February, and
// a 40 transfer between own accounts in March.
std::vector<Transaction> exampleList() {
    return {income("Salaire", "Revenus", 100, local(2025, 3, 31, 23, 59, 59)),
            expense("Courses", "Alimentation", 30, local(2025, 2, 10)),
            expense("Vers épargne", "Transfert bancaire", 40, local(2025, 3, 5))};
}

}  // namespace

class TestMonthFigures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("TZ", "Europe/Paris");
        tzset();
        QCOMPARE(local(2025, 1, 15).offsetFromUtc(), 3600);
    }

    // Month membership uses the calendar day only; the carried balance takes the lines of earlier
    // days, so a line is in the month or carried, never both.
    void membershipAndCarry_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("inMarch");
        QTest::addColumn<bool>("carried");
        QTest::newRow("midnight on the first day") << local(2025, 3, 1, 0, 0) << true << false;
        QTest::newRow("last instant of February") << local(2025, 2, 28, 23, 59, 59, 999) << false << true;
        QTest::newRow("last instant of March") << local(2025, 3, 31, 23, 59, 59, 999) << true << false;
        QTest::newRow("midnight on the first of April") << local(2025, 4, 1, 0, 0) << false << false;
        QTest::newRow("March of another year") << local(2024, 3, 15) << false << true;
        QTest::newRow("March of a later year") << local(2026, 3, 15) << false << false;
        // 23:30 UTC on 28 February is 00:30 on 1 March in Paris: the day as stored decides.
        QTest::newRow("zoned date keeps its stored day")
            << *parseIsoDateTime(u"2025-02-28T23:30:00Z") << false << true;
        QTest::newRow("zoned date on the last evening of March")
            << *parseIsoDateTime(u"2025-03-31T22:30:00Z") << true << false;
        QTest::newRow("no date") << QDateTime() << false << false;
    }
    void membershipAndCarry() {
        QFETCH(QDateTime, date);
        QFETCH(bool, inMarch);
        QFETCH(bool, carried);
        const std::vector<Transaction> list{expense("Ligne", "Logement", 25, date)};
        const QDate march(2025, 3, 1);
        QCOMPARE(isInMonth(list[0], march), inMarch);
        QCOMPARE(isInMonth(list[0], QDate(2025, 3, 17)), inMarch);  // any day stands for its month
        QCOMPARE(int(monthTransactions(list, march).size()), inMarch ? 1 : 0);
        QCOMPARE(carriedBalance(list, march), carried ? -25.0 : 0.0);
        QCOMPARE(totalBalance(list), -25.0);  // every line counts in the total, dated or not

        const auto view = computeMonthView(list, march, MonthFilters{});
        QCOMPARE(int(view.monthTransactions.size()), inMarch ? 1 : 0);
        QCOMPARE(view.carriedBalance, carried ? -25.0 : 0.0);
        QCOMPARE(view.totalBalance, -25.0);
    }

    // Carried, month and total balances across months; the transfer counts in none of them.
    void balancesAcrossMonths_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<double>("carried");
        QTest::addColumn<double>("income");
        QTest::addColumn<double>("expenses");
        QTest::addColumn<double>("balance");
        QTest::newRow("January, before everything") << QDate(2025, 1, 1) << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("February") << QDate(2025, 2, 1) << 0.0 << 0.0 << 30.0 << -30.0;
        QTest::newRow("March") << QDate(2025, 3, 1) << -30.0 << 100.0 << 0.0 << 70.0;
        QTest::newRow("April carries both months") << QDate(2025, 4, 1) << 70.0 << 0.0 << 0.0 << 70.0;
        QTest::newRow("a year later") << QDate(2026, 4, 9) << 70.0 << 0.0 << 0.0 << 70.0;
    }
    void balancesAcrossMonths() {
        QFETCH(QDate, month);
        QFETCH(double, carried);
        QFETCH(double, income);
        QFETCH(double, expenses);
        QFETCH(double, balance);
        const auto list = exampleList();
        const auto members = monthTransactions(list, month);
        QCOMPARE(carriedBalance(list, month), carried);
        QCOMPARE(incomeFor(members), income);
        QCOMPARE(expensesFor(members), expenses);
        QCOMPARE(monthlyBalance(list, month), balance);
        QCOMPARE(totalBalance(list), 70.0);

        const auto view = computeMonthView(list, month, MonthFilters{});
        QCOMPARE(view.carriedBalance, carried);
        QCOMPARE(view.monthlyIncome, income);
        QCOMPARE(view.monthlyExpenses, expenses);
        QCOMPARE(view.monthlyBalance, balance);
        QCOMPARE(view.totalBalance, 70.0);
    }

    void emptyMonthKeepsTheCarriedBalance() {
        const auto list = exampleList();
        const QDate may(2025, 5, 1);
        const auto view = computeMonthView(list, may, MonthFilters{});
        QVERIFY(view.monthTransactions.empty());
        QVERIFY(view.filteredTransactions.empty());
        QVERIFY(view.categoryTotals.empty());
        QCOMPARE(view.monthlyIncome, 0.0);
        QCOMPARE(view.monthlyExpenses, 0.0);
        QCOMPARE(view.monthlyBalance, view.carriedBalance);
        QCOMPARE(view.carriedBalance, 70.0);
        QVERIFY(categoryTotals(monthTransactions(list, may)).empty());
    }

    // The 40 transfer is listed, but in no sum, balance, trend bar or category total.
    void transferBetweenOwnAccountsInNoFigure() {
        const auto list = exampleList();
        const QDate march(2025, 3, 1);
        const auto members = monthTransactions(list, march);
        QCOMPARE(titles(members), (QStringList{"Salaire", "Vers épargne"}));
        QVERIFY(categoryTotals(members).empty());
        QVERIFY(computeMonthView(list, march, MonthFilters{}).categoryTotals.empty());
        QCOMPARE(expensesFor(members), 0.0);
        const auto trend = lastSixMonths(list, march);
        QCOMPARE(trend.back(), MonthSummary("Mar", 100, 0));

        // The match is exact: another spelling is an ordinary expense.
        auto other = list;
        other[2].category = "transfert bancaire";
        QCOMPARE(expensesFor(monthTransactions(other, march)), 40.0);
        QCOMPARE(monthlyBalance(other, march), 30.0);
        QCOMPARE(lastSixMonths(other, march).back(), MonthSummary("Mar", 100, 40));
        QCOMPARE(categoryTotals(monthTransactions(other, march)), (CategoryTotals{{"transfert bancaire", 40.0}}));
    }

    void categoryTotalsInFirstAppearanceOrder() {
        const std::vector<Transaction> month{
            expense("Loyer", "Logement", 700, local(2025, 3, 1)),
            income("Salaire", "Revenus", 2000, local(2025, 3, 2)),
            expense("Marché", "Alimentation", 20.5, local(2025, 3, 3)),
            income("Aide", "Logement", 150, local(2025, 3, 4)),  // incomes never count
            expense("Charges", "Logement", 80, local(2025, 3, 5)),
            expense("Gîte", "logement", 12, local(2025, 3, 6)),  // names are case-sensitive
            expense("Vers livret", "Transfert bancaire", 40, local(2025, 3, 7)),
            expense("Boulangerie", "Alimentation", 4.5, local(2025, 3, 8)),
        };
        // The move between own accounts is no expense: it takes no slice.
        const CategoryTotals expected{{"Logement", 780.0}, {"Alimentation", 25.0}, {"logement", 12.0}};
        QCOMPARE(categoryTotals(month), expected);
        QCOMPARE(computeMonthView(month, QDate(2025, 3, 1), MonthFilters{}).categoryTotals, expected);
    }

    // Type, category and search filters, alone and combined.
    void filters_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Loyer", "Aide logement", "Courses Carrefour", "Boulangerie", "Salaire", "École",
                              "Vers livret"};
        QTest::newRow("no filter") << "Tous" << "Toutes" << "" << all;
        QTest::newRow("incomes") << "Revenus" << "Toutes" << ""
                                 << QStringList{"Aide logement", "Salaire"};
        QTest::newRow("expenses, transfers included")
            << "Dépenses" << "Toutes" << ""
            << QStringList{"Loyer", "Courses Carrefour", "Boulangerie", "École", "Vers livret"};
        QTest::newRow("incomes in Logement") << "Revenus" << "Logement" << "" << QStringList{"Aide logement"};
        QTest::newRow("expenses in Logement") << "Dépenses" << "Logement" << "" << QStringList{"Loyer"};
        QTest::newRow("unknown type passes nothing") << "Autre" << "Toutes" << "" << QStringList{};
        QTest::newRow("category is case-sensitive") << "Tous" << "logement" << "" << QStringList{};
        QTest::newRow("first letters in capitals") << "Tous" << "Toutes" << "COUR"
                                                   << QStringList{"Courses Carrefour"};
        QTest::newRow("part of a category name") << "Tous" << "Toutes" << "LIMENT"
                                                 << QStringList{"Courses Carrefour", "Boulangerie"};
        QTest::newRow("accented capitals") << "Tous" << "Toutes" << "ÉCO" << QStringList{"École"};
        QTest::newRow("title or category") << "Tous" << "Toutes" << "logement"
                                           << QStringList{"Loyer", "Aide logement"};
        QTest::newRow("all three combined") << "Dépenses" << "Logement" << "loy" << QStringList{"Loyer"};
        QTest::newRow("search narrows the category")
            << "Tous" << "Alimentation" << "boul" << QStringList{"Boulangerie"};
        QTest::newRow("no match") << "Tous" << "Toutes" << "zzz" << QStringList{};
    }
    void filters() {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const QDate march(2025, 3, 1);
        const std::vector<Transaction> list{
            expense("Loyer", "Logement", 700, local(2025, 3, 1)),
            income("Aide logement", "Logement", 150, local(2025, 3, 2)),
            expense("Courses Carrefour", "Alimentation", 60, local(2025, 3, 3)),
            expense("Loyer", "Logement", 700, local(2025, 2, 1)),  // another month: never listed
            expense("Boulangerie", "Alimentation", 4, local(2025, 3, 4)),
            income("Salaire", "Revenus", 2000, local(2025, 3, 5)),
            expense("École", "Autre", 30, local(2025, 3, 6)),
            expense("Vers livret", "Transfert bancaire", 40, local(2025, 3, 7)),
        };
        const MonthFilters filters{type, category, search};
        QCOMPARE(titles(filteredTransactions(monthTransactions(list, march), filters)), expected);
        const MonthView direct = computeMonthView(list, march, filters);
        QCOMPARE(titles(direct.filteredTransactions), expected);
        // Filtering again a view made for other filters gives the same list, positions included.
        for (const MonthFilters& before : {MonthFilters{}, MonthFilters{"Revenus", "Logement", "zzz"}}) {
            MonthView refiltered = computeMonthView(list, march, before);
            applyFilters(refiltered, filters);
            QCOMPARE(titles(refiltered.filteredTransactions), expected);
            QCOMPARE(refiltered.filteredPositions, direct.filteredPositions);
            QCOMPARE(refiltered.categoryTotals, direct.categoryTotals);
        }
        QCOMPARE(filters.isActive(), type != "Tous" || category != "Toutes" || !search.isEmpty());
    }

    void sixMonthTrend_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("March 2025 across the year end")
            << QDate(2025, 3, 1) << QStringList{"Oct", "Nov", "Déc", "Jan", "Fév", "Mar"};
        QTest::newRow("January 2025") << QDate(2025, 1, 20)
                                      << QStringList{"Aoû", "Sep", "Oct", "Nov", "Déc", "Jan"};
        QTest::newRow("June, one year") << QDate(2025, 6, 1)
                                        << QStringList{"Jan", "Fév", "Mar", "Avr", "Mai", "Juin"};
    }
    void sixMonthTrend() {
        QFETCH(QDate, month);
        QFETCH(QStringList, labels);
        const std::vector<Transaction> list{expense("A", "Logement", 1, local(2025, 3, 1))};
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
        const std::vector<Transaction> list{
            income("Avant", "Revenus", 500, local(2024, 9, 30, 23, 59)),  // just before the window
            income("Prime", "Revenus", 200, local(2024, 10, 1, 0, 0)),
            expense("Cadeaux", "Autre", 80, local(2024, 12, 24)),
            expense("Vers livret", "Transfert bancaire", 40, local(2024, 12, 26)),
            expense("Cadeaux", "Autre", 7, local(2023, 12, 24)),  // December of the year before
            income("Salaire", "Revenus", 1500, local(2025, 3, 31)),
            expense("Loyer", "Logement", 700, local(2025, 3, 2)),
            expense("Après", "Logement", 9, local(2025, 4, 1, 0, 0)),  // just after the window
        };
        const std::vector<MonthSummary> expected{{"Oct", 200, 0}, {"Nov", 0, 0},   {"Déc", 0, 80},
                                                 {"Jan", 0, 0},   {"Fév", 0, 0}, {"Mar", 1500, 700}};
        QCOMPARE(lastSixMonths(list, QDate(2025, 3, 1)), expected);
        QCOMPARE(computeMonthView(list, QDate(2025, 3, 1), MonthFilters{}).lastSixMonths, expected);
    }

    void changeMonth_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("January back to December") << QDate(2025, 1, 1) << -1 << QDate(2024, 12, 1);
        QTest::newRow("December on to January") << QDate(2024, 12, 1) << 1 << QDate(2025, 1, 1);
        QTest::newRow("any day gives a first day") << QDate(2025, 1, 31) << 1 << QDate(2025, 2, 1);
        QTest::newRow("several years back") << QDate(2025, 3, 1) << -27 << QDate(2022, 12, 1);
        QTest::newRow("no move") << QDate(2025, 3, 1) << 0 << QDate(2025, 3, 1);
    }
    void changeMonth() {
        QFETCH(QDate, from);
        QFETCH(int, count);
        QFETCH(QDate, expected);
        QCOMPARE(mivelo::changeMonth(from, count), expected);
    }

    void goToCurrentMonthIsTheFirstDay() {
        QCOMPARE(goToCurrentMonth(QDate(2025, 7, 19)), QDate(2025, 7, 1));
        QCOMPARE(goToCurrentMonth(QDate(2024, 2, 29)), QDate(2024, 2, 1));
    }

    void bankLabel_data() {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no id") << std::optional<QString>() << "";
        QTest::newRow("empty id") << std::optional<QString>("") << "";
        QTest::newRow("unknown id") << std::optional<QString>("9") << "";
        QTest::newRow("name trimmed") << std::optional<QString>("1") << "Courant";
        QTest::newRow("empty name gives the bank name") << std::optional<QString>("2") << "Banque Populaire";
        QTest::newRow("blank account skipped for a later one") << std::optional<QString>("3") << "Second";
        QTest::newRow("only blank accounts") << std::optional<QString>("4") << "";
    }
    void bankLabel() {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, expected);
        const std::vector<BankAccount> banks{
            BankAccount(std::nullopt, std::nullopt, "Sans id", "", std::nullopt, 0),
            BankAccount("1", std::nullopt, "  Courant  ", "BNP", std::nullopt, 0),
            BankAccount("2", std::nullopt, "", "  Banque Populaire ", std::nullopt, 0),
            BankAccount("3", std::nullopt, "  ", " ", std::nullopt, 0),
            BankAccount("3", std::nullopt, "Second", "", std::nullopt, 0),
            BankAccount("4", std::nullopt, "", "", std::nullopt, 0),
        };
        QCOMPARE(bankLabelForId(banks, id), expected);
    }

    // The one-pass view gives, bit for bit, what the plain functions give, on a list mixing months,
    // years, directions, transfers, zoned and missing dates, and sums that do not round evenly.
    void oneViewMatchesThePlainFunctions_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("search");
        QTest::newRow("middle of the data") << QDate(2025, 2, 1) << "Tous" << "";
        QTest::newRow("first month") << QDate(2023, 11, 1) << "Dépenses" << "";
        QTest::newRow("past the end") << QDate(2026, 8, 1) << "Tous" << "";
        QTest::newRow("January with a search") << QDate(2025, 1, 1) << "Revenus" << "ligne 1";
    }
    void oneViewMatchesThePlainFunctions() {
        QFETCH(QDate, month);
        QFETCH(QString, type);
        QFETCH(QString, search);
        const QStringList categories{"Alimentation", "Logement", "Transfert bancaire", "Revenus", "Virement"};
        std::vector<Transaction> list;
        for (int i = 0; i < 900; ++i) {
            const QDate day = QDate(2023, 11, 3).addDays((i * 37) % 1000);
            const QDateTime when = i % 11 == 0 ? QDateTime(day, QTime(23, 30), QTimeZone::utc())
                                               : QDateTime(day, QTime(i % 24, 0), Qt::LocalTime);
            list.push_back(line(QString("Ligne %1").arg(i), categories[i % categories.size()],
                                0.1 * (i % 13) + 0.07 * i, i % 3 == 0, i == 450 ? QDateTime() : when));
        }
        const MonthFilters filters{type, "Toutes", search};
        const auto view = computeMonthView(list, month, filters);
        const auto members = monthTransactions(list, month);
        QVERIFY(!members.empty() || month.year() == 2026);
        QCOMPARE(titles(view.monthTransactions), titles(members));
        QCOMPARE(titles(view.filteredTransactions), titles(filteredTransactions(members, filters)));
        QCOMPARE(view.categoryTotals.size(), categoryTotals(members).size());
        for (size_t i = 0; i < view.categoryTotals.size(); ++i) {
            QCOMPARE(view.categoryTotals[i].first, categoryTotals(members)[i].first);
            QVERIFY(sameBits(view.categoryTotals[i].second, categoryTotals(members)[i].second));
        }
        QVERIFY(sameBits(view.monthlyIncome, incomeFor(members)));
        QVERIFY(sameBits(view.monthlyExpenses, expensesFor(members)));
        QVERIFY(sameBits(view.totalBalance, totalBalance(list)));
        QVERIFY(sameBits(view.carriedBalance, carriedBalance(list, month)));
        QVERIFY(sameBits(view.monthlyBalance, monthlyBalance(list, month)));
        const auto trend = lastSixMonths(list, month);
        QCOMPARE(view.lastSixMonths.size(), trend.size());
        for (size_t i = 0; i < trend.size(); ++i) {
            QCOMPARE(view.lastSixMonths[i].label, trend[i].label);
            QVERIFY(sameBits(view.lastSixMonths[i].income, trend[i].income));
            QVERIFY(sameBits(view.lastSixMonths[i].expenses, trend[i].expenses));
        }
    }
};

QTEST_GUILESS_MAIN(TestMonthFigures)
#include "tst_month_figures.moc"
