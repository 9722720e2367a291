// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mivelo::server::sqlite {

class Connection;

// Every write of the storage goes through here, onto one connection and one thread. The writes
// that wait together share one transaction and so one sync of the file: each gets a savepoint of
// its own, so undoing one (or its failure) leaves the others' changes, and each caller is released
// only once the shared commit is on disk.
class WriteQueue {
public:
    // Returns true to keep its changes, false to have them undone. A write may run more than once
    // (when the transaction it shared is replayed without the write that broke it): it sets its
    // results afresh on each run, from what it reads then.
    using Work = std::function<bool(Connection&)>;

    struct Stats {
        std::uint64_t submitted = 0;  // writes handed in so far
        std::uint64_t finished = 0;   // writes answered (committed, undone or failed)
        std::uint64_t commits = 0;    // transactions committed
        std::size_t queued = 0;       // writes waiting for the next transaction
    };

    // `batchLimit`: the most writes one transaction takes (1: each write commits alone).
    WriteQueue(std::string path, std::size_t batchLimit);
    // Finishes the writes handed in, then stops the thread.
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Runs `work` in the next transaction and returns once that transaction is committed. What
    // `work` throws, and a commit that fails because of it, is thrown here, to this caller alone.
    void run(Work work);

    Stats stats() const;
    std::size_t batchLimit() const { return batchLimit_; }

private:
    struct Job;
    void loop();
    void runBatch(std::deque<Job*> jobs);
    void finish(Job& job);
    Connection& connection();

    std::string path_;
    std::size_t batchLimit_;
    std::unique_ptr<Connection> connection_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    Stats stats_;
    std::thread thread_;
};

}  // namespace mivelo::server::sqlite
