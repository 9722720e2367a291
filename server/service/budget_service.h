// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "server/storage/records.h"

namespace mivelo::server {

class Storage;
class WriteRows;

// The budget's rules, shared by every storage: what a user may name (only their own categories and
// accounts), the quotas, what may be done to a transfer line, and how recurring occurrences are
// booked. Each call is one write transaction of the storage, so a rule and the write it allows are
// never split by another writer. Holds no state of its own: cheap to make per request.
class BudgetService {
public:
    explicit BudgetService(Storage& storage) : storage_(storage) {}

    // Returns the user's category of that name (compared without regard to case) when there is
    // one already; `created` tells whether it was created. A starter category asked for by name
    // becomes the user's own (created is then true). QuotaReached when a new one would pass `limit`.
    WriteStatus createCategory(Id userId, const std::string& name, std::int64_t limit,
                               Category* category, bool* created);
    // Lines and recurring items keep the category's name in their own column.
    bool deleteCategory(Id userId, Id categoryId);

    WriteStatus createBankAccount(Id userId, const BankAccountInput& input, std::int64_t limit,
                                  Id* createdId);
    WriteStatus updateBankAccount(Id userId, Id accountId, const BankAccountInput& input);
    // Its lines stay, detached from any account.
    bool deleteBankAccount(Id userId, Id accountId);

    // `limit`: the most lines the user may hold.
    WriteStatus createTransaction(Id userId, const TransactionInput& input, std::int64_t limit,
                                  Id* createdId);
    WriteStatus updateTransaction(Id userId, Id transactionId, const TransactionInput& input);
    // A line of a transfer takes the whole transfer with it.
    bool deleteTransaction(Id userId, Id transactionId);

    // Transfers between two accounts of the user: the transfer and both lines in one transaction.
    WriteStatus createTransfer(Id userId, const TransferInput& input, std::int64_t lineLimit,
                               Transfer* created);
    // Amount, date and note of the transfer and of both its lines, in one transaction.
    WriteStatus updateTransfer(Id userId, Id transferId, const TransferChange& change);
    bool deleteTransfer(Id userId, Id transferId);

    WriteStatus createRecurring(Id userId, const RecurringInput& input, std::int64_t limit,
                                Id* createdId);
    // Changed when the item's version is no longer `expectedVersion`.
    WriteStatus updateRecurring(Id userId, Id itemId, const RecurringInput& input,
                                std::int64_t expectedVersion);
    bool deleteRecurring(Id userId, Id itemId);

    // In one transaction: records each scheduled occurrence as (item, date) and writes its line,
    // skipping an occurrence recorded before (even when its line was deleted since), writes the
    // requested day's line unless it still exists, and moves next_run to plan.newNextRun.
    // Changed, writing nothing, unless the item is still active, on item.fields.nextRun and at
    // item.version (a suspension, an edit or another worker came first), and with plan.skipWhenBusy
    // also at once when another transaction holds the item. QuotaReached, writing
    // nothing, when the new lines would pass `lineLimit`.
    ApplyResult applyOccurrences(const RecurringItem& item, const OccurrencePlan& plan,
                                 std::int64_t lineLimit);

private:
    template <class F>
    WriteStatus writeStatus(F&& f);
    template <class F>
    bool writeFound(F&& f);

    Storage& storage_;
};

}  // namespace mivelo::server
