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
    RecurringJob(Storage& storage, const Clock& clock) : storage_(storage), clock_(clock) {}

    // One pass over every user's due items, one database transaction per item; gives the number of
    // lines written. An item that fails is logged and retried at the next pass.
    std::size_t runOnce();

    // Today's line of one item, on demand (created, or the one already there), moving next_run past
    // today when it was due. No value when the item is not the user's.
    std::optional<Id> runNow(Id userId, Id itemId);

    // Occurrences written per item and pass; an item years behind catches up over several passes.
    static constexpr std::size_t kMaxOccurrencesPerPass = 500;

private:
    Storage& storage_;
    const Clock& clock_;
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
