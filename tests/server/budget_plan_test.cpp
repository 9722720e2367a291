// SPDX-License-Identifier: GPL-3.0-or-later
// The months a written budget takes from its category's other budgets, without a database: each
// case gives the category's budgets, the months written, and the category's budgets after.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/service/budget_plan_service.h"

namespace mivelo::server {
namespace {

// Checks how a category's existing budgets give way when a new one is written over some of their
// months, working purely on values in memory. Each table case lists existing budgets in this short
// form, which budget turns into full rows; planBudgetMonths then says which rows to delete, change
// or add. The after helper applies that plan to the list and renders the result as text lines,
// compared with the expected ones. While doing so it also checks that no two budgets share a
// month. A separate test covers reading, printing, stepping and comparing months.
struct Span {
    Id id;
    const char* start;
    const char* end;  // nullptr: runs on
    std::int64_t amountCents;
    bool rollover;
};

// A bad month in a table is reported but does not stop the test: a fatal assertion needs a
// function returning void, so a default Month is returned instead.
Month month(const char* text) {
    const auto m = parseMonth(text);
    EXPECT_TRUE(m.has_value()) << text;
    return m.value_or(Month{});
}

// A null pointer stands for an open end and becomes nullopt, so it is not reported as an
// unreadable month.
std::optional<Month> optionalMonth(const char* text) {
    if (!text) return std::nullopt;
    return month(text);
}

// Uses the same category number, 9, as the written budget in the test, so all the rows of a case
// belong to one category.
CategoryBudget budget(const Span& s) {
    CategoryBudget b;
    b.id = s.id;
    b.fields.categoryId = 9;
    b.fields.amountCents = s.amountCents;
    b.fields.rollover = s.rollover;
    b.fields.startMonth = month(s.start);
    b.fields.endMonth = optionalMonth(s.end);
    return b;
}

// "<who> <start>..<end> <cents>[ R]": who is the row's id, W for the written one and + for a row
// added by a split.
std::string describe(const std::string& who, const BudgetInput& b) {
    // An open end prints nothing after the dots, for example "1 2027-04.. 30000 R" for row 1
    // running on from April with rollover.
    return who + " " + formatMonth(b.startMonth) + ".." +
           (b.endMonth ? formatMonth(*b.endMonth) : "") + " " + std::to_string(b.amountCents) +
           (b.rollover ? " R" : "");
}

// The category's budgets once the plan is written, by start month; fails when two share a month.
std::vector<std::string> after(const std::vector<CategoryBudget>& others,
                               const BudgetMonthsPlan& plan, const BudgetInput& written) {
    // The plan covers only the other budgets, so the written one is put in by hand, marked W.
    std::vector<std::pair<std::string, BudgetInput>> rows{{"W", written}};
    for (const auto& b : others) {
        // Deletion is looked at first: a row listed as deleted is dropped even if it also appears
        // among the changed ones.
        if (std::count(plan.deleted.begin(), plan.deleted.end(), b.id)) continue;
        const auto changed = std::find_if(plan.changed.begin(), plan.changed.end(),
                                          [&](const auto& c) { return c.id == b.id; });
        // find_if above takes the first match only, so a second change for the same id would go
        // unnoticed without this check.
        EXPECT_LE(std::count_if(plan.changed.begin(), plan.changed.end(),
                                [&](const auto& c) { return c.id == b.id; }),
                  1);
        rows.emplace_back(std::to_string(b.id),
                          changed == plan.changed.end() ? b.fields : changed->fields);
    }
    for (const auto& a : plan.added) rows.emplace_back("+", a);
    // Sorting is what makes the neighbour check below enough. Two rows with the same start may
    // come out in either order, but they fail that check anyway.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.startMonth < b.second.startMonth;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& b = rows[i].second;
        // A row must cover at least one month; a start equal to its end is a valid single month.
        EXPECT_TRUE(!b.endMonth || b.startMonth <= *b.endMonth) << describe(rows[i].first, b);
        // Each row except the last needs an end, and that end must lie before the next start. A
        // row ending 2027-02 may be followed by one starting 2027-03, but not by one starting
        // 2027-02.
        if (i + 1 < rows.size()) {
            EXPECT_TRUE(b.endMonth && *b.endMonth < rows[i + 1].second.startMonth)
                << describe(rows[i].first, b) << " overlaps "
                << describe(rows[i + 1].first, rows[i + 1].second);
        }
        out.push_back(describe(rows[i].first, b));
    }
    return out;
}

// A null end means the written budget runs on. The expected lines must be in order of start month,
// because after sorts its result that way.
struct PlanCase {
    const char* name;
    std::vector<Span> others;
    const char* start;
    const char* end;
    std::vector<std::string> expected;
};

// gtest finds this function by its argument type and prints the case name; otherwise a failure
// would show the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class BudgetPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BudgetPlanTest, TheWrittenBudgetTakesItsMonthsFromTheOthers) {
    const auto& c = GetParam();
    std::vector<CategoryBudget> others;
    for (const auto& s : c.others) others.push_back(budget(s));
    // Rollover is left at its default, and the expected W lines carry no R. The amount of 40000
    // differs from those of the other budgets, so a mixed-up row is visible.
    BudgetInput written;
    written.categoryId = 9;
    written.amountCents = 40000;
    written.startMonth = month(c.start);
    written.endMonth = optionalMonth(c.end);
    // The plan receives only the months of the written budget, not its amount or rollover, so it
    // can depend only on the periods.
    const auto plan = planBudgetMonths(others, written.startMonth, written.endMonth);
    EXPECT_EQ(after(others, plan, written), c.expected);
    // Untouched rows are left out of the plan.
    for (const auto& changed : plan.changed) {
        // A changed row must carry the id of an existing budget. The assertion is fatal because
        // the iterator is used right after it.
        const auto before = std::find_if(others.begin(), others.end(),
                                         [&](const auto& b) { return b.id == changed.id; });
        ASSERT_NE(before, others.end());
        // At least one end of the period must differ, otherwise the row did not belong in the
        // plan. Amount and rollover must stay the same: giving up months changes nothing else
        // about a budget.
        EXPECT_TRUE(before->fields.startMonth != changed.fields.startMonth ||
                    before->fields.endMonth != changed.fields.endMonth)
            << changed.id;
        EXPECT_EQ(before->fields.amountCents, changed.fields.amountCents);
        EXPECT_EQ(before->fields.rollover, changed.fields.rollover);
    }
}

// In OneCoveringBothSidesIsSplit, row 1 runs on from 2027-01 and 2027-03..2027-04 is written. Row
// 1 keeps its id and ends in 2027-02, and a new row starts in 2027-05 with the same amount and
// rollover. When nothing is left before the written months, row 1 itself moves to the later start
// instead, as in SameStartWithAnEndLeavesTheRestToTheOldOne. An end on 2100-01, the last month,
// leaves no later part. The case names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Months, BudgetPlanTest,
    ::testing::Values(
        PlanCase{"LaterStartEndsTheOldOneTheMonthBefore",
                 {{1, "2027-01", nullptr, 30000, false}},
                 "2027-03",
                 nullptr,
                 {"1 2027-01..2027-02 30000", "W 2027-03.. 40000"}},
        PlanCase{"LaterStartEndsAnOldOneWithAnEndWithin",
                 {{1, "2027-01", "2027-06", 30000, false}},
                 "2027-03",
                 nullptr,
                 {"1 2027-01..2027-02 30000", "W 2027-03.. 40000"}},
        PlanCase{"SameStartMonthReplaces",
                 {{1, "2027-01", nullptr, 30000, true}},
                 "2027-01",
                 nullptr,
                 {"W 2027-01.. 40000"}},
        PlanCase{"SameSingleMonthReplaces",
                 {{1, "2027-03", "2027-03", 30000, false}},
                 "2027-03",
                 "2027-03",
                 {"W 2027-03..2027-03 40000"}},
        PlanCase{"SameStartWithAnEndLeavesTheRestToTheOldOne",
                 {{1, "2027-01", nullptr, 30000, true}},
                 "2027-01",
                 "2027-03",
                 {"W 2027-01..2027-03 40000", "1 2027-04.. 30000 R"}},
        PlanCase{"WithinAreDeleted",
                 {{1, "2027-03", "2027-04", 30000, false}, {2, "2027-05", "2027-06", 20000, false}},
                 "2027-02",
                 "2027-06",
                 {"W 2027-02..2027-06 40000"}},
        PlanCase{"AnOpenEndTakesEveryLaterBudget",
                 {{1, "2027-03", "2027-04", 30000, false}, {2, "2027-05", nullptr, 20000, false}},
                 "2027-02",
                 nullptr,
                 {"W 2027-02.. 40000"}},
        PlanCase{"OneOverlappingTheEndStartsTheMonthAfter",
                 {{1, "2027-03", "2027-08", 30000, false}},
                 "2027-01",
                 "2027-05",
                 {"W 2027-01..2027-05 40000", "1 2027-06..2027-08 30000"}},
        PlanCase{"OneRunningOnPastTheEndStartsTheMonthAfter",
                 {{1, "2027-03", nullptr, 30000, false}},
                 "2027-01",
                 "2027-05",
                 {"W 2027-01..2027-05 40000", "1 2027-06.. 30000"}},
        PlanCase{"OneCoveringBothSidesIsSplit",
                 {{1, "2027-01", nullptr, 30000, true}},
                 "2027-03",
                 "2027-04",
                 {"1 2027-01..2027-02 30000 R", "W 2027-03..2027-04 40000", "+ 2027-05.. 30000 R"}},
        PlanCase{
            "ASplitKeepsTheOldEnd",
            {{1, "2027-01", "2027-12", 30000, false}},
            "2027-03",
            "2027-04",
            {"1 2027-01..2027-02 30000", "W 2027-03..2027-04 40000", "+ 2027-05..2027-12 30000"}},
        PlanCase{"EndingOnTheWrittenEndIsNoSplit",
                 {{1, "2027-01", "2027-05", 30000, false}},
                 "2027-03",
                 "2027-05",
                 {"1 2027-01..2027-02 30000", "W 2027-03..2027-05 40000"}},
        PlanCase{"BudgetsOutsideTheMonthsStayAsTheyAre",
                 {{1, "2026-01", "2026-12", 30000, false}, {2, "2027-07", nullptr, 20000, false}},
                 "2027-01",
                 "2027-06",
                 {"1 2026-01..2026-12 30000", "W 2027-01..2027-06 40000", "2 2027-07.. 20000"}},
        PlanCase{"SeveralAtOnce",
                 {{1, "2027-01", "2027-02", 10000, false},
                  {2, "2027-03", "2027-05", 20000, false},
                  {3, "2027-06", nullptr, 30000, false}},
                 "2027-02",
                 "2027-06",
                 {"1 2027-01..2027-01 10000", "W 2027-02..2027-06 40000", "3 2027-07.. 30000"}},
        PlanCase{"AJanuaryStartEndsTheOldOneInDecember",
                 {{1, "2026-06", nullptr, 30000, false}},
                 "2027-01",
                 nullptr,
                 {"1 2026-06..2026-12 30000", "W 2027-01.. 40000"}},
        PlanCase{"ADecemberEndMovesTheNextStartToJanuary",
                 {{1, "2026-10", nullptr, 30000, false}},
                 "2026-06",
                 "2026-12",
                 {"W 2026-06..2026-12 40000", "1 2027-01.. 30000"}},
        PlanCase{"ASplitAcrossTheYearEnd",
                 {{1, "2026-01", nullptr, 30000, false}},
                 "2026-12",
                 "2027-01",
                 {"1 2026-01..2026-11 30000", "W 2026-12..2027-01 40000", "+ 2027-02.. 30000"}},
        PlanCase{"MonthsCompareByYearFirst",
                 {{1, "2026-11", "2027-02", 30000, false}},
                 "2027-01",
                 nullptr,
                 {"1 2026-11..2026-12 30000", "W 2027-01.. 40000"}},
        PlanCase{"NoOtherBudget", {}, "2027-01", nullptr, {"W 2027-01.. 40000"}},
        // No request names a month after the last accepted one: a budget ending on it leaves
        // nothing after it, neither the part of a split nor a budget moved on.
        PlanCase{"NoSplitPastTheLastMonth",
                 {{1, "2027-01", nullptr, 30000, false}},
                 "2100-01",
                 "2100-01",
                 {"1 2027-01..2099-12 30000", "W 2100-01..2100-01 40000"}},
        PlanCase{"NoBudgetMovedPastTheLastMonth",
                 {{1, "2099-11", nullptr, 30000, false}},
                 "2099-06",
                 "2100-01",
                 {"W 2099-06..2100-01 40000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonthTest, MonthsReadStrictlyAndStepAcrossYears) {
    // Besides wrong shapes and month numbers, years too far out are refused: 1899-12 and 2201-01
    // are well formed but do not parse.
    for (const char* bad : {"2027-13", "2027-00", "2027-1", "27-01", "2027/01", "2027-01-01", "",
                            "1899-12", "2201-01", "2027-0a"})
        EXPECT_EQ(parseMonth(bad), std::nullopt) << bad;
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(parseMonth("2027-09"), (Month{2027, 9}));
    EXPECT_EQ(formatMonth(Month{2027, 9}), "2027-09");
    // Steps go both ways and may exceed a year: 2027-03 minus 15 goes back 12 months to 2026-03,
    // then 3 more to 2025-12. The last step reaches 1999-12, so addMonths does not stop at
    // 2000-01.
    const struct {
        Month from;
        int months;
        Month expected;
    } steps[] = {{{2026, 12}, 1, {2027, 1}},   {{2027, 1}, -1, {2026, 12}},
                 {{2027, 3}, -15, {2025, 12}}, {{2027, 11}, 14, {2029, 1}},
                 {{2027, 5}, 0, {2027, 5}},    {{2000, 1}, -1, {1999, 12}}};
    for (const auto& s : steps)
        EXPECT_EQ(addMonths(s.from, s.months), s.expected)
            << formatMonth(s.from) << " " << s.months;
    // The year decides before the month: December 2026 comes before January 2027 although 12 is
    // greater than 1. The overlap checks above rely on this order.
    EXPECT_LT((Month{2026, 12}), (Month{2027, 1}));
}

}  // namespace
}  // namespace mivelo::server
