// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/storage/records.h"
#include "server/storage/rows.h"

namespace mivelo::server {

// The database cannot be reached (down, restarting, out of connections) or lost the connection in
// the middle of a write, whose outcome is then unknown. A reply says to try again later; the
// message is for the log only.
class StorageUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything the server keeps lives behind this interface. Every budget query takes the signed-in
// user's id and only ever sees that user's rows; a row of another user behaves as a missing row.
// Each method is one database transaction. Implementations are safe to call from several threads.
// The budget's rules live above, in BudgetService: budget writes reach the rows through write().
class Storage {
public:
    virtual ~Storage() = default;

    virtual void ping() = 0;

    // Runs `work` in one write transaction, kept when it returns true and undone otherwise. `work`
    // may run more than once (a replayed batch, a retried conflict): it sets its results afresh.
    using Work = std::function<bool(WriteRows&)>;
    virtual void write(const Work& work) = 0;

    // Users. createUser gives no value when the e-mail is taken; it also files the built-in
    // categories of the new user.
    virtual std::optional<User> createUser(const std::string& email, const std::string& firstName,
                                           const std::string& passwordHash,
                                           const std::vector<std::string>& starterCategories) = 0;
    virtual std::optional<User> findUserByEmail(const std::string& email) = 0;
    virtual std::optional<User> findUserById(Id userId) = 0;
    // Replaces the password hash and ends every session of the user except keepSessionId.
    virtual void changePassword(Id userId, const std::string& passwordHash,
                                std::optional<Id> keepSessionId) = 0;

    // Sessions, found by the hash of their token.
    virtual Id createSession(Id userId, const std::string& tokenHash, std::int64_t now,
                             std::int64_t expiresAt) = 0;
    virtual std::optional<Session> findSession(const std::string& tokenHash, std::int64_t now) = 0;

    // Reset codes. Issuing one leaves the user's earlier codes live; in one transaction it files
    // nothing and gives false when the user already holds `maxLive` live codes.
    virtual bool issueResetCode(Id userId, const std::string& codeHash, std::int64_t now,
                                std::int64_t expiresAt, int maxLive) = 0;
    // The user's unused, unexpired codes.
    virtual std::vector<ResetCode> listLiveResetCodes(Id userId, std::int64_t now) = 0;
    // Marks the code used (only if still unused and unexpired) and every other code of the user
    // void, sets the password and ends every session. False when the code was used meanwhile.
    virtual bool completePasswordReset(Id userId, Id codeId, const std::string& passwordHash,
                                       std::int64_t now) = 0;

    // Throttling: attempts recorded under a kind ("login-pair", ...) and a key.
    // In one transaction: when every key holds fewer than its limit of attempts since its `since`,
    // records one attempt under each (at `now`) and gives their ids; otherwise records nothing.
    // Parallel callers therefore never take more than the limit between them.
    virtual std::optional<std::vector<Id>> takeAttempts(const std::vector<AttemptLimit>& limits,
                                                        std::int64_t now) = 0;
    // Gives taken attempts back (a sign-in that succeeded is no failure).
    virtual void returnAttempts(const std::vector<Id>& ids) = 0;
    virtual void recordAttempt(const std::string& kind, const std::string& key,
                               std::int64_t now) = 0;
    virtual int countAttempts(const std::string& kind, const std::string& key,
                              std::int64_t since) = 0;
    virtual void clearAttempts(const std::string& kind, const std::string& key) = 0;
    virtual void purgeExpired(std::int64_t now, std::int64_t attemptsBefore) = 0;

    // The version of the user's budget data (lines, categories, accounts, recurring items): it moves
    // on in the transaction of every change to them, whoever makes it, and never returns to a value
    // it had. One row read: what a list reply is tagged with.
    virtual std::int64_t dataVersion(Id userId) = 0;

    // Categories.
    virtual std::vector<Category> listCategories(Id userId) = 0;
    virtual std::optional<Category> getCategory(Id userId, Id categoryId) = 0;

    // Bank accounts, with their balances computed from their lines dated up to `today`: a line
    // dated later counts from its day on.
    virtual std::vector<BankAccount> listBankAccounts(Id userId, const Date& today) = 0;
    virtual std::optional<BankAccount> getBankAccount(Id userId, Id accountId,
                                                      const Date& today) = 0;

    // Transactions, newest first.
    virtual std::vector<Transaction> listTransactions(Id userId) = 0;
    virtual std::optional<Transaction> getTransaction(Id userId, Id transactionId) = 0;

    virtual std::optional<TransferRecord> getTransfer(Id userId, Id transferId) = 0;

    // Statement imports. importCandidates reads what WriteRows::importCandidates reads, outside
    // any write; the others read what the import routes show and propose.
    virtual ImportCandidates importCandidates(Id userId, Id accountId,
                                              const ImportProbe& probe) = 0;
    // Newest first; of one account when `accountId` is given.
    virtual std::vector<ImportRecord> listImports(Id userId, std::optional<Id> accountId) = 0;
    // The column mapping last used to import into the account, as JSON text.
    virtual std::optional<std::string> importMapping(Id userId, Id accountId) = 0;
    // The account the user last chose for a statement bearing this bank account number.
    virtual std::optional<Id> statementAccount(Id userId, const std::string& accountNumber) = 0;

    // Recurring items.
    virtual std::vector<RecurringItem> listRecurring(Id userId) = 0;
    virtual std::optional<RecurringItem> getRecurring(Id userId, Id itemId) = 0;
    // Active items of every user whose next run is on or before `today` (and not after their end).
    virtual std::vector<RecurringItem> listDueRecurring(const Date& today) = 0;

    // Category rules, in the order they are tried (position, then id), each with its category's
    // name. A category deleted takes its rules with it.
    virtual std::vector<CategoryRule> listRules(Id userId) = 0;
    virtual std::optional<CategoryRule> getRule(Id userId, Id ruleId) = 0;
    // The user's lines dated `since` or later, transfer lines left out, grouped by title, category
    // name and direction: what the user filed each label under.
    virtual std::vector<LabelUse> listLabelUses(Id userId, const Date& since) = 0;
    // Every line of the user, grouped by title and amount.
    virtual std::vector<LineLabel> listLineLabels(Id userId) = 0;

    // Budgets per category, each with its category's name, by category id then start month. A
    // category deleted takes its budgets with it. They are not part of the data version: no list
    // tagged with it shows them.
    virtual std::vector<CategoryBudget> listBudgets(Id userId) = 0;
    virtual std::optional<CategoryBudget> getBudget(Id userId, Id budgetId) = 0;
};

}  // namespace mivelo::server
