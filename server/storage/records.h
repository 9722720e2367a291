// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/common/date.h"

namespace mivelo::server {

using Id = std::int64_t;

struct User {
    Id id = 0;
    std::string email;  // trimmed and lower-cased
    std::string firstName;
    std::string passwordHash;
};

struct Session {
    Id id = 0;
    Id userId = 0;
};

struct ResetCode {
    Id id = 0;
    std::string codeHash;
    std::int64_t expiresAt = 0;  // unix seconds
    int attempts = 0;
};

// One throttle: at most `limit` attempts under (kind, key) since `since` (unix seconds).
struct AttemptLimit {
    std::string kind;
    std::string key;
    int limit = 0;
    std::int64_t since = 0;
};

struct Category {
    Id id = 0;
    Id userId = 0;
    std::string name;
    bool starter = false;  // filed at registration rather than made by the user
};

struct BankAccountInput {
    std::string name;
    std::string bankName;
    std::optional<std::string> iban;
    std::int64_t initialCents = 0;
};

struct BankAccount {
    Id id = 0;
    Id userId = 0;
    BankAccountInput fields;
    std::int64_t balanceCents = 0;  // initial balance plus incomes minus expenses of its lines
};

struct TransactionInput {
    std::string title;
    std::optional<Id> categoryId;
    std::string
        categoryName;  // kept on the line; replaced by the category's name when categoryId is set
    std::int64_t amountCents = 0;
    bool isIncome = false;
    Date date;
    std::optional<Id> bankAccountId;
};

struct Transaction {
    Id id = 0;
    Id userId = 0;
    TransactionInput fields;
    std::optional<Id> recurringId;
    bool isTransfer = false;
    std::optional<Id> transferId;
    std::optional<Id> importId;             // the statement import that added it
    std::optional<std::string> externalId;  // the bank's own id of the line, unique per account
};

struct RecurringInput {
    std::string title;
    std::optional<Id> categoryId;
    std::string categoryName;
    std::int64_t amountCents = 0;
    bool isIncome = false;
    std::string frequency;  // "monthly", "weekly" or "yearly"
    int dayOfMonth = 1;
    Date firstRun;
    Date nextRun;
    std::optional<Date> endDate;
    std::optional<Id> bankAccountId;
    bool isActive = true;
};

struct RecurringItem {
    Id id = 0;
    Id userId = 0;
    RecurringInput fields;
    std::int64_t version =
        0;  // moves on at every write, so a writer can tell the item changed under it
};

// Occurrences of one recurring item to write in one transaction.
struct OccurrencePlan {
    std::vector<Date> scheduled;  // each booked once ever: a deleted line stays deleted
    Date newNextRun;
    std::optional<Date>
        requestedDay;  // asked for by the user: booked again when its line was deleted
    bool skipWhenBusy =
        false;  // the job's pass: an item being booked elsewhere is left to that writer
};

enum class ApplyOutcome { Applied, Changed, QuotaReached };

struct ApplyResult {
    ApplyOutcome outcome = ApplyOutcome::Changed;
    std::vector<Id> written;          // lines written for scheduled dates
    std::optional<Id> requestedLine;  // the line of the requested day
};

struct TransferInput {
    Id sourceAccountId = 0;
    Id destinationAccountId = 0;
    std::int64_t amountCents = 0;
    Date date;
    std::optional<std::string> description;
    std::string outgoingTitle;
    std::string incomingTitle;
};

struct Transfer {
    Id id = 0;
    Id outgoingLineId = 0;
    Id incomingLineId = 0;
};

// What an edit of one line changes on the whole transfer.
struct TransferChange {
    std::int64_t amountCents = 0;
    Date date;
    std::optional<std::string> description;
    std::string outgoingTitle;
    std::string incomingTitle;
};

struct TransferRecord {
    Id id = 0;
    std::optional<std::string> description;
    std::string outgoingTitle;  // titles of its two lines
    std::string incomingTitle;
};

// ---- category rules ----

// How a rule's text is compared with a line's label.
enum class RuleMatch { Contains, StartsWith, Equals, Regex };

// The names the API writes and the storage keeps.
inline const char* ruleMatchName(RuleMatch match) {
    switch (match) {
        case RuleMatch::Contains:
            return "contains";
        case RuleMatch::StartsWith:
            return "starts_with";
        case RuleMatch::Equals:
            return "equals";
        case RuleMatch::Regex:
            return "regex";
    }
    return "contains";
}

inline std::optional<RuleMatch> parseRuleMatch(std::string_view name) {
    for (auto m : {RuleMatch::Contains, RuleMatch::StartsWith, RuleMatch::Equals, RuleMatch::Regex})
        if (name == ruleMatchName(m)) return m;
    return std::nullopt;
}

// A rule files the lines whose label it matches, and whose amount (taken without its sign) lies
// within its bounds, under one of the user's categories.
struct CategoryRuleInput {
    RuleMatch match = RuleMatch::Contains;
    std::string text;
    std::optional<std::int64_t> amountMinCents;
    std::optional<std::int64_t> amountMaxCents;
    Id categoryId = 0;
};

struct CategoryRule {
    Id id = 0;
    Id userId = 0;
    CategoryRuleInput fields;
    std::string categoryName;  // the category's name as it is now
    int position = 0;          // its rank: rules are tried from 0 up, the first that matches wins
};

// ---- budgets per category ----

// What a user means to spend in one category each month, from `startMonth` to `endMonth` (both
// included; none: every month from the start on). A category holds one budget per month at most.
struct BudgetInput {
    Id categoryId = 0;
    std::int64_t amountCents = 0;  // for each month, > 0
    // What is left at the end of a month (or overspent) is carried into the next.
    bool rollover = false;
    Month startMonth;
    std::optional<Month> endMonth;
};

struct CategoryBudget {
    Id id = 0;
    Id userId = 0;
    BudgetInput fields;
    std::string categoryName;  // the category's name as it is now
};

// The lines of one title, category name and direction: how often the user filed that label so.
struct LabelUse {
    std::string title;
    std::string categoryName;
    bool isIncome = false;
    std::int64_t count = 0;
    Date lastDate;  // the latest of those lines
    Id lastId = 0;
};

// The lines of one title and amount, counted.
struct LineLabel {
    std::string title;
    std::int64_t amountCents = 0;
    std::int64_t count = 0;
};

// Rows a user may hold at most; each is a command-line setting.
struct Quotas {
    std::int64_t accounts = 100;
    std::int64_t categories = 500;
    std::int64_t recurring = 500;
    std::int64_t transactions = 500'000;
    std::int64_t rules = 500;
    std::int64_t budgets = 500;
};

// Outcome of a write that names other rows of the user.
enum class WriteStatus {
    Ok,
    NotFound,
    UnknownCategory,
    UnknownBankAccount,
    SameAccount,
    IsTransferLine,
    QuotaReached,  // the user holds as many rows of that kind as allowed
    Changed,       // the row changed since it was read; read it again
};

}  // namespace mivelo::server
