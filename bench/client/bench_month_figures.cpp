// SPDX-License-Identifier: GPL-3.0-or-later
// One rebuild of the month page's figures over 50,000 transactions spread over ten years, against a
// plain scan of the same list (summing its amounts) measured in the same run. A rebuild is every
// figure the page reads: month list, filtered list, category totals, month income and expenses,
// carried, month and total balances, six-month trend, recurring forecast and the account label of
// every listed card. Targets: within one frame (16 ms) and within 10 plain scans.
//
// `PlainScan` is the reference. With --benchmark_repetitions the ratios use the medians. `MonthRebuild` uses the one-pass view with the filters at rest,
// `MonthRebuildFiltered` with a search, a type and a category, and `SeparateGetters` computes each
// figure by its own function, as a page would without the view (for comparison only).
// `BudgetMonth` computes the month's budget figures over the same lines: 30 budgets of 15
// categories (two each, the second from 2020 on), all carrying their remainder from three years
// before the month, with the recurring items' promised amounts. Target: within one frame.
#include "bench/client/ratio_reporter.h"
#include "app/budget/budget_figures.h"
#include "app/budget/month_figures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace mivelo;

constexpr int kTransactions = 50000;
const QDate kSelectedMonth(2021, 6, 1);

struct Data {
    std::vector<Transaction> transactions;
    TransactionList list;  // the same lines as the client holds them
    std::vector<BankAccount> banks;
    std::vector<RecurringTransaction> recurring;
    std::vector<Budget> budgets;
};

const Data& data() {
    static const Data d = [] {
        Data out;
        for (int b = 0; b < 5; ++b)
            out.banks.emplace_back(
                QString::number(b + 1), QStringLiteral("1"), QStringLiteral("Compte %1").arg(b + 1),
                QStringLiteral("Banque %1").arg(b + 1), std::nullopt, 1000_eur * b);
        const QStringList expenseCategories{
            "Alimentation", "Logement",           "Transport", "Abonnement", "Virement",
            "Autre",        "Transfert bancaire", "Vacances",  "Santé",      "Loisirs"};
        const QStringList titles{"Courses",           "Loyer",     "Essence",     "Streaming",
                                 "Virement vers Léa", "Pharmacie", "Vers livret", "Hôtel",
                                 "Médecin",           "Cinéma"};
        // Ten years, 2016 to 2025, in the order a server lists them (by date).
        const QDate first(2016, 1, 1);
        const qint64 days = first.daysTo(QDate(2025, 12, 31)) + 1;
        out.transactions.reserve(kTransactions);
        for (int i = 0; i < kTransactions; ++i) {
            const QDate day = first.addDays(i * days / kTransactions);
            const bool isIncome = i % 9 == 0;
            const int c = (i * 7) % expenseCategories.size();
            Transaction t;
            t.id = QString::number(i + 1);
            t.userId = QStringLiteral("1");
            t.title = isIncome ? QStringLiteral("Salaire %1").arg(i % 12)
                               : titles[c] + QStringLiteral(" %1").arg(i);
            t.category = isIncome ? QStringLiteral("Revenus") : expenseCategories[c];
            t.categoryId = QString::number(c + 1);
            t.amount =
                Money::fromCents(isIncome ? 180000 + i % 400 * 100 : 350 + (i % 1000) * 100 / 7);
            t.isIncome = isIncome;
            t.transactionDate = QDateTime(day, QTime((i * 5) % 24, (i * 13) % 60), Qt::LocalTime);
            t.bankAccountId = QString::number(i % 5 + 1);
            t.isTransfer = t.category == bankTransferCategory;
            out.transactions.push_back(std::move(t));
        }
        out.list = TransactionList(out.transactions);
        const QStringList frequencies{"monthly", "weekly", "yearly"};
        for (int r = 0; r < 20; ++r) {
            RecurringTransaction item;
            item.id = QString::number(r + 1);
            item.title = QStringLiteral("Prélèvement %1").arg(r);
            item.amount = 9.99_eur + 1_eur * r;
            item.isIncome = r % 7 == 0;
            item.frequency = frequencies[r % 3];
            item.dayOfMonth = 1 + (r * 5) % 31;
            item.nextRun =
                QDateTime(QDate(2020, 1 + r % 12, 1 + r % 28), QTime(0, 0), Qt::LocalTime);
            if (r % 4 == 0)
                item.endDate = QDateTime(QDate(2022, 12, 31), QTime(0, 0), Qt::LocalTime);
            item.isActive = r % 5 != 0;
            out.recurring.push_back(std::move(item));
        }
        // Every expense category but the transfers, and six without any line.
        QStringList budgeted = expenseCategories;
        budgeted.removeAll(bankTransferCategory.toString());
        for (int extra = 0; budgeted.size() < 15; ++extra)
            budgeted.append(QStringLiteral("Projet %1").arg(extra + 1));
        for (int c = 0; c < budgeted.size(); ++c) {
            for (int part = 0; part < 2; ++part) {
                Budget budget;
                budget.id = QString::number(out.budgets.size() + 1);
                budget.categoryId = QString::number(c + 100);
                budget.category = budgeted[c];
                budget.amount = 150_eur + 10_eur * c + 50_eur * part;
                budget.rollover = true;
                budget.startMonth = part == 0 ? kSelectedMonth.addYears(-3) : QDate(2020, 1, 1);
                if (part == 0) budget.endMonth = QDate(2019, 12, 1);
                out.recurring[size_t(c)].category = budgeted[c];
                out.budgets.push_back(std::move(budget));
            }
        }
        return out;
    }();
    return d;
}

// What the page reads beyond the view: the forecast card and the account label of every card.
void readRestOfPage(const MonthView& view, const Data& d, const MonthFilters& filters) {
    Money forecast = recurringForecastForMonth(d.recurring, view.month);
    benchmark::DoNotOptimize(forecast);
    for (const auto& t : view.filteredTransactions) {
        QString label = bankLabelForId(d.banks, t.bankAccountId);
        benchmark::DoNotOptimize(label);
    }
    bool active = filters.isActive();
    benchmark::DoNotOptimize(active);
}

void PlainScan(benchmark::State& state) {
    const auto& d = data();
    for (auto _ : state) {
        Money sum;
        for (const auto& t : d.transactions) sum += t.amount;
        benchmark::DoNotOptimize(sum);
    }
}

void rebuild(benchmark::State& state, const MonthFilters& filters) {
    const auto& d = data();
    size_t listed = 0;
    for (auto _ : state) {
        MonthView view = computeMonthView(d.list, kSelectedMonth, filters);
        readRestOfPage(view, d, filters);
        listed = view.filteredTransactions.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["listed"] = static_cast<double>(listed);
}

void MonthRebuild(benchmark::State& state) { rebuild(state, MonthFilters{}); }

void MonthRebuildFiltered(benchmark::State& state) {
    rebuild(state, MonthFilters{QStringLiteral("Dépenses"), QStringLiteral("Alimentation"),
                                QStringLiteral("COUR")});
}

void SeparateGetters(benchmark::State& state) {
    const auto& d = data();
    const MonthFilters filters;
    for (auto _ : state) {
        const auto members = monthTransactions(d.transactions, kSelectedMonth);
        auto filtered = filteredTransactions(members, filters);
        auto totals = categoryTotals(members);
        Money figures[] = {incomeFor(members), expensesFor(members), totalBalance(d.transactions),
                           carriedBalance(d.transactions, kSelectedMonth),
                           monthlyBalance(d.transactions, kSelectedMonth)};
        auto trend = lastSixMonths(d.transactions, kSelectedMonth);
        MonthView view;
        view.month = kSelectedMonth;
        view.filteredTransactions = std::move(filtered);
        readRestOfPage(view, d, filters);
        benchmark::DoNotOptimize(totals);
        benchmark::DoNotOptimize(figures);
        benchmark::DoNotOptimize(trend);
    }
}

void BudgetMonthFigures(benchmark::State& state) {
    const auto& d = data();
    size_t lines = 0;
    for (auto _ : state) {
        BudgetMonth figures = computeBudgetMonth(d.list, d.budgets, d.recurring, kSelectedMonth);
        lines = figures.lines.size();
        benchmark::DoNotOptimize(figures);
    }
    state.counters["budgets"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK(PlainScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(MonthRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(MonthRebuildFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(SeparateGetters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BudgetMonthFigures)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    data();  // built before timing
    mivelo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& ms = reporter.msPerIteration;
    const auto scan = ms.find("PlainScan");
    if (scan == ms.end() || scan->second <= 0) return 0;
    std::printf("\n%d transactions over ten years; reference PlainScan = %.4f ms\n", kTransactions,
                scan->second);
    for (const auto& [name, value] : ms) {
        if (name == "PlainScan") continue;
        std::printf("%-22s %8.4f ms per rebuild = %6.2f plain scans (targets: 16 ms, 10 scans)\n",
                    name.c_str(), value, value / scan->second);
    }
    return 0;
}
