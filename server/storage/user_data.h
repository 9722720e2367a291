// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/storage/import_records.h"
#include "server/storage/records.h"
#include "server/storage/rows.h"

namespace mivelo::server {

// A line as stored, with its id.
struct StoredLine {
    Id id = 0;
    LineRow row;
};

// A day a recurring item was booked on (its line may have been deleted since).
struct OccurrenceRow {
    Id recurringId = 0;
    Date date;
};

// What an import recorded of a line it brought (a bank id or a fingerprint).
struct ImportedKeyRow {
    Id importId = 0;
    std::string key;
};

// A generated line an import matched, with the title and date it had before.
struct ImportLinkRow {
    Id importId = 0;
    LinkedLine line;
};

// The column mapping last used to import into an account, as JSON text.
struct ImportMappingRow {
    Id bankAccountId = 0;
    std::string mapping;
};

// The account the user chose for statements bearing a bank account number.
struct StatementAccountRow {
    std::string accountNumber;
    Id bankAccountId = 0;
};

// Every row of one user as it stood when the reader was opened: the reads all see that one
// moment, whatever is written meanwhile, so that a document made of them holds together. The
// large tables are read a page at a time: each call gives the rows after the last one given, at
// most `limit`, none once all were given. Used by one thread at a time; it holds a database
// connection until it is destroyed.
class UserDataReader {
public:
    virtual ~UserDataReader() = default;

    // Without the password hash.
    virtual std::optional<User> user() = 0;
    virtual std::vector<Category> categories() = 0;              // by id
    virtual std::vector<BankAccount> bankAccounts() = 0;         // by id, balances not computed
    virtual std::vector<ImportMappingRow> importMappings() = 0;  // by account
    virtual std::vector<StatementAccountRow> statementAccounts() = 0;  // by account number
    virtual std::vector<RecurringItem> recurring() = 0;                // by id
    virtual std::vector<CategoryBudget> budgets() = 0;                 // by id
    virtual std::vector<CategoryRule> rules() = 0;    // in the order they are tried
    virtual std::vector<ImportRecord> imports() = 0;  // by id

    virtual std::vector<StoredLine> lines(std::size_t limit) = 0;             // by date, then id
    virtual std::vector<TransferRow> transfers(std::size_t limit) = 0;        // by id
    virtual std::vector<OccurrenceRow> occurrences(std::size_t limit) = 0;    // by item, then day
    virtual std::vector<ImportedKeyRow> importedKeys(std::size_t limit) = 0;  // by import, key
    // By import, then by their line's date and id.
    virtual std::vector<ImportLinkRow> importLinks(std::size_t limit) = 0;
};

}  // namespace mivelo::server
