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
    virtual std::vector<Category> listCategories(Id userId) = 0;
    virtual std::pair<Category, bool> createCategory(Id userId, const std::string& name) = 0;
    virtual bool deleteCategory(Id userId, Id categoryId) = 0;

    // Bank accounts, with their balances computed from their lines.
    virtual std::vector<BankAccount> listBankAccounts(Id userId) = 0;
    virtual std::optional<BankAccount> getBankAccount(Id userId, Id accountId) = 0;
    virtual BankAccount createBankAccount(Id userId, const BankAccountInput& input) = 0;
    virtual WriteStatus updateBankAccount(Id userId, Id accountId, const BankAccountInput& input) = 0;
    // Its lines stay, detached from any account.
    virtual bool deleteBankAccount(Id userId, Id accountId) = 0;

    // Transactions, newest first.
    virtual std::vector<Transaction> listTransactions(Id userId) = 0;
    virtual std::optional<Transaction> getTransaction(Id userId, Id transactionId) = 0;
    virtual WriteStatus createTransaction(Id userId, const TransactionInput& input, Id* createdId) = 0;
    virtual WriteStatus updateTransaction(Id userId, Id transactionId, const TransactionInput& input) = 0;
    // A line of a transfer takes the whole transfer with it.
    virtual bool deleteTransaction(Id userId, Id transactionId) = 0;

    // Transfers between two accounts of the user: the transfer and both lines in one transaction.
    virtual WriteStatus createTransfer(Id userId, const TransferInput& input, Transfer* created) = 0;
    virtual bool deleteTransfer(Id userId, Id transferId) = 0;

    // Recurring items.
    virtual std::vector<RecurringItem> listRecurring(Id userId) = 0;
    virtual std::optional<RecurringItem> getRecurring(Id userId, Id itemId) = 0;
    virtual WriteStatus createRecurring(Id userId, const RecurringInput& input, Id* createdId) = 0;
    virtual WriteStatus updateRecurring(Id userId, Id itemId, const RecurringInput& input) = 0;
    virtual bool deleteRecurring(Id userId, Id itemId) = 0;
    // Active items of every user whose next run is on or before `today` (and not after their end).
    virtual std::vector<RecurringItem> listDueRecurring(const Date& today) = 0;
    // In one transaction: writes one line per occurrence date (an occurrence already written is
    // skipped, so this is idempotent) and moves next_run from item.fields.nextRun to newNextRun.
    // Gives no value, and writes nothing, when next_run is no longer item.fields.nextRun (another
    // worker or instance moved it first). Otherwise the ids of the item's lines on those dates.
    virtual std::optional<std::vector<Id>> applyOccurrences(const RecurringItem& item,
                                                            const std::vector<Date>& occurrences,
                                                            const Date& newNextRun) = 0;
};

}  // namespace mivelo::server
