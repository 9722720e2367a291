// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/storage.h"

namespace mivelo::server::postgres {

// The hosted storage: one PostgreSQL database that several servers may share. Rules that must hold
// across servers (one booking per occurrence, quotas, throttles) rest on the database's own locks
// and unique indexes, never on this process's memory.
class PgStorage final : public Storage {
public:
    static constexpr std::size_t kDefaultPoolSize = 8;

    // Connects (`uri`: "postgresql://..."), and runs the pending schema migrations under an
    // advisory lock, so that servers starting together migrate once.
    explicit PgStorage(std::string uri, std::size_t poolSize = kDefaultPoolSize);
    ~PgStorage() override;

    static int schemaVersion();

    void ping() override;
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

    std::unique_ptr<UserDataReader> readUserData(Id userId) override;
    bool deleteUser(Id userId, const std::vector<AttemptKey>& attempts) override;

    // Connections made and not yet closed, idle or in use; never more than the pool's size.
    std::size_t openConnections();

private:
    struct Connection;
    class DataReader;
    template <class Body>
    auto withConnection(Body&& body);
    // The rows of one read on a pooled connection, each made by `read`; selectFirst: the first, if any.
    template <class Read, class... Params>
    auto selectAll(const std::string& sql, Read read, const Params&... params);
    template <class Read, class... Params>
    auto selectFirst(const std::string& sql, Read read, const Params&... params);
    std::unique_ptr<Connection> acquire();
    void release(
        std::unique_ptr<Connection> c);  // back to the pool, unless the database dropped it
    void discard(
        std::unique_ptr<Connection> c);  // closed: it failed in a way that leaves it unusable
    void dropIdle();                     // closes every idle connection

    std::string uri_;
    std::size_t poolSize_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t open_ = 0;     // connections made and not yet closed
    std::size_t readers_ = 0;  // readers of a user's data holding a connection (or about to)
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace mivelo::server::postgres
