#include "server/jobs/recurrence.h"

namespace mivelo::server {

bool isKnownFrequency(const std::string& frequency) {
    return frequency == "monthly" || frequency == "weekly" || frequency == "yearly";
}

Date nextOccurrence(const std::string& frequency, int dayOfMonth, const Date& current) {
    if (frequency == "weekly") return addDays(current, 7);
    if (frequency == "yearly") return addYearsClamped(current, 1);
    return addMonthsClamped(current, 1, dayOfMonth);
}

DuePlan planDueOccurrences(const std::string& frequency, int dayOfMonth, const Date& nextRun,
                           const std::optional<Date>& endDate, const Date& today, std::size_t limit) {
    DuePlan plan{{}, nextRun};
    while (plan.newNextRun <= today && (!endDate || plan.newNextRun <= *endDate) && plan.occurrences.size() < limit) {
        plan.occurrences.push_back(plan.newNextRun);
        plan.newNextRun = nextOccurrence(frequency, dayOfMonth, plan.newNextRun);
    }
    return plan;
}

}  // namespace mivelo::server
