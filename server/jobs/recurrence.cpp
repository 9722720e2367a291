// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/jobs/recurrence.h"

#include <algorithm>

namespace mivelo::server {

// Steps recurring schedules through the calendar: one function moves a run on by a single period,
// and the others loop over it to skip passed dates or to collect due ones. Anything but "weekly"
// or "yearly" is stepped as monthly, so this check is what tells an unknown word apart.
bool isKnownFrequency(const std::string& frequency) {
    return frequency == "monthly" || frequency == "weekly" || frequency == "yearly";
}

Date nextOccurrence(const std::string& frequency, int dayOfMonth, const Date& current) {
    if (frequency == "weekly") return addDays(current, 7);
    if (frequency == "yearly")
        return addYearsClamped(current, 1, yearlyAnchorDay(dayOfMonth, current));
    return addMonthsClamped(current, 1, dayOfMonth);
}

Date firstRunOnOrAfter(const std::string& frequency, int dayOfMonth, const Date& from,
                       const Date& today) {
    Date run = from;
    while (run < today) run = nextOccurrence(frequency, dayOfMonth, run);
    return run;
}

RecurringInput scheduleOnUpdate(const RecurringItem& stored, RecurringInput input,
                                const Date& today) {
    if (input.frequency == "yearly" && stored.fields.frequency == "yearly" &&
        input.nextRun == stored.fields.nextRun &&
        yearlyAnchorDay(stored.fields.dayOfMonth, input.nextRun) == stored.fields.dayOfMonth)
        input.dayOfMonth = stored.fields.dayOfMonth;
    // Comes after the stored day is put back, because the stepping uses it: with day 28 instead of
    // 29, the item would lose its leap day.
    if (input.isActive && input.nextRun < today)
        input.nextRun = firstRunOnOrAfter(input.frequency, input.dayOfMonth, input.nextRun, today);
    return input;
}

// Day 29 with a run on 28 February 2023 gives min(29, 28) = 28, so 29 is kept; with a run on 15
// March it gives 15.
int yearlyAnchorDay(int dayOfMonth, const Date& run) {
    const int last = daysInMonth(run.year, run.month);
    return std::min(dayOfMonth, last) == run.day ? dayOfMonth : run.day;
}

DuePlan planDueOccurrences(const std::string& frequency, int dayOfMonth, const Date& nextRun,
                           const std::optional<Date>& endDate, const Date& today,
                           std::size_t limit) {
    DuePlan plan{{}, nextRun};
    // Monthly on day 31 from 31 January to 31 March collects 31 January, 28 February and 31 March,
    // and leaves 30 April as the next run.
    while (plan.newNextRun <= today && (!endDate || plan.newNextRun <= *endDate) &&
           plan.occurrences.size() < limit) {
        plan.occurrences.push_back(plan.newNextRun);
        plan.newNextRun = nextOccurrence(frequency, dayOfMonth, plan.newNextRun);
    }
    return plan;
}

}  // namespace mivelo::server
