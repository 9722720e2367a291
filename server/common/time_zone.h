// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/common/date.h"

namespace mivelo::server {

// The zone in which the server's "today" is reckoned. Either the system's own zone (the C library's
// localtime_r, which reads TZ or /etc/localtime once and is thread-safe), or a named zone read once
// from the compiled zone files: after loading it is immutable, so every thread may ask it at once
// without touching the process environment.
class TimeZone {
public:
    // The system's zone.
    TimeZone();
    // A zone by its name ("Europe/Paris"), read from `zoneDirectory`; throws std::runtime_error with a
    // French message when the name is not a zone.
    static TimeZone named(const std::string& name,
                          const std::string& zoneDirectory = "/usr/share/zoneinfo");

    const std::string& name() const { return name_; }
    // Seconds east of UTC in force at `unixSeconds`.
    std::int64_t utcOffsetAt(std::int64_t unixSeconds) const;
    // The calendar date at `unixSeconds` in this zone.
    Date dateAt(std::int64_t unixSeconds) const;

    struct Rules;  // transitions and the rule after the last one, parsed from the zone file

private:
    std::string name_;
    std::shared_ptr<const Rules> rules_;  // null: the system's zone
};

}  // namespace mivelo::server
