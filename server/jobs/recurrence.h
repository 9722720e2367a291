// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/common/date.h"
#include "server/storage/records.h"

namespace mivelo::server {

bool isKnownFrequency(const std::string& frequency);

// The run after `current`: weekly +7 days; monthly the next month on `dayOfMonth` clamped to its
// last day; yearly the same month a year later on `dayOfMonth` clamped the same way, so that a
// 29 February item falls on the 28th in common years and on the 29th in leap years.
Date nextOccurrence(const std::string& frequency, int dayOfMonth, const Date& current);

// The first run on or after `today` of the schedule that goes through `from` (`from` itself when it
// is not before today). Used where the dates that passed must not be booked.
Date firstRunOnOrAfter(const std::string& frequency, int dayOfMonth, const Date& from,
                       const Date& today);

// The day a yearly item keeps: `dayOfMonth` when the run date is that day clamped to its month,
// otherwise the run date's own day.
int yearlyAnchorDay(int dayOfMonth, const Date& run);

// What an update stores. An edit never books the dates that passed: an item that is active after
// the update and whose next run lies before today (a reactivation sends the next run it had when
// suspended) runs next on the first date of its schedule on or after today. A yearly item keeps its
// stored day while its next run is unchanged, since the client only knows the clamped date
// (28 February for a 29 February item in a common year).
RecurringInput scheduleOnUpdate(const RecurringItem& stored, RecurringInput input,
                                const Date& today);

struct DuePlan {
    std::vector<Date> occurrences;  // dated on their own day, oldest first
    Date newNextRun;
};

// Every occurrence from nextRun up to and including `today`, none after endDate, at most `limit`
// (the rest is left for the next pass); newNextRun is the first run not generated.
DuePlan planDueOccurrences(const std::string& frequency, int dayOfMonth, const Date& nextRun,
                           const std::optional<Date>& endDate, const Date& today,
                           std::size_t limit);

}  // namespace mivelo::server
