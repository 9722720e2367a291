// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/sqlite/write_queue.h"
#include "server/storage/storage.h"

namespace mivelo::server::sqlite {

// Puts the Storage interface on a SQLite file, splitting the work between pooled connections and a
// single write queue. A caller owns the connection it acquires until it is released, while the
// queue keeps a connection and a thread of its own. A write blocks its caller until the queue has
// answered it, normally after the commit of the transaction it shared with other waiting writes.
// The schema has to be migrated before the queue exists, since the queue's thread can run writes
// from then on.
class Connection;

// The embedded storage: one SQLite file in WAL mode, a connection per concurrent caller.
class SqliteStorage final : public Storage {
public:
    // Writes waiting together share one transaction (one sync of the file), up to this many.
    static constexpr std::size_t kDefaultWriteBatch = 128;

    // Opens (creating when needed) the database and runs the pending schema migrations.
    // `writeBatch` 1 commits every write alone.
    explicit SqliteStorage(std::string path, std::size_t writeBatch = kDefaultWriteBatch);
    // Defined out of line because Connection is only forward declared here, and destroying the
    // unique_ptrs in `idle_` needs the complete type.
    ~SqliteStorage() override;

    static int schemaVersion();
    // Submitted minus finished minus queued gives the writes taken into a batch but not yet
    // answered: 10 submitted, 6 finished and 1 queued leave 3. Commits normally lag behind
    // finished, as 300 writes waiting at the default limit go out as batches of 128, 128 and 44,
    // three commits if none fails.
    WriteQueue::Stats writeStats() const;

    void ping() override;
    // Must not be called from inside `work`: the queue's only thread would then wait for a job
    // that it alone can run. When `work` returns false or throws, only its own savepoint is rolled
    // back, so its neighbours in the batch keep their changes.
    void write(const Work& work) override;

    std::optional<User> createUser(const std::string& email, const std::string& firstName,
                                   const std::string& passwordHash,
                                   const std::vector<std::string>& starterCategories) override;
    std::optional<User> findUserByEmail(const std::string& email) override;
    std::optional<User> findUserById(Id userId) override;
    void changePassword(Id userId, const std::string& passwordHash,
                        std::optional<Id> keepSessionId) override;

    Id createSession(Id userId, const std::string& tokenHash, std::int64_t now,
                     std::int64_t expiresAt) override;
    std::optional<Session> findSession(const std::string& tokenHash, std::int64_t now) override;

    bool issueResetCode(Id userId, const std::string& codeHash, std::int64_t now,
                        std::int64_t expiresAt, int maxLive) override;
    std::vector<ResetCode> listLiveResetCodes(Id userId, std::int64_t now) override;
    bool completePasswordReset(Id userId, Id codeId, const std::string& passwordHash,
                               std::int64_t now) override;

    // One full key blocks the whole call: with limits of 5 and 20 and counts of 4 and 20, nothing
    // is recorded under either key. The ids given on success are what returnAttempts takes back.
    std::optional<std::vector<Id>> takeAttempts(const std::vector<AttemptLimit>& limits,
                                                std::int64_t now) override;
    void returnAttempts(const std::vector<Id>& ids) override;
    void recordAttempt(const std::string& kind, const std::string& key, std::int64_t now) override;
    int countAttempts(const std::string& kind, const std::string& key, std::int64_t since) override;
    void clearAttempts(const std::string& kind, const std::string& key) override;
    void purgeExpired(std::int64_t now, std::int64_t attemptsBefore) override;

    std::int64_t dataVersion(Id userId) override;
    std::vector<Category> listCategories(Id userId) override;
    std::optional<Category> getCategory(Id userId, Id categoryId) override;

    std::vector<BankAccount> listBankAccounts(Id userId, const Date& today) override;
    std::optional<BankAccount> getBankAccount(Id userId, Id accountId, const Date& today) override;

    std::vector<Transaction> listTransactions(Id userId) override;
    std::optional<Transaction> getTransaction(Id userId, Id transactionId) override;

    std::optional<TransferRecord> getTransfer(Id userId, Id transferId) override;

    ImportCandidates importCandidates(Id userId, Id accountId, const ImportProbe& probe) override;
    std::vector<ImportRecord> listImports(Id userId, std::optional<Id> accountId) override;
    std::optional<std::string> importMapping(Id userId, Id accountId) override;
    std::optional<Id> statementAccount(Id userId, const std::string& accountNumber) override;

    std::vector<RecurringItem> listRecurring(Id userId) override;
    std::optional<RecurringItem> getRecurring(Id userId, Id itemId) override;
    std::vector<RecurringItem> listDueRecurring(const Date& today) override;

    std::vector<CategoryRule> listRules(Id userId) override;
    std::optional<CategoryRule> getRule(Id userId, Id ruleId) override;
    std::vector<LabelUse> listLabelUses(Id userId, const Date& since) override;
    std::vector<LineLabel> listLineLabels(Id userId) override;

    std::vector<CategoryBudget> listBudgets(Id userId) override;
    std::optional<CategoryBudget> getBudget(Id userId, Id budgetId) override;

private:
    class Lease;
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> c);
    void migrate(Connection& c);

    std::string path_;
    std::mutex mutex_;
    std::mutex writeMutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    // Held by pointer because constructing a WriteQueue opens its connection and starts its thread
    // at once, which has to wait for the migration. Declared last so that it is destroyed first
    // among the members: its destructor runs the writes still queued and joins the thread while
    // the other members are alive.
    std::unique_ptr<WriteQueue> writes_;  // after the schema is migrated
};

}  // namespace mivelo::server::sqlite
