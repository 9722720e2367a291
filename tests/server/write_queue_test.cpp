// SPDX-License-Identifier: GPL-3.0-or-later
// Writes that wait together share one transaction; one that fails takes nothing of the others
// with it, and nobody is answered before the shared commit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/sqlite/sqlite_connection.h"
#include "server/storage/sqlite/write_queue.h"

namespace mivelo::server::sqlite {
namespace {

namespace fs = std::filesystem;

class TempDatabase {
public:
    TempDatabase() {
        std::string pattern = (fs::temp_directory_path() / "mivelo-writes-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        Connection c(path());
        // kids.parent is checked at commit only, so that a write can break the commit itself.
        c.exec(
            "CREATE TABLE notes(title TEXT PRIMARY KEY);"
            "CREATE TABLE parents(id INTEGER PRIMARY KEY);"
            "CREATE TABLE kids(title TEXT, parent INTEGER REFERENCES parents(id) DEFERRABLE "
            "INITIALLY DEFERRED);");
    }
    ~TempDatabase() { fs::remove_all(dir_); }
    std::string path() const { return (dir_ / "db.sqlite3").string(); }

private:
    fs::path dir_;
};

// What another connection sees: only what was committed.
bool committed(const std::string& path, const std::string& table, const std::string& title) {
    Connection reader(path);
    auto s = reader.prepare("SELECT 1 FROM " + table + " WHERE title = ?");
    s.bind(1, title);
    return s.step();
}

void insertNote(Connection& c, const std::string& title) {
    c.prepare("INSERT INTO notes(title) VALUES (?)").bind(1, title).run();
}

template <class Done>
void waitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(done()) << "the writer did not get there in 10 s";
}

// The write that goes wrong in a group of good ones, and how many commits that costs.
struct BadWriteCase {
    const char* name;
    std::function<bool(Connection&)>
        work;  // writes a row titled "bad" (in notes or kids), then fails
    const char* table;
    bool throws;            // the caller gets an exception (else the write is only undone)
    std::uint64_t commits;  // commits after the blocking write's and the group's
};

class BadWriteInAGroupTest : public ::testing::TestWithParam<BadWriteCase> {};

TEST_P(BadWriteInAGroupTest, FailsAloneAndTheOthersAreCommittedBeforeTheirCallersGoOn) {
    const auto& param = GetParam();
    TempDatabase db;
    WriteQueue queue(db.path(), 64);

    // A first write holds the writer, so that the next ones queue up and are taken as one group.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::thread first([&] {
        queue.run([&](Connection& c) {
            released.wait();
            insertNote(c, "first");
            return true;
        });
    });
    waitUntil([&] { return queue.stats().submitted == 1 && queue.stats().queued == 0; });

    constexpr int kGood = 6;
    std::vector<std::thread> writers;
    std::atomic<int> visibleOnReturn{0};
    for (int i = 0; i < kGood / 2; ++i) {
        writers.emplace_back([&, i] {
            const std::string title = "good" + std::to_string(i);
            queue.run([&](Connection& c) {
                insertNote(c, title);
                return true;
            });
            if (committed(db.path(), "notes", title)) ++visibleOnReturn;
        });
    }
    waitUntil([&] { return queue.stats().queued == kGood / 2; });
    std::atomic<bool> badThrew{false};
    writers.emplace_back([&] {
        try {
            queue.run(param.work);
        } catch (const std::exception&) {
            badThrew = true;
        }
    });
    waitUntil([&] { return queue.stats().queued == kGood / 2 + 1; });
    for (int i = kGood / 2; i < kGood; ++i) {
        writers.emplace_back([&, i] {
            const std::string title = "good" + std::to_string(i);
            queue.run([&](Connection& c) {
                insertNote(c, title);
                return true;
            });
            if (committed(db.path(), "notes", title)) ++visibleOnReturn;
        });
    }
    waitUntil([&] { return queue.stats().queued == kGood + 1; });
    release.set_value();
    first.join();
    for (auto& t : writers) t.join();

    EXPECT_EQ(visibleOnReturn.load(), kGood) << "a caller went on before its write was committed";
    EXPECT_EQ(badThrew.load(), param.throws);
    EXPECT_FALSE(committed(db.path(), param.table, "bad"));
    EXPECT_TRUE(committed(db.path(), "notes", "first"));
    const auto stats = queue.stats();
    EXPECT_EQ(stats.finished, static_cast<std::uint64_t>(kGood + 2));
    EXPECT_EQ(stats.commits, 1 + param.commits);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BadWriteInAGroupTest,
    ::testing::Values(
        BadWriteCase{"Throws",
                     [](Connection& c) {
                         insertNote(c, "bad");
                         throw std::runtime_error("refused");
                         return true;
                     },
                     "notes", true, 1},
        BadWriteCase{"AsksToBeUndone",
                     [](Connection& c) {
                         insertNote(c, "bad");
                         return false;
                     },
                     "notes", false, 1},
        BadWriteCase{"BreaksAConstraint",
                     [](Connection& c) {
                         insertNote(c, "bad");
                         insertNote(c, "good0");  // taken by the first good write of the group
                         return true;
                     },
                     "notes", true, 1},
        // The whole transaction ends (as SQLite does on a full disk or I/O error): the writes
        // before it are replayed in a new one.
        BadWriteCase{"EndsTheTransaction",
                     [](Connection& c) {
                         insertNote(c, "bad");
                         c.exec("ROLLBACK");
                         throw std::runtime_error("disk full");
                         return true;
                     },
                     "notes", true, 1},
        // The commit itself fails: every write of the group is tried again alone, and only the
        // one that broke the commit fails.
        BadWriteCase{"BreaksTheCommit",
                     [](Connection& c) {
                         c.prepare("INSERT INTO kids(title, parent) VALUES ('bad', 42)").run();
                         return true;
                     },
                     "kids", true, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// A write replayed after another broke the transaction sets its results afresh from what it
// reads in the new one.
TEST(WriteQueueTest, AReplayedWriteRunsAgainOnTheDataItFindsThen) {
    TempDatabase db;
    WriteQueue queue(db.path(), 64);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::thread first([&] {
        queue.run([&](Connection&) {
            released.wait();
            return true;
        });
    });
    waitUntil([&] { return queue.stats().submitted == 1 && queue.stats().queued == 0; });

    std::atomic<int> runs{0};
    std::int64_t seen = -1;
    std::thread counting([&] {
        queue.run([&](Connection& c) {
            ++runs;
            auto s = c.prepare("SELECT COUNT(*) FROM notes");
            s.step();
            seen = s.integer(0);
            insertNote(c, "counted");
            return true;
        });
    });
    waitUntil([&] { return queue.stats().queued == 1; });
    std::thread breaking([&] {
        EXPECT_THROW(queue.run([](Connection& c) {
            insertNote(c, "bad");
            c.exec("ROLLBACK");
            throw std::runtime_error("disk full");
            return true;
        }),
                     std::runtime_error);
    });
    waitUntil([&] { return queue.stats().queued == 2; });
    release.set_value();
    first.join();
    counting.join();
    breaking.join();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(seen, 0);  // the lost run's own row is not there the second time
    EXPECT_TRUE(committed(db.path(), "notes", "counted"));
}

// With a limit of 1 nothing is grouped: a commit per write, as many as the writes.
TEST(WriteQueueTest, ABatchLimitOfOneCommitsEveryWriteAlone) {
    TempDatabase db;
    WriteQueue queue(db.path(), 1);
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 10; ++i)
                queue.run([&](Connection& c) {
                    insertNote(c, std::to_string(w) + "-" + std::to_string(i));
                    return true;
                });
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(queue.stats().commits, 80u);
    Connection reader(db.path());
    auto s = reader.prepare("SELECT COUNT(*) FROM notes");
    s.step();
    EXPECT_EQ(s.integer(0), 80);
}

}  // namespace
}  // namespace mivelo::server::sqlite
