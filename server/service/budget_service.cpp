// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/service/budget_service.h"

#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Checks the category and account named by a write and gives the category name the row keeps.
WriteStatus resolveReferences(WriteRows& rows, Id userId, const std::optional<Id>& categoryId,
                              const std::optional<Id>& accountId, std::string& categoryName) {
    // Without a category the name is left as the caller filled it. With one, the stored name
    // replaces it: for an id whose category is called "Courses", the row keeps "Courses" whatever
    // name the input carried.
    if (categoryId) {
        auto category = rows.category(userId, *categoryId);
        if (!category) return WriteStatus::UnknownCategory;
        categoryName = category->name;
    }
    // No account is a valid choice; only an account that is named has to be the user's.
    if (accountId && !rows.hasBankAccount(userId, *accountId))
        return WriteStatus::UnknownBankAccount;
    return WriteStatus::Ok;
}

// The line a recurring item books on one day.
TransactionInput occurrenceFields(const RecurringInput& f, const Date& day) {
    // Only the day comes from outside the item. The category name is the one the item already
    // holds, with no new lookup.
    TransactionInput line;
    line.title = f.title;
    line.categoryId = f.categoryId;
    line.categoryName = f.categoryName;
    line.amountCents = f.amountCents;
    line.isIncome = f.isIncome;
    line.date = day;
    line.bankAccountId = f.bankAccountId;
    return line;
}

// The category own-account transfer lines are filed under.
const char* kTransferCategory = "Transfert bancaire";

}  // namespace

// A write whose outcome is a status: its changes are kept only when it is Ok.
template <class F>
WriteStatus BudgetService::writeStatus(F&& f) {
    // The status lives outside the lambda so that it survives the rollback. The lambda's false is
    // what tells the storage to undo, so a callback may return an error status after it has
    // written rows.
    WriteStatus status = WriteStatus::Ok;
    storage_.write([&](WriteRows& rows) {
        status = f(rows);
        return status == WriteStatus::Ok;
    });
    return status;
}

// A write that found what it was asked to change, or changed nothing.
template <class F>
bool BudgetService::writeFound(F&& f) {
    // Same scheme as writeStatus with a plain bool: false both undoes the write and tells the
    // caller that nothing was found.
    bool found = false;
    storage_.write([&](WriteRows& rows) {
        found = f(rows);
        return found;
    });
    return found;
}

// ---- categories ----

WriteStatus BudgetService::createCategory(Id userId, const std::string& name, std::int64_t limit,
                                          Category* category, bool* created) {
    return writeStatus([&](WriteRows& rows) {
        // Looked up before the quota, so naming a category that exists succeeds even for a user at
        // the limit. Both `category` and `created` are written without a null check, and stay
        // untouched when the quota refuses.
        if (auto existing = rows.categoryNamed(userId, name)) {
            *created = existing->starter;
            // A starter category becomes the user's own and is reported as created, although no
            // row is added. The flag is also cleared on the copy, so that the caller receives the
            // category as adopted.
            if (existing->starter) {
                rows.adoptCategory(existing->id);
                existing->starter = false;
            }
            *category = *existing;
            return WriteStatus::Ok;
        }
        // With a limit of 50, a user holding 49 gets one more and a user holding 50 is refused.
        if (rows.count(Counted::Categories, userId) >= limit) return WriteStatus::QuotaReached;
        *category = Category{rows.insertCategory(userId, name), userId, name, false};
        *created = true;
        return WriteStatus::Ok;
    });
}

bool BudgetService::deleteCategory(Id userId, Id categoryId) {
    return writeFound(
        [&](WriteRows& rows) { return rows.deleteOwned(Owned::Category, userId, categoryId); });
}

// ---- bank accounts ----

WriteStatus BudgetService::createBankAccount(Id userId, const BankAccountInput& input,
                                             std::int64_t limit, Id* createdId) {
    return writeStatus([&](WriteRows& rows) {
        // Counted in the same write transaction as the insertion, before the new row exists, hence
        // >= rather than >.
        if (rows.count(Counted::BankAccounts, userId) >= limit) return WriteStatus::QuotaReached;
        const Id id = rows.insertBankAccount(userId, input);
        if (createdId) *createdId = id;
        return WriteStatus::Ok;
    });
}

WriteStatus BudgetService::updateBankAccount(Id userId, Id accountId,
                                             const BankAccountInput& input) {
    return writeStatus([&](WriteRows& rows) {
        return rows.updateBankAccount(userId, accountId, input) ? WriteStatus::Ok
                                                                : WriteStatus::NotFound;
    });
}

bool BudgetService::deleteBankAccount(Id userId, Id accountId) {
    return writeFound(
        [&](WriteRows& rows) { return rows.deleteOwned(Owned::BankAccount, userId, accountId); });
}

// ---- transactions ----

WriteStatus BudgetService::createTransaction(Id userId, const TransactionInput& input,
                                             std::int64_t limit, Id* createdId) {
    return writeStatus([&](WriteRows& rows) {
        if (rows.count(Counted::Lines, userId) >= limit) return WriteStatus::QuotaReached;
        // The values after the input say that the line comes from no recurring item, has no
        // occurrence day, is not a transfer line and belongs to no transfer.
        LineRow row{userId, input, std::nullopt, std::nullopt, false, std::nullopt};
        // The name is resolved into the row's own copy of the input, which is the one inserted. A
        // refusal returns before anything is written.
        if (auto st = resolveReferences(rows, userId, input.categoryId, input.bankAccountId,
                                        row.fields.categoryName);
            st != WriteStatus::Ok)
            return st;
        const Id id = rows.insertLine(row);
        if (createdId) *createdId = id;
        return WriteStatus::Ok;
    });
}

WriteStatus BudgetService::updateTransaction(Id userId, Id transactionId,
                                             const TransactionInput& input) {
    return writeStatus([&](WriteRows& rows) {
        const auto line = rows.line(userId, transactionId);
        if (!line) return WriteStatus::NotFound;
        // A transfer line changes with its transfer, both sides at once.
        if (line->isTransfer) return WriteStatus::IsTransferLine;
        // A copy, because the input is const and the stored category name must replace the one it
        // carries.
        TransactionInput fields = input;
        if (auto st = resolveReferences(rows, userId, input.categoryId, input.bankAccountId,
                                        fields.categoryName);
            st != WriteStatus::Ok)
            return st;
        rows.updateLine(userId, transactionId, fields);
        return WriteStatus::Ok;
    });
}

bool BudgetService::deleteTransaction(Id userId, Id transactionId) {
    return writeFound([&](WriteRows& rows) {
        const auto line = rows.line(userId, transactionId);
        if (!line) return false;
        // Removing one side alone would leave money appearing from nowhere on the other account.
        if (line->transferId) rows.deleteOwned(Owned::Transfer, userId, *line->transferId);
        // For a transfer line this row has already gone with its transfer, so the result is
        // ignored: the read above has settled that the line was found. Deleting one line of a
        // transfer therefore removes the transfer and both its lines.
        rows.deleteOwned(Owned::Line, userId, transactionId);
        return true;
    });
}

// ---- transfers ----

WriteStatus BudgetService::createTransfer(Id userId, const TransferInput& input,
                                          std::int64_t lineLimit, Transfer* created) {
    // Needs no stored data, so it is refused before a transaction is opened.
    if (input.sourceAccountId == input.destinationAccountId) return WriteStatus::SameAccount;
    return writeStatus([&](WriteRows& rows) {
        // A transfer adds two lines, and both must fit: with a limit of 100, a user holding 98
        // passes and one holding 99 is refused.
        if (rows.count(Counted::Lines, userId) + 2 > lineLimit) return WriteStatus::QuotaReached;
        if (!rows.hasBankAccount(userId, input.sourceAccountId) ||
            !rows.hasBankAccount(userId, input.destinationAccountId))
            return WriteStatus::UnknownBankAccount;
        Transfer t;
        // The transfer row comes first because both lines carry its id.
        t.id = rows.insertTransfer(userId, input);
        // Both sides hold the same amount and date; isIncome alone gives the direction. Only the
        // category's name is set, not an id, so no category row of the user's is needed.
        const auto side = [&](const std::string& title, bool incoming, Id accountId) {
            LineRow row;
            row.userId = userId;
            row.fields.title = title;
            row.fields.categoryName = kTransferCategory;
            row.fields.amountCents = input.amountCents;
            row.fields.isIncome = incoming;
            row.fields.date = input.date;
            row.fields.bankAccountId = accountId;
            row.isTransfer = true;
            row.transferId = t.id;
            return rows.insertLine(row);
        };
        // Moving 50000 cents from account 1 to account 2 writes an expense of 50000 on account 1
        // and an income of 50000 on account 2, which cancel out over the two.
        t.outgoingLineId = side(input.outgoingTitle, false, input.sourceAccountId);
        t.incomingLineId = side(input.incomingTitle, true, input.destinationAccountId);
        if (created) *created = t;
        return WriteStatus::Ok;
    });
}

WriteStatus BudgetService::updateTransfer(Id userId, Id transferId, const TransferChange& change) {
    return writeStatus([&](WriteRows& rows) {
        if (!rows.updateTransfer(userId, transferId, change)) return WriteStatus::NotFound;
        // Both lines are rewritten in the transaction that changes the transfer, so their amounts
        // and dates cannot drift apart. The change passes no account: each line stays on the one
        // it was created on.
        for (const bool incoming : {false, true})
            rows.updateTransferLine(userId, transferId, incoming,
                                    incoming ? change.incomingTitle : change.outgoingTitle,
                                    change.amountCents, change.date);
        return WriteStatus::Ok;
    });
}

bool BudgetService::deleteTransfer(Id userId, Id transferId) {
    // Its lines go with it.
    return writeFound(
        [&](WriteRows& rows) { return rows.deleteOwned(Owned::Transfer, userId, transferId); });
}

// ---- recurring items ----

WriteStatus BudgetService::createRecurring(Id userId, const RecurringInput& input,
                                           std::int64_t limit, Id* createdId) {
    return writeStatus([&](WriteRows& rows) {
        if (rows.count(Counted::RecurringItems, userId) >= limit) return WriteStatus::QuotaReached;
        RecurringInput fields = input;
        if (auto st = resolveReferences(rows, userId, input.categoryId, input.bankAccountId,
                                        fields.categoryName);
            st != WriteStatus::Ok)
            return st;
        const Id id = rows.insertRecurring(userId, fields);
        if (createdId) *createdId = id;
        return WriteStatus::Ok;
    });
}

WriteStatus BudgetService::updateRecurring(Id userId, Id itemId, const RecurringInput& input,
                                           std::int64_t expectedVersion) {
    return writeStatus([&](WriteRows& rows) {
        const auto stored = rows.recurring(userId, itemId);
        if (!stored) return WriteStatus::NotFound;
        // The edit was made against expectedVersion. If the caller saw version 3 and the row is
        // now at 4, nothing is written. This comes before the references are checked, so a stale
        // edit gets Changed even when its category is unknown too.
        if (stored->version != expectedVersion) return WriteStatus::Changed;
        RecurringInput fields = input;
        if (auto st = resolveReferences(rows, userId, input.categoryId, input.bankAccountId,
                                        fields.categoryName);
            st != WriteStatus::Ok)
            return st;
        rows.updateRecurring(userId, itemId, fields);
        return WriteStatus::Ok;
    });
}

bool BudgetService::deleteRecurring(Id userId, Id itemId) {
    return writeFound(
        [&](WriteRows& rows) { return rows.deleteOwned(Owned::RecurringItem, userId, itemId); });
}

// Moving the next run, recording the days and inserting the lines are one transaction: either all
// of it stands or none does. When the claim or the advance is refused, or the item is gone, the
// caller gets a default ApplyResult without lines.
ApplyResult BudgetService::applyOccurrences(const RecurringItem& item, const OccurrencePlan& plan,
                                            std::int64_t lineLimit) {
    ApplyResult result;
    storage_.write([&](WriteRows& rows) {
        // The result outlives the lambda, so it is reset on entry: should the storage call the
        // lambda again, ids from an undone pass must not remain.
        result = ApplyResult{};
        if (plan.skipWhenBusy && !rows.claimRecurring(item)) return false;
        // The compare-and-set: a suspension, an edit or another worker that came first wins.
        if (!rows.advanceRecurring(item, plan.newNextRun)) return false;
        // Read again because the caller's `item` may be an older copy. The lines are built from
        // the stored fields.
        const auto current = rows.recurring(item.userId, item.id);
        if (!current) return false;
        const auto writeLine = [&](const Date& day) {
            LineRow row{current->userId, occurrenceFields(current->fields, day),
                        current->id,     day,
                        false,           std::nullopt};
            return rows.insertLine(row);
        };
        // A line is written only when recordOccurrence accepts the day. If two days are scheduled
        // and the first is already recorded, only the second gets a line.
        for (const Date& d : plan.scheduled)
            if (rows.recordOccurrence(current->id, d)) result.written.push_back(writeLine(d));
        std::size_t newLines = result.written.size();
        if (plan.requestedDay) {
            // The answer is ignored here, since what decides is whether a line exists. A day
            // recorded without a line gets one, and a day just written by the loop above is found
            // and not counted twice.
            rows.recordOccurrence(current->id, *plan.requestedDay);
            if (auto existing = rows.occurrenceLine(current->id, *plan.requestedDay)) {
                result.requestedLine = *existing;
            } else {
                result.requestedLine = writeLine(*plan.requestedDay);
                ++newLines;
            }
        }
        // The new lines are already in the count, hence > here: with a limit of 100, going from 98
        // to 100 passes and reaching 101 does not. A pass that adds no line is accepted even for a
        // user over the limit.
        if (newLines > 0 && rows.count(Counted::Lines, current->userId) > lineLimit) {
            // The ids gathered so far belong to rows about to be undone, so they are dropped. The
            // advance of the next run and the recorded days are undone as well, leaving the item
            // as it was.
            result = ApplyResult{ApplyOutcome::QuotaReached, {}, std::nullopt};
            return false;  // undone
        }
        // Also the outcome when each scheduled day was already recorded: the next run has moved
        // even though no line was added.
        result.outcome = ApplyOutcome::Applied;
        return true;
    });
    return result;
}

}  // namespace mivelo::server
