#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/storage/records.h"

namespace mivelo::server {

// Everything the server keeps lives behind this interface. Every budget query takes the signed-in
// user's id and only ever sees that user's rows; a row of another user behaves as a missing row.
// Each method is one database transaction. Implementations are safe to call from several threads.
class Storage {
public:
    virtual ~Storage() = default;

    virtual void ping() = 0;

    // Users. createUser gives no value when the e-mail is taken; it also files the built-in
    // categories of the new user.
    virtual std::optional<User> createUser(const std::string& email, const std::string& firstName,
                                           const std::string& passwordHash,
                                           const std::vector<std::string>& starterCategories) = 0;
    virtual std::optional<User> findUserByEmail(const std::string& email) = 0;
    virtual std::optional<User> findUserById(Id userId) = 0;
    // Replaces the password hash and ends every session of the user except keepSessionId.
    virtual void changePassword(Id userId, const std::string& passwordHash, std::optional<Id> keepSessionId) = 0;

    // Sessions, found by the hash of their token.
    virtual Id createSession(Id userId, const std::string& tokenHash, std::int64_t now, std::int64_t expiresAt) = 0;
    virtual std::optional<Session> findSession(const std::string& tokenHash, std::int64_t now) = 0;

    // Reset codes. Issuing one leaves the user's earlier codes live; in one transaction it files
    // nothing and gives false when the user already holds `maxLive` live codes.
    virtual bool issueResetCode(Id userId, const std::string& codeHash, std::int64_t now, std::int64_t expiresAt,
                                int maxLive) = 0;
    // The user's unused, unexpired codes.
    virtual std::vector<ResetCode> listLiveResetCodes(Id userId, std::int64_t now) = 0;
    // Marks the code used (only if still unused and unexpired) and every other code of the user
    // void, sets the password and ends every session. False when the code was used meanwhile.
    virtual bool completePasswordReset(Id userId, Id codeId, const std::string& passwordHash, std::int64_t now) = 0;

    // Throttling: attempts recorded under a kind ("login-pair", ...) and a key.
    // In one transaction: when every key holds fewer than its limit of attempts since its `since`,
    // records one attempt under each (at `now`) and gives their ids; otherwise records nothing.
    // Parallel callers therefore never take more than the limit between them.
    virtual std::optional<std::vector<Id>> takeAttempts(const std::vector<AttemptLimit>& limits, std::int64_t now) = 0;
    // Gives taken attempts back (a sign-in that succeeded is no failure).
    virtual void returnAttempts(const std::vector<Id>& ids) = 0;
    virtual void recordAttempt(const std::string& kind, const std::string& key, std::int64_t now) = 0;
    virtual int countAttempts(const std::string& kind, const std::string& key, std::int64_t since) = 0;
    virtual void clearAttempts(const std::string& kind, const std::string& key) = 0;
    virtual void purgeExpired(std::int64_t now, std::int64_t attemptsBefore) = 0;

    // Categories. createCategory returns the user's category of that name (compared without regard
    // to case) when there is one already; the flag tells whether it was created.
    // A starter category asked for by name becomes the user's own (created is then true).
    virtual std::vector<Category> listCategories(Id userId) = 0;
    virtual std::optional<Category> getCategory(Id userId, Id categoryId) = 0;
    // QuotaReached when a new one would pass `limit` rows.
    virtual WriteStatus createCategory(Id userId, const std::string& name, std::int64_t limit, Category* category,
                                       bool* created) = 0;
    virtual bool deleteCategory(Id userId, Id categoryId) = 0;

    // Bank accounts, with their balances computed from their lines dated up to `today`: a line
    // dated later counts from its day on.
    virtual std::vector<BankAccount> listBankAccounts(Id userId, const Date& today) = 0;
    virtual std::optional<BankAccount> getBankAccount(Id userId, Id accountId, const Date& today) = 0;
    virtual WriteStatus createBankAccount(Id userId, const BankAccountInput& input, std::int64_t limit, Id* createdId) = 0;
    virtual WriteStatus updateBankAccount(Id userId, Id accountId, const BankAccountInput& input) = 0;
    // Its lines stay, detached from any account.
    virtual bool deleteBankAccount(Id userId, Id accountId) = 0;

    // Transactions, newest first.
    virtual std::vector<Transaction> listTransactions(Id userId) = 0;
    virtual std::optional<Transaction> getTransaction(Id userId, Id transactionId) = 0;
    // `limit`: the most lines the user may hold.
    virtual WriteStatus createTransaction(Id userId, const TransactionInput& input, std::int64_t limit, Id* createdId) = 0;
    virtual WriteStatus updateTransaction(Id userId, Id transactionId, const TransactionInput& input) = 0;
    // A line of a transfer takes the whole transfer with it.
    virtual bool deleteTransaction(Id userId, Id transactionId) = 0;

    // Transfers between two accounts of the user: the transfer and both lines in one transaction.
    virtual WriteStatus createTransfer(Id userId, const TransferInput& input, std::int64_t lineLimit, Transfer* created) = 0;
    virtual std::optional<TransferRecord> getTransfer(Id userId, Id transferId) = 0;
    // Amount, date and note of the transfer and of both its lines, in one transaction.
    virtual WriteStatus updateTransfer(Id userId, Id transferId, const TransferChange& change) = 0;
    virtual bool deleteTransfer(Id userId, Id transferId) = 0;

    // Recurring items.
    virtual std::vector<RecurringItem> listRecurring(Id userId) = 0;
    virtual std::optional<RecurringItem> getRecurring(Id userId, Id itemId) = 0;
    virtual WriteStatus createRecurring(Id userId, const RecurringInput& input, std::int64_t limit, Id* createdId) = 0;
    // Changed when the item's version is no longer `expectedVersion`.
    virtual WriteStatus updateRecurring(Id userId, Id itemId, const RecurringInput& input, std::int64_t expectedVersion) = 0;
    virtual bool deleteRecurring(Id userId, Id itemId) = 0;
    // Active items of every user whose next run is on or before `today` (and not after their end).
    virtual std::vector<RecurringItem> listDueRecurring(const Date& today) = 0;
    // In one transaction: records each scheduled occurrence as (item, date) and writes its line,
    // skipping an occurrence recorded before (even when its line was deleted since), writes the
    // requested day's line unless it still exists, and moves next_run to plan.newNextRun.
    // Changed, writing nothing, unless the item is still active, on item.fields.nextRun and at
    // item.version (a suspension, an edit or another worker came first). QuotaReached, writing
    // nothing, when the new lines would pass `lineLimit`.
    virtual ApplyResult applyOccurrences(const RecurringItem& item, const OccurrencePlan& plan, std::int64_t lineLimit) = 0;
};

}  // namespace mivelo::server
