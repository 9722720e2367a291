#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/common/date.h"

namespace mivelo::server {

bool isKnownFrequency(const std::string& frequency);

// The run after `current`: weekly +7 days; monthly the next month on `dayOfMonth` clamped to its
// last day; yearly the same date a year later (29 February becomes 28 February).
Date nextOccurrence(const std::string& frequency, int dayOfMonth, const Date& current);

struct DuePlan {
    std::vector<Date> occurrences;  // dated on their own day, oldest first
    Date newNextRun;
};

// Every occurrence from nextRun up to and including `today`, none after endDate, at most `limit`
// (the rest is left for the next pass); newNextRun is the first run not generated.
DuePlan planDueOccurrences(const std::string& frequency, int dayOfMonth, const Date& nextRun,
                           const std::optional<Date>& endDate, const Date& today, std::size_t limit);

}  // namespace mivelo::server
