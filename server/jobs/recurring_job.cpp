#include "server/jobs/recurring_job.h"

#include <spdlog/spdlog.h>

#include "server/jobs/clock.h"
#include "server/jobs/recurrence.h"
#include "server/storage/storage.h"

namespace mivelo::server {

std::size_t RecurringJob::runOnce() {
    const Date today = clock_.today();
    std::size_t written = 0;
    for (const RecurringItem& item : storage_.listDueRecurring(today)) {
        try {
            const auto& f = item.fields;
            const DuePlan plan =
                planDueOccurrences(f.frequency, f.dayOfMonth, f.nextRun, f.endDate, today, kMaxOccurrencesPerPass);
            if (plan.occurrences.empty()) continue;
            // No value: another worker moved this item on first; its lines are already there.
            if (auto ids = storage_.applyOccurrences(item, plan.occurrences, plan.newNextRun)) written += ids->size();
        } catch (const std::exception& e) {
            spdlog::error("Échéance récurrente {} non générée : {}", item.id, e.what());
        }
    }
    return written;
}

std::optional<Id> RecurringJob::runNow(Id userId, Id itemId) {
    const Date today = clock_.today();
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto item = storage_.getRecurring(userId, itemId);
        if (!item) return std::nullopt;
        Date next = item->fields.nextRun;
        // Today's run is the one made now: the schedule goes on after today so the job does not
        // write it a second time.
        while (next <= today) next = nextOccurrence(item->fields.frequency, item->fields.dayOfMonth, next);
        if (auto ids = storage_.applyOccurrences(*item, {today}, next); ids && !ids->empty()) return ids->front();
    }
    throw std::runtime_error("recurring item kept moving");
}

PeriodicRunner::PeriodicRunner(std::function<void()> task, std::chrono::milliseconds period)
    : task_(std::move(task)), period_(period), thread_([this] { loop(); }) {}

PeriodicRunner::~PeriodicRunner() { stop(); }

void PeriodicRunner::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PeriodicRunner::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            task_();
        } catch (const std::exception& e) {
            spdlog::error("Tâche périodique en échec : {}", e.what());
        }
        lock.lock();
        wake_.wait_for(lock, period_, [this] { return stopping_; });
    }
}

}  // namespace mivelo::server
