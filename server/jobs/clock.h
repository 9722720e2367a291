// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "server/common/date.h"
#include "server/common/time_zone.h"

namespace mivelo::server {

// "Today" and "now" come from here, so that tests can set them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date today() const = 0;
    virtual std::int64_t nowSeconds() const = 0;  // unix time
};

// "Today" is the calendar date in the server's configured zone of the instant `now` gives: the
// system's time, or a fixed instant in tests.
class SystemClock final : public Clock {
public:
    static std::int64_t systemNow() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    explicit SystemClock(TimeZone zone, std::function<std::int64_t()> now = systemNow)
        : zone_(std::move(zone)), now_(std::move(now)) {}
    Date today() const override { return zone_.dateAt(nowSeconds()); }
    std::int64_t nowSeconds() const override { return now_(); }

private:
    TimeZone zone_;
    std::function<std::int64_t()> now_;
};

}  // namespace mivelo::server
