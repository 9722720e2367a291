#pragma once

#include <chrono>
#include <cstdint>

#include "server/common/date.h"

namespace mivelo::server {

// "Today" and "now" come from here, so that tests can set them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date today() const = 0;
    virtual std::int64_t nowSeconds() const = 0;  // unix time
};

class SystemClock final : public Clock {
public:
    Date today() const override { return localToday(); }
    std::int64_t nowSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace mivelo::server
