// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/storage/import_records.h"
#include "server/storage/records.h"

namespace mivelo::server {

// What a per-user quota counts.
enum class Counted { Lines, Categories, BankAccounts, RecurringItems };

// Rows that are deleted alone, by their owner.
enum class Owned { Category, BankAccount, Transfer, RecurringItem, Line };

// One line as it is written: its fields with the category name already settled.
struct LineRow {
    Id userId = 0;
    TransactionInput fields;
    std::optional<Id> recurringId;
    std::optional<Date> occurrenceDate;
    bool isTransfer = false;
    std::optional<Id> transferId;
    std::optional<Id> importId;
    std::optional<std::string> externalId;
};

// The rows one write transaction reads and writes. A backend only translates here: no rule decides
// anything at this level, every user-scoped call sees only that user's rows.
class WriteRows {
public:
    virtual ~WriteRows() = default;

    virtual std::int64_t count(Counted what, Id userId) = 0;

    virtual std::optional<Category> category(Id userId, Id categoryId) = 0;
    // Compared without regard to case.
    virtual std::optional<Category> categoryNamed(Id userId, const std::string& name) = 0;
    virtual Id insertCategory(Id userId, const std::string& name) = 0;
    virtual void adoptCategory(Id categoryId) = 0;  // a starter category becomes the user's own

    virtual bool hasBankAccount(Id userId, Id accountId) = 0;
    virtual Id insertBankAccount(Id userId, const BankAccountInput& input) = 0;
    virtual bool updateBankAccount(Id userId, Id accountId, const BankAccountInput& input) = 0;

    virtual std::optional<Transaction> line(Id userId, Id lineId) = 0;
    virtual Id insertLine(const LineRow& row) = 0;
    virtual void updateLine(Id userId, Id lineId, const TransactionInput& fields) = 0;
    // The line of one occurrence of a recurring item, when it still exists.
    virtual std::optional<Id> occurrenceLine(Id itemId, const Date& day) = 0;

    virtual Id insertTransfer(Id userId, const TransferInput& input) = 0;
    virtual bool updateTransfer(Id userId, Id transferId, const TransferChange& change) = 0;
    // Amount, date and title of one side of a transfer.
    virtual void updateTransferLine(Id userId, Id transferId, bool incoming,
                                    const std::string& title, std::int64_t amountCents,
                                    const Date& date) = 0;

    virtual std::optional<RecurringItem> recurring(Id userId, Id itemId) = 0;
    virtual Id insertRecurring(Id userId, const RecurringInput& input) = 0;
    // Moves the version on.
    virtual void updateRecurring(Id userId, Id itemId, const RecurringInput& input) = 0;
    // Locks the item to this transaction when it is still active, on item.fields.nextRun and at
    // item.version. False at once, without waiting, when another transaction holds it or it changed.
    virtual bool claimRecurring(const RecurringItem& item) = 0;
    // Moves next_run and the version on only when the item is still active, on item.fields.nextRun
    // and at item.version; false otherwise.
    virtual bool advanceRecurring(const RecurringItem& item, const Date& newNextRun) = 0;
    // Files (item, day) as booked; false when it was booked before. Concurrent callers never both
    // get true for one pair.
    virtual bool recordOccurrence(Id itemId, const Date& day) = 0;

    virtual bool deleteOwned(Owned what, Id userId, Id id) = 0;

    // ---- statement imports ----
    virtual ImportCandidates importCandidates(Id userId, Id accountId,
                                              const ImportProbe& probe) = 0;
    virtual Id insertImport(Id userId, const ImportInput& input) = 0;
    virtual void setImportCounts(Id importId, std::int64_t added, std::int64_t linked,
                                 std::int64_t skipped) = 0;
    // The lines of an import, written in one go.
    virtual void insertLines(const std::vector<LineRow>& rows) = 0;
    // Gives the line the bank line's title, date and id, and keeps its own with the import.
    virtual void linkLine(Id userId, Id importId, const LineLink& link) = 0;
    // Files what an import brought into an account (a bank id or a fingerprint per line), apart
    // from the lines: a line deleted since is still known. A key filed before stays as it was.
    virtual void recordImported(Id accountId, Id importId,
                                const std::vector<std::string>& keys) = 0;
    virtual std::optional<ImportRecord> importRecord(Id userId, Id importId) = 0;
    virtual std::vector<LinkedLine> linkedLines(Id importId) = 0;
    // Its own title and date back, and no bank id.
    virtual void restoreLinkedLine(Id userId, const LinkedLine& line) = 0;
    // Deletes the lines the import added; gives how many.
    virtual std::int64_t deleteImportLines(Id userId, Id importId) = 0;
    // The import goes with what it recorded and the links it kept.
    virtual bool deleteImport(Id userId, Id importId) = 0;
    virtual void saveImportMapping(Id accountId, const std::string& mappingJson) = 0;
    virtual void saveStatementAccount(Id userId, const std::string& accountNumber,
                                      Id accountId) = 0;

    // Category rules. countRules holds the user's quota until the transaction ends, as count does.
    virtual std::int64_t countRules(Id userId) = 0;
    // The user's rules (id, stored position) in the order they are tried.
    virtual std::vector<std::pair<Id, int>> rulePositions(Id userId) = 0;
    virtual Id insertRule(Id userId, const CategoryRuleInput& input, int position) = 0;
    virtual bool updateRule(Id userId, Id ruleId, const CategoryRuleInput& input) = 0;
    virtual void setRulePosition(Id userId, Id ruleId, int position) = 0;
    virtual bool deleteRule(Id userId, Id ruleId) = 0;

    // Budgets. countBudgets holds the user's quota until the transaction ends, as countRules does.
    virtual std::int64_t countBudgets(Id userId) = 0;
    virtual std::optional<CategoryBudget> budget(Id userId, Id budgetId) = 0;
    // The budgets of one of the user's categories, by start month.
    virtual std::vector<CategoryBudget> categoryBudgets(Id userId, Id categoryId) = 0;
    virtual Id insertBudget(Id userId, const BudgetInput& input) = 0;
    virtual bool updateBudget(Id userId, Id budgetId, const BudgetInput& input) = 0;
    virtual bool deleteBudget(Id userId, Id budgetId) = 0;
};

}  // namespace mivelo::server
