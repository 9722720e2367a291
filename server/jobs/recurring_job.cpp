// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/jobs/recurring_job.h"

#include <spdlog/spdlog.h>

#include "server/jobs/clock.h"
#include "server/jobs/recurrence.h"
#include "server/service/budget_service.h"
#include "server/storage/storage.h"

namespace mivelo::server {

std::size_t RecurringJob::runOnce() {
    const Date today = clock_.today();
    std::size_t written = 0;
    for (const RecurringItem& item : storage_.listDueRecurring(today)) {
        try {
            const auto& f = item.fields;
            const DuePlan due = planDueOccurrences(f.frequency, f.dayOfMonth, f.nextRun, f.endDate,
                                                   today, kMaxOccurrencesPerPass);
            if (due.occurrences.empty()) continue;
            // Changed: suspended, edited or moved on by another worker meanwhile; the next pass
            // reads it again.
            // Several servers run this job on one database: each item is booked by whichever claims it.
            const OccurrencePlan plan{due.occurrences, due.newNextRun, std::nullopt, true};
            const auto result = BudgetService(storage_).applyOccurrences(item, plan, lineLimit_);
            if (result.outcome == ApplyOutcome::QuotaReached)
                spdlog::warn(
                    "Échéance récurrente {} non générée : l’utilisateur {} a atteint sa limite de "
                    "transactions",
                    item.id, item.userId);
            written += result.written.size();
        } catch (const std::exception& e) {
            spdlog::error("Échéance récurrente {} non générée : {}", item.id, e.what());
        }
    }
    return written;
}

RecurringJob::RunNowResult RecurringJob::runNow(Id userId, Id itemId) {
    const Date today = clock_.today();
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto item = storage_.getRecurring(userId, itemId);
        if (!item) return {RunNowStatus::NotFound, 0};
        const auto& f = item->fields;
        if (f.endDate && today > *f.endDate) return {RunNowStatus::Ended, 0};
        if (!f.isActive) return {RunNowStatus::Suspended, 0};
        const DuePlan missed = planDueOccurrences(f.frequency, f.dayOfMonth, f.nextRun, f.endDate,
                                                  addDays(today, -1), kMaxOccurrencesPerPass);
        Date next = missed.newNextRun;
        // Today's run is the one made now, so the job does not write it a second time. When the
        // catch-up was cut short, the job books the rest and skips today's recorded occurrence.
        if (next >= today) {
            while (next <= today) next = nextOccurrence(f.frequency, f.dayOfMonth, next);
        }
        const auto result = BudgetService(storage_).applyOccurrences(
            *item, {missed.occurrences, next, today}, lineLimit_);
        if (result.outcome == ApplyOutcome::QuotaReached) return {RunNowStatus::QuotaReached, 0};
        if (result.outcome == ApplyOutcome::Applied && result.requestedLine)
            return {RunNowStatus::Done, *result.requestedLine};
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
