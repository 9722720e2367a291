// SPDX-License-Identifier: GPL-3.0-or-later
// Storage rules that the HTTP tests cannot reach in their time: expiry of codes and sessions,
// schema migrations on an existing file, quotas at their exact limit, writes grouped in one commit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "server/auth/secrets.h"
#include "server/jobs/clock.h"
#include "server/jobs/recurring_job.h"
#include "server/storage/postgres/pg_storage.h"
#include "server/service/budget_service.h"
#include "server/storage/sqlite/sqlite_connection.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "tests/server/support/test_storage.h"

namespace mivelo::server {
namespace {

namespace fs = std::filesystem;

// The schema of the first release, as its files hold it.
const char* kFirstSchema = R"SQL(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT (unixepoch()));
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE reset_codes(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX reset_codes_user ON reset_codes(user_id);
CREATE TABLE auth_attempts(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  at INTEGER NOT NULL);
CREATE INDEX auth_attempts_key ON auth_attempts(kind, key, at);
CREATE TABLE categories(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL);
CREATE UNIQUE INDEX categories_user_name ON categories(user_id, name COLLATE NOCASE);
CREATE TABLE bank_accounts(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  bank_name TEXT NOT NULL,
  iban TEXT,
  initial_cents INTEGER NOT NULL);
CREATE INDEX bank_accounts_user ON bank_accounts(user_id);
CREATE TABLE transfers(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  destination_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  amount_cents INTEGER NOT NULL,
  transfer_date TEXT NOT NULL,
  description TEXT);
CREATE INDEX transfers_user ON transfers(user_id);
CREATE TABLE recurring_items(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  category_name TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  is_income INTEGER NOT NULL,
  frequency TEXT NOT NULL,
  day_of_month INTEGER NOT NULL,
  first_run TEXT NOT NULL,
  next_run TEXT NOT NULL,
  end_date TEXT,
  bank_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  is_active INTEGER NOT NULL);
CREATE INDEX recurring_user ON recurring_items(user_id);
CREATE INDEX recurring_due ON recurring_items(is_active, next_run);
CREATE TABLE transactions(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  category_name TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  is_income INTEGER NOT NULL,
  transaction_date TEXT NOT NULL,
  recurring_id INTEGER REFERENCES recurring_items(id) ON DELETE SET NULL,
  occurrence_date TEXT,
  bank_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  is_transfer INTEGER NOT NULL DEFAULT 0,
  transfer_id INTEGER REFERENCES transfers(id) ON DELETE CASCADE);
CREATE INDEX transactions_user_date ON transactions(user_id, transaction_date DESC, id DESC);
CREATE INDEX transactions_bank ON transactions(bank_account_id);
CREATE INDEX transactions_category ON transactions(category_id);
CREATE INDEX transactions_transfer ON transactions(transfer_id);
CREATE UNIQUE INDEX transactions_occurrence ON transactions(recurring_id, occurrence_date);
)SQL";

// On the storage the suites run on (SQLite, or PostgreSQL with MIVELO_TEST_DATABASE=postgresql).
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_ = db_.open();
        user_ = storage_->createUser("u@example.com", "U", "hash", {})->id;
    }
    void TearDown() override { storage_.reset(); }
    std::string path() const { return db_.sqlitePath(); }
    void reopen() {
        storage_.reset();
        storage_ = db_.open();
    }
    sqlite::SqliteStorage& sqliteStorage() {
        return static_cast<sqlite::SqliteStorage&>(*storage_);
    }

    test::TestDatabase db_;
    std::unique_ptr<Storage> storage_;
    Id user_ = 0;
};

#define SQLITE_ONLY() \
    if (!db_.isSqlite()) GTEST_SKIP() << "particular to the SQLite file"

TEST_F(StorageTest, ResetCodesStayLiveUpToTheCapExpireAndServeOnce) {
    const std::int64_t now = 1'000'000;
    EXPECT_TRUE(storage_->issueResetCode(user_, "h1", now, now + 900, 3));
    EXPECT_EQ(storage_->listLiveResetCodes(user_, now + 899).size(), 1u);
    EXPECT_TRUE(storage_->listLiveResetCodes(user_, now + 900).empty());  // expired

    // A new code leaves the earlier ones live, up to three; then nothing more is filed.
    EXPECT_TRUE(storage_->issueResetCode(user_, "h2", now + 10, now + 910, 3));
    EXPECT_TRUE(storage_->issueResetCode(user_, "h3", now + 20, now + 920, 3));
    EXPECT_FALSE(storage_->issueResetCode(user_, "h4", now + 30, now + 930, 3));
    auto live = storage_->listLiveResetCodes(user_, now + 30);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].codeHash, "h1");
    // Once the first expires there is room again.
    EXPECT_TRUE(storage_->issueResetCode(user_, "h5", now + 900, now + 1800, 3));

    live = storage_->listLiveResetCodes(user_, now + 900);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_FALSE(storage_->completePasswordReset(user_, live[0].id, "late-hash",
                                                 now + 911));  // expired meanwhile
    EXPECT_TRUE(storage_->completePasswordReset(user_, live[1].id, "new-hash", now + 912));
    EXPECT_FALSE(
        storage_->completePasswordReset(user_, live[1].id, "other-hash", now + 912));  // single use
    EXPECT_FALSE(storage_->completePasswordReset(user_, live[2].id, "other-hash",
                                                 now + 912));  // the rest void
    EXPECT_TRUE(storage_->listLiveResetCodes(user_, now + 912).empty());
    EXPECT_EQ(storage_->findUserById(user_)->passwordHash, "new-hash");
}

TEST_F(StorageTest, TakingAttemptsIsAllOrNothingAndRespectsEachLimit) {
    const std::vector<AttemptLimit> limits = {{"pair", "a|x", 2, 100}, {"addr", "x", 3, 100}};
    ASSERT_TRUE(storage_->takeAttempts(limits, 100).has_value());
    ASSERT_TRUE(storage_->takeAttempts(limits, 101).has_value());
    EXPECT_FALSE(storage_->takeAttempts(limits, 102).has_value());  // the pair is used up...
    EXPECT_EQ(storage_->countAttempts("addr", "x", 100), 2);  // ...and the address was not charged
    // Another e-mail from the same address takes the address's last attempt, then none is left.
    auto other = storage_->takeAttempts({{"pair", "b|x", 2, 100}, {"addr", "x", 3, 100}}, 103);
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(
        storage_->takeAttempts({{"pair", "c|x", 2, 100}, {"addr", "x", 3, 100}}, 104).has_value());
    // Given back, they count no more; older than the window, they never did.
    storage_->returnAttempts(*other);
    EXPECT_TRUE(
        storage_->takeAttempts({{"pair", "c|x", 2, 100}, {"addr", "x", 3, 100}}, 105).has_value());
    EXPECT_FALSE(storage_->takeAttempts(limits, 200).has_value());
    EXPECT_TRUE(
        storage_->takeAttempts({{"pair", "a|x", 2, 102}, {"addr", "x", 3, 102}}, 300).has_value());
}

TEST_F(StorageTest, SessionsExpireAndAreFoundOnlyByTheirHash) {
    const std::string token = newSessionToken();
    EXPECT_EQ(token.size(), 43u);
    storage_->createSession(user_, hashSecret(token), 100, 200);
    EXPECT_TRUE(storage_->findSession(hashSecret(token), 199).has_value());
    EXPECT_FALSE(storage_->findSession(hashSecret(token), 200).has_value());
    EXPECT_FALSE(storage_->findSession(token, 150).has_value());  // the token itself is not stored
}

TEST_F(StorageTest, ReopeningAnExistingDatabaseKeepsItsRows) {
    Id account = 0;
    BudgetService(*storage_).createBankAccount(user_, {"Courant", "B", std::nullopt, 1234}, 10,
                                               &account);
    reopen();
    const Date today{2025, 1, 1};
    ASSERT_EQ(storage_->listBankAccounts(user_, today).size(), 1u);
    EXPECT_EQ(storage_->listBankAccounts(user_, today)[0].balanceCents, 1234);
}

// Two servers starting on one file: each reads the schema version under the write lock, so only
// one of them migrates. A third connection holds the lock while both start, so that both have
// opened the file and wait for the lock when it is released.
TEST(MigrationTest, TwoServersStartingOnOneFileMigrateItOnce) {
    std::string pattern = (fs::temp_directory_path() / "mivelo-migrate-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string file = (dir / "db.sqlite3").string();
    {
        sqlite::Connection holder(file);
        std::mutex lock;
        auto tx = std::make_unique<sqlite::WriteTransaction>(holder, lock);
        std::atomic<int> failures{0};
        const auto start = [&] {
            try {
                sqlite::SqliteStorage storage(file);
            } catch (const std::exception&) {
                ++failures;
            }
        };
        std::thread first(start), second(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        tx->commit();
        tx.reset();
        first.join();
        second.join();
        EXPECT_EQ(failures.load(), 0);
    }
    sqlite::SqliteStorage storage(file);
    EXPECT_TRUE(storage.createUser("x@example.com", "X", "h", {"Logement"}).has_value());
    fs::remove_all(dir);
}

// A connection whose rollback failed, or still inside a transaction, is not handed out again.
TEST_F(StorageTest, AConnectionWhoseRollbackFailedIsNotReused) {
    SQLITE_ONLY();
    sqlite::Connection c(path());
    std::mutex lock;
    EXPECT_TRUE(c.reusable());
    {
        sqlite::WriteTransaction tx(c, lock);
        EXPECT_FALSE(c.reusable());  // inside a transaction
        c.exec("COMMIT");            // the transaction ended behind its back: its ROLLBACK fails
    }
    EXPECT_FALSE(c.reusable());

    sqlite::Connection healthy(path());
    { sqlite::WriteTransaction tx(healthy, lock); }  // rolled back
    EXPECT_TRUE(healthy.reusable());
}

// A database written by the first schema: generated lines name their occurrence, categories were
// all filed at registration.
TEST(MigrationTest,
     AnExistingDatabaseKeepsItsDeletedOccurrencesDeletedAndGainsTheTransferCategory) {
    std::string pattern = (fs::temp_directory_path() / "mivelo-upgrade-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string file = (dir / "db.sqlite3").string();
    {
        sqlite::Connection c(file);
        c.exec(kFirstSchema);
        c.exec(R"SQL(
INSERT INTO users(id, email, first_name, password_hash) VALUES (1, 'a@example.com', 'A', 'h');
INSERT INTO categories(id, user_id, name) VALUES (1, 1, 'Alimentation'), (2, 1, 'Revenus'), (3, 1, 'Vacances');
INSERT INTO recurring_items(id, user_id, title, category_name, amount_cents, is_income, frequency, day_of_month,
  first_run, next_run, is_active) VALUES (1, 1, 'Loyer', 'Autre', 70000, 0, 'monthly', 5, '2025-01-05', '2025-04-05', 1);
INSERT INTO transactions(user_id, title, category_name, amount_cents, is_income, transaction_date, recurring_id,
  occurrence_date) VALUES (1, 'Loyer', 'Autre', 70000, 0, '2025-01-05', 1, '2025-01-05'),
  (1, 'Loyer', 'Autre', 70000, 0, '2025-03-05', 1, '2025-03-05');
PRAGMA user_version = 1;
)SQL");  // the line of 5 February was deleted before the upgrade
    }
    sqlite::SqliteStorage storage(file);
    std::vector<std::pair<std::string, bool>> categories;
    for (const auto& c : storage.listCategories(1)) categories.emplace_back(c.name, c.starter);
    EXPECT_EQ(categories,
              (std::vector<std::pair<std::string, bool>>{{"Alimentation", true},
                                                         {"Revenus", true},
                                                         {"Vacances", false},
                                                         {"Transfert bancaire", true}}));

    // Set back to January, the schedule books neither the kept lines twice nor the line of
    // 5 February deleted before the upgrade: only April is new.
    auto item = storage.getRecurring(1, 1);
    ASSERT_TRUE(item.has_value());
    RecurringInput back = item->fields;
    back.nextRun = Date{2025, 1, 5};
    ASSERT_EQ(BudgetService(storage).updateRecurring(1, 1, back, item->version), WriteStatus::Ok);
    item = storage.getRecurring(1, 1);
    const OccurrencePlan plan{
        {Date{2025, 1, 5}, Date{2025, 3, 5}, Date{2025, 4, 5}}, Date{2025, 5, 5}, std::nullopt};
    const auto result = BudgetService(storage).applyOccurrences(*item, plan, 1000);
    EXPECT_EQ(result.outcome, ApplyOutcome::Applied);
    std::vector<std::string> dates;
    for (const auto& t : storage.listTransactions(1)) dates.push_back(formatDate(t.fields.date));
    EXPECT_EQ(dates, (std::vector<std::string>{"2025-04-05", "2025-03-05", "2025-01-05"}));
    // The lines held before the upgrade count: three of three is the limit, a fourth passes four.
    TransactionInput more;
    more.title = "Courses";
    more.categoryName = "Autre";
    more.amountCents = 100;
    more.date = Date{2025, 4, 6};
    EXPECT_EQ(BudgetService(storage).createTransaction(1, more, 3, nullptr),
              WriteStatus::QuotaReached);
    // A user of before the upgrade has a data version too, which the next write moves on.
    const auto version = storage.dataVersion(1);
    EXPECT_EQ(BudgetService(storage).createTransaction(1, more, 4, nullptr), WriteStatus::Ok);
    EXPECT_GT(storage.dataVersion(1), version);
    Category category;
    bool created = false;
    EXPECT_EQ(BudgetService(storage).createCategory(1, "Sport", 4, &category, &created),
              WriteStatus::QuotaReached);
    // Lines of before statement imports came from none, and bear no bank id.
    for (const auto& t : storage.listTransactions(1)) {
        EXPECT_EQ(t.importId, std::nullopt);
        EXPECT_EQ(t.externalId, std::nullopt);
    }
    EXPECT_TRUE(storage.listImports(1, std::nullopt).empty());
    fs::remove_all(dir);
}

// ---- quotas on lines ----

// Active, booked on the 5th of each month from January 2025.
RecurringInput monthlyRentFromJanuary() {
    RecurringInput in;
    in.title = "Loyer";
    in.categoryName = "Autre";
    in.amountCents = 70000;
    in.frequency = "monthly";
    in.dayOfMonth = 5;
    in.firstRun = in.nextRun = Date{2025, 1, 5};
    in.isActive = true;
    return in;
}

TransactionInput line(const std::string& title) {
    TransactionInput in;
    in.title = title;
    in.categoryName = "Autre";
    in.amountCents = 150;
    in.date = Date{2025, 6, 1};
    return in;
}

struct LineQuotaCase {
    const char* name;
    int lines;             // plain lines held before the write
    int transfers;         // transfers held before the write (two lines each)
    int deletedLines;      // plain lines deleted again
    int deletedTransfers;  // transfers deleted again: the first through one of its lines
    bool reopen;           // the storage is closed and opened again before the write
    bool writeTransfer;    // the write: a transfer (two lines) or a plain line
    WriteStatus expected;
};

class LineQuotaTest : public StorageTest, public ::testing::WithParamInterface<LineQuotaCase> {};

constexpr std::int64_t kLineLimit = 10;

TEST_P(LineQuotaTest, HoldsAtTheExactLimit) {
    const auto& p = GetParam();
    Id a = 0, b = 0;
    ASSERT_EQ(
        BudgetService(*storage_).createBankAccount(user_, {"A", "B", std::nullopt, 0}, 10, &a),
        WriteStatus::Ok);
    ASSERT_EQ(
        BudgetService(*storage_).createBankAccount(user_, {"B", "B", std::nullopt, 0}, 10, &b),
        WriteStatus::Ok);
    TransferInput transfer{a, b, 500, Date{2025, 6, 2}, std::nullopt, "Vers B", "Depuis A"};
    std::vector<Id> lines;
    std::vector<Transfer> transfers;
    for (int i = 0; i < p.lines; ++i) {
        Id id = 0;
        ASSERT_EQ(BudgetService(*storage_).createTransaction(user_, line("l" + std::to_string(i)),
                                                             kLineLimit, &id),
                  WriteStatus::Ok);
        lines.push_back(id);
    }
    for (int i = 0; i < p.transfers; ++i) {
        Transfer t;
        ASSERT_EQ(BudgetService(*storage_).createTransfer(user_, transfer, kLineLimit, &t),
                  WriteStatus::Ok);
        transfers.push_back(t);
    }
    for (int i = 0; i < p.deletedLines; ++i)
        ASSERT_TRUE(BudgetService(*storage_).deleteTransaction(user_, lines[i]));
    for (int i = 0; i < p.deletedTransfers; ++i) {
        if (i == 0)
            ASSERT_TRUE(
                BudgetService(*storage_).deleteTransaction(user_, transfers[i].incomingLineId));
        else
            ASSERT_TRUE(BudgetService(*storage_).deleteTransfer(user_, transfers[i].id));
    }
    if (p.reopen) {
        reopen();
    }
    const auto held = storage_->listTransactions(user_).size();
    const WriteStatus status =
        p.writeTransfer
            ? BudgetService(*storage_).createTransfer(user_, transfer, kLineLimit, nullptr)
            : BudgetService(*storage_).createTransaction(user_, line("new"), kLineLimit, nullptr);
    EXPECT_EQ(status, p.expected);
    const std::size_t added = status != WriteStatus::Ok ? 0 : p.writeTransfer ? 2 : 1;
    EXPECT_EQ(storage_->listTransactions(user_).size(), held + added);
    // Another user's lines count for that user alone.
    const Id other = storage_->createUser("o@example.com", "O", "hash", {})->id;
    EXPECT_EQ(BudgetService(*storage_).createTransaction(other, line("other"), 1, nullptr),
              WriteStatus::Ok);
    EXPECT_EQ(BudgetService(*storage_).createTransaction(other, line("other 2"), 1, nullptr),
              WriteStatus::QuotaReached);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineQuotaTest,
    ::testing::Values(
        LineQuotaCase{"LineBelowTheLimit", 9, 0, 0, 0, false, false, WriteStatus::Ok},
        LineQuotaCase{"LineAtTheLimit", 10, 0, 0, 0, false, false, WriteStatus::QuotaReached},
        LineQuotaCase{"TransferWithTwoLinesFree", 8, 0, 0, 0, false, true, WriteStatus::Ok},
        LineQuotaCase{"TransferWithOneLineFree", 9, 0, 0, 0, false, true,
                      WriteStatus::QuotaReached},
        LineQuotaCase{"TransferLinesCountTwice", 4, 3, 0, 0, false, false,
                      WriteStatus::QuotaReached},
        LineQuotaCase{"DeletedLineFreesRoom", 10, 0, 1, 0, false, false, WriteStatus::Ok},
        LineQuotaCase{"LineDeletedWithItsTransferFreesTwo", 4, 3, 0, 1, false, true,
                      WriteStatus::Ok},
        LineQuotaCase{"DeletedTransfersFreeTheirLines", 6, 2, 0, 2, false, true, WriteStatus::Ok},
        LineQuotaCase{"LimitHeldAfterReopening", 10, 0, 0, 0, true, false,
                      WriteStatus::QuotaReached},
        LineQuotaCase{"TransferPastTheLimitAfterReopening", 9, 0, 0, 0, true, true,
                      WriteStatus::QuotaReached},
        LineQuotaCase{"FreedRoomKeptAfterReopening", 10, 0, 2, 0, true, true, WriteStatus::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

// Categories, accounts and recurring items each have their own count.
TEST_F(StorageTest, EachKindOfRowHasItsOwnQuota) {
    Category category;
    bool created = false;
    ASSERT_EQ(BudgetService(*storage_).createCategory(user_, "Vacances", 2, &category, &created),
              WriteStatus::Ok);
    ASSERT_EQ(BudgetService(*storage_).createCategory(user_, "Sport", 2, &category, &created),
              WriteStatus::Ok);
    EXPECT_EQ(BudgetService(*storage_).createCategory(user_, "Jeux", 2, &category, &created),
              WriteStatus::QuotaReached);
    ASSERT_TRUE(BudgetService(*storage_).deleteCategory(user_, category.id));
    EXPECT_EQ(BudgetService(*storage_).createCategory(user_, "Jeux", 2, &category, &created),
              WriteStatus::Ok);

    Id account = 0;
    ASSERT_EQ(
        BudgetService(*storage_).createBankAccount(user_, {"A", "B", std::nullopt, 0}, 1, &account),
        WriteStatus::Ok);
    EXPECT_EQ(
        BudgetService(*storage_).createBankAccount(user_, {"C", "B", std::nullopt, 0}, 1, nullptr),
        WriteStatus::QuotaReached);
    ASSERT_TRUE(BudgetService(*storage_).deleteBankAccount(user_, account));
    EXPECT_EQ(
        BudgetService(*storage_).createBankAccount(user_, {"C", "B", std::nullopt, 0}, 1, nullptr),
        WriteStatus::Ok);

    const RecurringInput item = monthlyRentFromJanuary();
    Id itemId = 0;
    ASSERT_EQ(BudgetService(*storage_).createRecurring(user_, item, 1, &itemId), WriteStatus::Ok);
    EXPECT_EQ(BudgetService(*storage_).createRecurring(user_, item, 1, nullptr),
              WriteStatus::QuotaReached);
    ASSERT_TRUE(BudgetService(*storage_).deleteRecurring(user_, itemId));
    EXPECT_EQ(BudgetService(*storage_).createRecurring(user_, item, 1, nullptr), WriteStatus::Ok);
    // None of them took a line's place.
    EXPECT_EQ(BudgetService(*storage_).createTransaction(user_, line("seule"), 1, nullptr),
              WriteStatus::Ok);
}

// ---- writes grouped in one transaction ----

// Writes that fail inside a group (unknown category or account, missing row, quota) leave no row
// and take nothing from the others, committed together.
TEST_F(StorageTest, FailingWritesInAGroupLeaveTheOthersCommitted) {
    SQLITE_ONLY();
    Id account = 0;
    ASSERT_EQ(BudgetService(*storage_).createBankAccount(user_, {"A", "B", std::nullopt, 0}, 10,
                                                         &account),
              WriteStatus::Ok);
    const auto commitsBefore = sqliteStorage().writeStats().commits;
    const auto submittedBefore = sqliteStorage().writeStats().submitted;

    // Another connection holds the write lock: the first write waits in the writer for it, and
    // the next ones queue up behind it and are taken together.
    sqlite::Connection holder(path());
    std::mutex lock;
    auto hold = std::make_unique<sqlite::WriteTransaction>(holder, lock);
    const auto waitFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        EXPECT_EQ(BudgetService(*storage_).createTransaction(user_, line("d'abord"), 5, nullptr),
                  WriteStatus::Ok);
    });
    ASSERT_TRUE(waitFor([&] {
        const auto s = sqliteStorage().writeStats();
        return s.submitted == submittedBefore + 1 && s.queued == 0;
    }));

    struct Write {
        std::function<WriteStatus()> run;
        WriteStatus expected;
    };
    TransactionInput unknownCategory = line("catégorie inconnue");
    unknownCategory.categoryId = 999;
    TransactionInput onAccount = line("sur le compte");
    onAccount.bankAccountId = account;
    TransactionInput unknownAccount = line("compte inconnu");
    unknownAccount.bankAccountId = 999;
    const std::vector<Write> writes = {
        {[&] { return BudgetService(*storage_).createTransaction(user_, line("un"), 5, nullptr); },
         WriteStatus::Ok},
        {[&] {
             return BudgetService(*storage_).createTransaction(user_, unknownCategory, 5, nullptr);
         },
         WriteStatus::UnknownCategory},
        {[&] { return BudgetService(*storage_).createTransaction(user_, onAccount, 5, nullptr); },
         WriteStatus::Ok},
        {[&] {
             return BudgetService(*storage_).createTransfer(
                 user_, {account, 999, 100, Date{2025, 6, 1}, std::nullopt, "x", "y"}, 5, nullptr);
         },
         WriteStatus::UnknownBankAccount},
        {[&] { return BudgetService(*storage_).updateTransaction(user_, 999, line("absente")); },
         WriteStatus::NotFound},
        {[&] {
             return BudgetService(*storage_).createTransaction(user_, unknownAccount, 5, nullptr);
         },
         WriteStatus::UnknownBankAccount},
        {[&] {
             return BudgetService(*storage_).createTransaction(user_, line("deux"), 5, nullptr);
         },
         WriteStatus::Ok},
        {[&] {
             return BudgetService(*storage_).createTransaction(user_, line("trois"), 5, nullptr);
         },
         WriteStatus::Ok},
        // A sixth line: the quota counts the lines written before it in the same group.
        {[&] {
             return BudgetService(*storage_).createTransaction(user_, line("de trop"), 5, nullptr);
         },
         WriteStatus::QuotaReached},
    };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        threads.emplace_back(
            [&, i] { EXPECT_EQ(writes[i].run(), writes[i].expected) << "write " << i; });
        // One at a time, so that the group runs them in this order.
        ASSERT_TRUE(waitFor([&] { return sqliteStorage().writeStats().queued == i + 1; }));
    }
    hold->commit();
    hold.reset();
    for (auto& t : threads) t.join();

    std::set<std::string> titles;
    for (const auto& t : storage_->listTransactions(user_)) titles.insert(t.fields.title);
    EXPECT_EQ(titles, (std::set<std::string>{"d'abord", "un", "sur le compte", "deux", "trois"}));
    EXPECT_EQ(sqliteStorage().writeStats().commits, commitsBefore + 2);
}

// Many writers at once: every write lands exactly once, and the quota is exact across groups.
TEST_F(StorageTest, ManyConcurrentWritesAllLandExactlyOnce) {
    constexpr int kThreads = 16, kEach = 25, kLimit = kThreads * kEach;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
                if (BudgetService(*storage_).createTransaction(
                        user_, line(std::to_string(w) + "-" + std::to_string(i)), kLimit,
                        nullptr) != WriteStatus::Ok)
                    ++refused;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(refused.load(), 0);
    const auto stored = storage_->listTransactions(user_);
    std::set<std::string> titles;
    for (const auto& t : stored) titles.insert(t.fields.title);
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kLimit));
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(kLimit));
    EXPECT_EQ(BudgetService(*storage_).createTransaction(user_, line("de trop"), kLimit, nullptr),
              WriteStatus::QuotaReached);
}

}  // namespace
}  // namespace mivelo::server

namespace mivelo::server {
namespace {

// A write that fails half-way, by an exception or by declining, keeps nothing and leaves no
// transaction open on the connection that the next writes get.
TEST_F(StorageTest, AWriteThatThrowsOrDeclinesKeepsNothingAndTheNextWritesGoOn) {
    const TransactionInput fields = line("à moitié");
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "throws" : "declines");
        const auto attempt = [&] {
            storage_->write([&](WriteRows& rows) {
                rows.insertLine(
                    LineRow{user_, fields, std::nullopt, std::nullopt, false, std::nullopt});
                if (throws) throw std::runtime_error("échec au milieu");
                return false;
            });
        };
        if (throws)
            EXPECT_THROW(attempt(), std::runtime_error);
        else
            EXPECT_NO_THROW(attempt());
        EXPECT_TRUE(storage_->listTransactions(user_).empty());
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(BudgetService(*storage_).createTransaction(
                      user_, line("après " + std::to_string(i)), 10, nullptr),
                  WriteStatus::Ok);
    EXPECT_EQ(storage_->listTransactions(user_).size(), 3u);
}

// Two categories named alike, created at the same moment from many threads: one row, and every
// caller gets it back as a success, none an error.
TEST_F(StorageTest, ConcurrentCreationsOfOneCategoryNameGiveOneRow) {
    constexpr int kThreads = 12;
    std::vector<std::thread> threads;
    std::atomic<int> created{0}, failed{0};
    std::mutex mutex;
    std::set<Id> ids;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            try {
                Category category;
                bool isNew = false;
                const auto st = BudgetService(*storage_).createCategory(
                    user_, t % 2 ? "Vacances" : "VACANCES", 100, &category, &isNew);
                if (st != WriteStatus::Ok) ++failed;
                if (isNew) ++created;
                std::lock_guard lock(mutex);
                ids.insert(category.id);
            } catch (const std::exception&) {
                ++failed;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(storage_->listCategories(user_).size(), 1u);
}

class PgStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (db_.isSqlite()) GTEST_SKIP() << "the PostgreSQL storage's own pool and locks";
    }
    test::TestDatabase db_;
};

// More callers than connections: they wait their turn, the pool never opens more than its size,
// and no connection serves two callers at once (that would fail their transactions).
TEST_F(PgStorageTest, ThePoolStaysWithinItsSizeUnderMoreCallersThanConnections) {
    postgres::PgStorage storage(db_.uri(), 2);
    const Id user = storage.createUser("p@example.com", "P", "hash", {})->id;
    constexpr int kThreads = 12, kEach = 20;
    std::atomic<int> failures{0};
    std::atomic<std::size_t> most{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                try {
                    if (BudgetService(storage).createTransaction(
                            user, line(std::to_string(w) + "-" + std::to_string(i)), 1000,
                            nullptr) != WriteStatus::Ok)
                        ++failures;
                    storage.listTransactions(user);
                } catch (const std::exception&) {
                    ++failures;
                }
                std::size_t open = storage.openConnections(), seen = most.load();
                while (open > seen && !most.compare_exchange_weak(seen, open)) {}
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(most.load(), 2u);
    EXPECT_EQ(storage.listTransactions(user).size(), static_cast<std::size_t>(kThreads * kEach));
}

// While another server holds an item, the job passes it by at once instead of waiting for it (and
// books nothing twice either way). Held by that server's job claiming it, or by an edit, which
// reads the item it checks the version of under the same lock: otherwise the job could move the
// item between the edit's check and its write, and the edit would put back what the job moved.
class HeldItemTest : public PgStorageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldItemTest, TheJobPassesByAnItemAnotherServerHolds) {
    const bool heldByEdit = GetParam();
    postgres::PgStorage first(db_.uri()), second(db_.uri());
    const Id user = first.createUser("j@example.com", "J", "hash", {})->id;
    const RecurringInput in = monthlyRentFromJanuary();
    Id itemId = 0;
    ASSERT_EQ(BudgetService(first).createRecurring(user, in, 10, &itemId), WriteStatus::Ok);
    const auto item = first.getRecurring(user, itemId);
    ASSERT_TRUE(item.has_value());

    class June final : public Clock {
    public:
        Date today() const override { return Date{2025, 6, 10}; }
        std::int64_t nowSeconds() const override { return 1'750'000'000; }
    } clock;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, passed = false;
    std::size_t writtenWhileHeld = 99;
    std::thread holder([&] {
        first.write([&](WriteRows& rows) {
            if (heldByEdit)
                EXPECT_EQ(rows.recurring(user, itemId)->version, item->version);
            else
                EXPECT_TRUE(rows.claimRecurring(*item));
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            // Bounded: without the skip the other job would wait on this transaction.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return passed; });
            return false;
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const std::size_t written = RecurringJob(second, clock).runOnce();
    {
        std::lock_guard lock(mutex);
        passed = true;
        writtenWhileHeld = written;
        changed.notify_all();
    }
    holder.join();
    EXPECT_EQ(writtenWhileHeld, 0u);
    // Released: the next pass books January to June, once.
    EXPECT_EQ(RecurringJob(second, clock).runOnce(), 6u);
    EXPECT_EQ(RecurringJob(first, clock).runOnce(), 0u);
    EXPECT_EQ(first.listTransactions(user).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(ClaimedOrEdited, HeldItemTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByAnEdit" : "ByAnotherJob"; });

// The job moves an item, then books its line; meanwhile the user creates another item, which takes
// their count first. Neither may wait for a row the other holds: each transaction runs once, with
// no deadlock broken (and rerun) by the database.
TEST_F(PgStorageTest, ACreationCrossingTheJobOnOneUserRunsOnceWithoutDeadlock) {
    postgres::PgStorage storage(db_.uri(), 4);
    const Id user = storage.createUser("d@example.com", "D", "hash", {})->id;
    const RecurringInput in = monthlyRentFromJanuary();
    Id itemId = 0;
    ASSERT_EQ(BudgetService(storage).createRecurring(user, in, 10, &itemId), WriteStatus::Ok);
    const auto item = storage.getRecurring(user, itemId);
    ASSERT_TRUE(item.has_value());

    std::mutex mutex;
    std::condition_variable changed;
    bool advanced = false, counted = false;
    std::atomic<int> jobRuns{0}, creationRuns{0};
    std::thread job([&] {
        storage.write([&](WriteRows& rows) {
            ++jobRuns;
            EXPECT_TRUE(rows.advanceRecurring(*item, Date{2025, 2, 5}));
            std::unique_lock lock(mutex);
            advanced = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return counted; });
            lock.unlock();
            rows.insertLine(
                LineRow{user, line("Loyer"), itemId, Date{2025, 1, 5}, false, std::nullopt});
            return true;
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return advanced; });
    }
    storage.write([&](WriteRows& rows) {
        ++creationRuns;
        EXPECT_EQ(rows.count(Counted::RecurringItems, user), 1);
        {
            std::lock_guard lock(mutex);
            counted = true;
            changed.notify_all();
        }
        RecurringInput other = in;
        other.title = "Assurance";
        rows.insertRecurring(user, other);
        return true;
    });
    job.join();
    EXPECT_EQ(jobRuns.load(), 1);
    EXPECT_EQ(creationRuns.load(), 1);
    EXPECT_EQ(storage.listRecurring(user).size(), 2u);
    EXPECT_EQ(storage.listTransactions(user).size(), 1u);
}

}  // namespace
}  // namespace mivelo::server
