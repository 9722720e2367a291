// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage/sqlite/write_queue.h"

#include <future>
#include <vector>

#include "server/storage/sqlite/sqlite_connection.h"

namespace mivelo::server::sqlite {

struct WriteQueue::Job {
    Work work;
    std::exception_ptr error;
    std::promise<void> done;
};

WriteQueue::WriteQueue(std::string path, std::size_t batchLimit)
    : path_(std::move(path)), batchLimit_(batchLimit < 1 ? 1 : batchLimit) {
    connection_ = std::make_unique<Connection>(path_);  // fails here, not on the first write
    thread_ = std::thread([this] { loop(); });
}

WriteQueue::~WriteQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WriteQueue::run(Work work) {
    Job job;
    job.work = std::move(work);
    auto done = job.done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw SqliteError("write refused: the storage is closing", 0);
        queue_.push_back(&job);
        ++stats_.submitted;
    }
    wake_.notify_one();
    done.get();  // rethrows the write's own failure
}

WriteQueue::Stats WriteQueue::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    s.queued = queue_.size();
    return s;
}

void WriteQueue::loop() {
    for (;;) {
        std::deque<Job*> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left
            while (!queue_.empty() && batch.size() < batchLimit_) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
        }
        runBatch(std::move(batch));
    }
}

Connection& WriteQueue::connection() {
    if (!connection_ || !connection_->reusable()) connection_ = std::make_unique<Connection>(path_);
    return *connection_;
}

void WriteQueue::finish(Job& job) {
    {
        std::lock_guard lock(mutex_);
        ++stats_.finished;
    }
    if (job.error)
        job.done.set_exception(job.error);
    else
        job.done.set_value();
}

namespace {
// Leaves no transaction open; a connection that cannot roll back is dropped.
void rollback(Connection& c) {
    if (!c.inTransaction()) return;
    try {
        c.exec("ROLLBACK");
    } catch (...) {
        c.markBroken();
    }
}
}  // namespace

void WriteQueue::runBatch(std::deque<Job*> jobs) {
    while (!jobs.empty()) {
        Connection* c = nullptr;
        try {
            c = &connection();
            c->exec("BEGIN IMMEDIATE");
        } catch (...) {
            // No transaction to be had (the file is gone, locked past the busy timeout...): every
            // write waiting for it fails alike.
            const auto error = std::current_exception();
            for (Job* job : jobs) {
                job->error = error;
                finish(*job);
            }
            return;
        }
        std::vector<Job*> ran;  // in this transaction, answered at its commit
        bool lost = false;
        try {
            while (!jobs.empty() && !lost) {
                Job* job = jobs.front();
                jobs.pop_front();
                ran.push_back(job);
                job->error = nullptr;
                bool keep = false;
                c->exec("SAVEPOINT write");
                try {
                    keep = job->work(*c);
                } catch (...) {
                    job->error = std::current_exception();
                }
                if (!c->inTransaction()) {
                    // Some errors end the whole transaction: the writes before this one went with it
                    // and run again, without this one.
                    if (!job->error)
                        job->error =
                            std::make_exception_ptr(SqliteError("write: the transaction ended", 0));
                    ran.pop_back();
                    finish(*job);
                    for (auto it = ran.rbegin(); it != ran.rend(); ++it) jobs.push_front(*it);
                    ran.clear();
                    lost = true;
                    break;
                }
                if (job->error || !keep) c->exec("ROLLBACK TO write");
                c->exec("RELEASE write");
            }
            if (lost) continue;
            c->exec("COMMIT");
        } catch (...) {
            // A savepoint step or the commit itself failed (a deferred constraint, the disk...).
            const auto error = std::current_exception();
            rollback(*c);
            for (Job* job : jobs) ran.push_back(job);
            jobs.clear();
            if (ran.size() == 1) {
                ran.front()->error = error;
                finish(*ran.front());
                return;
            }
            // Each alone, so that only the write that caused it fails.
            for (Job* job : ran) runBatch({job});
            return;
        }
        {
            std::lock_guard lock(mutex_);
            ++stats_.commits;
        }
        for (Job* job : ran) finish(*job);
    }
}

}  // namespace mivelo::server::sqlite
