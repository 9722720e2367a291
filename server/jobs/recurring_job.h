// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "server/storage/records.h"

namespace mivelo::server {

class Clock;
class Storage;

// Generates the lines of recurring items that have fallen due.
class RecurringJob {
public:
    // `lineLimit`: the most lines a user may hold; the job writes none past it.
    RecurringJob(Storage& storage, const Clock& clock,
                 std::int64_t lineLimit = Quotas{}.transactions)
        : storage_(storage), clock_(clock), lineLimit_(lineLimit) {}

    // One pass over every user's due items, one database transaction per item; gives the number of
    // lines written. An item that fails is logged and retried at the next pass.
    std::size_t runOnce();

    enum class RunNowStatus { Done, NotFound, Suspended, Ended, QuotaReached };
    struct RunNowResult {
        RunNowStatus status = RunNowStatus::NotFound;
        Id lineId = 0;  // today's line, when Done
    };
    // "Générer maintenant", refused past the item's end date (the end date itself still runs) and
    // for a suspended item. The occurrences missed before today are booked first (as the job would,
    // at most kMaxOccurrencesPerPass of them, the rest at the next passes), then today's line
    // (created, the one already there, or made again when the user deleted it), and next_run moves
    // past today unless it already lay ahead.
    RunNowResult runNow(Id userId, Id itemId);

    // Occurrences written per item and pass; an item years behind catches up over several passes.
    static constexpr std::size_t kMaxOccurrencesPerPass = 500;

private:
    Storage& storage_;
    const Clock& clock_;
    std::int64_t lineLimit_;
};

// Runs a task at once and then every `period` on its own thread, away from the I/O threads.
class PeriodicRunner {
public:
    PeriodicRunner(std::function<void()> task, std::chrono::milliseconds period);
    ~PeriodicRunner();
    void stop();

private:
    void loop();

    std::function<void()> task_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace mivelo::server
