// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage/sqlite/sqlite_storage.h"

#include <array>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "server/storage/sqlite/sqlite_connection.h"

namespace mivelo::server::sqlite {

namespace {

// Numbered schema migrations; the database's user_version is the number of the last one applied.
// Append new steps at the end, never edit an applied one.
const std::array<const char*, 7> kMigrations = {
    R"SQL(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT (unixepoch()));
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE reset_codes(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX reset_codes_user ON reset_codes(user_id);
CREATE TABLE auth_attempts(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  at INTEGER NOT NULL);
CREATE INDEX auth_attempts_key ON auth_attempts(kind, key, at);
CREATE TABLE categories(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL);
CREATE UNIQUE INDEX categories_user_name ON categories(user_id, name COLLATE NOCASE);
CREATE TABLE bank_accounts(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  bank_name TEXT NOT NULL,
  iban TEXT,
  initial_cents INTEGER NOT NULL);
CREATE INDEX bank_accounts_user ON bank_accounts(user_id);
CREATE TABLE transfers(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  destination_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  amount_cents INTEGER NOT NULL,
  transfer_date TEXT NOT NULL,
  description TEXT);
CREATE INDEX transfers_user ON transfers(user_id);
CREATE TABLE recurring_items(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  category_name TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  is_income INTEGER NOT NULL,
  frequency TEXT NOT NULL,
  day_of_month INTEGER NOT NULL,
  first_run TEXT NOT NULL,
  next_run TEXT NOT NULL,
  end_date TEXT,
  bank_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  is_active INTEGER NOT NULL);
CREATE INDEX recurring_user ON recurring_items(user_id);
CREATE INDEX recurring_due ON recurring_items(is_active, next_run);
CREATE TABLE transactions(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  category_name TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  is_income INTEGER NOT NULL,
  transaction_date TEXT NOT NULL,
  recurring_id INTEGER REFERENCES recurring_items(id) ON DELETE SET NULL,
  occurrence_date TEXT,
  bank_account_id INTEGER REFERENCES bank_accounts(id) ON DELETE SET NULL,
  is_transfer INTEGER NOT NULL DEFAULT 0,
  transfer_id INTEGER REFERENCES transfers(id) ON DELETE CASCADE);
CREATE INDEX transactions_user_date ON transactions(user_id, transaction_date DESC, id DESC);
CREATE INDEX transactions_bank ON transactions(bank_account_id);
CREATE INDEX transactions_category ON transactions(category_id);
CREATE INDEX transactions_transfer ON transactions(transfer_id);
CREATE UNIQUE INDEX transactions_occurrence ON transactions(recurring_id, occurrence_date);
)SQL",
    // Occurrences recorded apart from their lines (lines generated so far name theirs); a version
    // per recurring item; starter categories told apart from the user's own, and the transfer
    // category that the client files own-account transfer lines under.
    R"SQL(
CREATE TABLE recurring_occurrences(
  recurring_id INTEGER NOT NULL REFERENCES recurring_items(id) ON DELETE CASCADE,
  occurrence_date TEXT NOT NULL,
  PRIMARY KEY(recurring_id, occurrence_date)) WITHOUT ROWID;
INSERT OR IGNORE INTO recurring_occurrences(recurring_id, occurrence_date)
  SELECT recurring_id, occurrence_date FROM transactions
  WHERE recurring_id IS NOT NULL AND occurrence_date IS NOT NULL;
ALTER TABLE recurring_items ADD COLUMN version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE categories ADD COLUMN starter INTEGER NOT NULL DEFAULT 0;
UPDATE categories SET starter = 1
  WHERE name IN ('Alimentation', 'Logement', 'Transport', 'Abonnement', 'Revenus', 'Virement');
INSERT OR IGNORE INTO categories(user_id, name, starter) SELECT id, 'Transfert bancaire', 1 FROM users;
)SQL",
    // Each user's rows counted as they come and go, so that a quota check reads one row instead of
    // counting up to hundreds of thousands. Triggers keep the counts in the transaction of every
    // insert and delete, those made by ON DELETE CASCADE included.
    R"SQL(
CREATE TABLE row_counts(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  lines INTEGER NOT NULL DEFAULT 0,
  categories INTEGER NOT NULL DEFAULT 0,
  bank_accounts INTEGER NOT NULL DEFAULT 0,
  recurring_items INTEGER NOT NULL DEFAULT 0);
INSERT INTO row_counts(user_id, lines, categories, bank_accounts, recurring_items)
  SELECT u.id,
    (SELECT COUNT(*) FROM transactions t WHERE t.user_id = u.id),
    (SELECT COUNT(*) FROM categories c WHERE c.user_id = u.id),
    (SELECT COUNT(*) FROM bank_accounts b WHERE b.user_id = u.id),
    (SELECT COUNT(*) FROM recurring_items r WHERE r.user_id = u.id)
  FROM users u;
CREATE TRIGGER users_counted AFTER INSERT ON users
  BEGIN INSERT INTO row_counts(user_id) VALUES (NEW.id); END;
CREATE TRIGGER lines_in AFTER INSERT ON transactions
  BEGIN UPDATE row_counts SET lines = lines + 1 WHERE user_id = NEW.user_id; END;
CREATE TRIGGER lines_out AFTER DELETE ON transactions
  BEGIN UPDATE row_counts SET lines = lines - 1 WHERE user_id = OLD.user_id; END;
CREATE TRIGGER categories_in AFTER INSERT ON categories
  BEGIN UPDATE row_counts SET categories = categories + 1 WHERE user_id = NEW.user_id; END;
CREATE TRIGGER categories_out AFTER DELETE ON categories
  BEGIN UPDATE row_counts SET categories = categories - 1 WHERE user_id = OLD.user_id; END;
CREATE TRIGGER bank_accounts_in AFTER INSERT ON bank_accounts
  BEGIN UPDATE row_counts SET bank_accounts = bank_accounts + 1 WHERE user_id = NEW.user_id; END;
CREATE TRIGGER bank_accounts_out AFTER DELETE ON bank_accounts
  BEGIN UPDATE row_counts SET bank_accounts = bank_accounts - 1 WHERE user_id = OLD.user_id; END;
CREATE TRIGGER recurring_items_in AFTER INSERT ON recurring_items
  BEGIN UPDATE row_counts SET recurring_items = recurring_items + 1 WHERE user_id = NEW.user_id; END;
CREATE TRIGGER recurring_items_out AFTER DELETE ON recurring_items
  BEGIN UPDATE row_counts SET recurring_items = recurring_items - 1 WHERE user_id = OLD.user_id; END;
)SQL",
    // A version of each user's budget data, moved on in the transaction of every change to the rows
    // the lists show (whichever server or job made it), so that a list can be known unchanged by
    // reading one row. It moves to the current time in milliseconds when that is ahead: a database
    // put back from a backup never hands out again a version that once named other data.
    R"SQL(
CREATE TABLE user_versions(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  version INTEGER NOT NULL DEFAULT 0);
INSERT INTO user_versions(user_id) SELECT id FROM users;
CREATE TRIGGER users_versioned AFTER INSERT ON users
  BEGIN INSERT INTO user_versions(user_id) VALUES (NEW.id); END;
CREATE TRIGGER transactions_versioned_insert AFTER INSERT ON transactions
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER transactions_versioned_update AFTER UPDATE ON transactions
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER transactions_versioned_delete AFTER DELETE ON transactions
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = OLD.user_id; END;
CREATE TRIGGER categories_versioned_insert AFTER INSERT ON categories
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER categories_versioned_update AFTER UPDATE ON categories
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER categories_versioned_delete AFTER DELETE ON categories
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = OLD.user_id; END;
CREATE TRIGGER bank_accounts_versioned_insert AFTER INSERT ON bank_accounts
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER bank_accounts_versioned_update AFTER UPDATE ON bank_accounts
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER bank_accounts_versioned_delete AFTER DELETE ON bank_accounts
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = OLD.user_id; END;
CREATE TRIGGER recurring_items_versioned_insert AFTER INSERT ON recurring_items
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER recurring_items_versioned_update AFTER UPDATE ON recurring_items
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = NEW.user_id; END;
CREATE TRIGGER recurring_items_versioned_delete AFTER DELETE ON recurring_items
  BEGIN UPDATE user_versions SET version = max(version + 1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)) WHERE user_id = OLD.user_id; END;
)SQL",
    // Category rules, tried in the order of their position. A rule names its category by id: a
    // category deleted takes its rules with it rather than leave them filing lines under a name
    // that no longer is a category.
    R"SQL(
CREATE TABLE category_rules(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  match_kind TEXT NOT NULL,
  pattern TEXT NOT NULL,
  amount_min_cents INTEGER,
  amount_max_cents INTEGER,
  category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  position INTEGER NOT NULL);
CREATE INDEX category_rules_user ON category_rules(user_id, position, id);
CREATE INDEX category_rules_category ON category_rules(category_id);
)SQL",
    // Statement imports: each import and what it brought into its account apart from the lines
    // (so that a line deleted since is not brought back), the bank's own id of each line (unique
    // per account), the generated lines it matched, the last column mapping of each account and
    // the account chosen for each bank account number.
    R"SQL(
CREATE TABLE imports(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  bank_account_id INTEGER NOT NULL REFERENCES bank_accounts(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  format TEXT NOT NULL,
  layout TEXT,
  created_at INTEGER NOT NULL,
  added INTEGER NOT NULL DEFAULT 0,
  linked INTEGER NOT NULL DEFAULT 0,
  skipped INTEGER NOT NULL DEFAULT 0);
CREATE INDEX imports_user ON imports(user_id, id);
CREATE INDEX imports_account ON imports(bank_account_id);
ALTER TABLE transactions ADD COLUMN import_id INTEGER REFERENCES imports(id) ON DELETE SET NULL;
ALTER TABLE transactions ADD COLUMN external_id TEXT;
CREATE UNIQUE INDEX transactions_external ON transactions(bank_account_id, external_id);
CREATE INDEX transactions_import ON transactions(import_id);
CREATE INDEX transactions_bank_date ON transactions(bank_account_id, transaction_date);
CREATE TABLE imported_lines(
  bank_account_id INTEGER NOT NULL REFERENCES bank_accounts(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  import_id INTEGER NOT NULL REFERENCES imports(id) ON DELETE CASCADE,
  PRIMARY KEY(bank_account_id, key)) WITHOUT ROWID;
CREATE INDEX imported_lines_import ON imported_lines(import_id);
CREATE TABLE import_links(
  import_id INTEGER NOT NULL REFERENCES imports(id) ON DELETE CASCADE,
  transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  transaction_date TEXT NOT NULL,
  PRIMARY KEY(import_id, transaction_id)) WITHOUT ROWID;
CREATE INDEX import_links_line ON import_links(transaction_id);
CREATE TABLE import_mappings(
  bank_account_id INTEGER PRIMARY KEY REFERENCES bank_accounts(id) ON DELETE CASCADE,
  mapping TEXT NOT NULL);
CREATE TABLE statement_accounts(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  account_number TEXT NOT NULL,
  bank_account_id INTEGER NOT NULL REFERENCES bank_accounts(id) ON DELETE CASCADE,
  PRIMARY KEY(user_id, account_number)) WITHOUT ROWID;
CREATE INDEX statement_accounts_account ON statement_accounts(bank_account_id);
)SQL",
    // Budgets per category, months written "YYYY-MM" (compared as text, right across year ends),
    // no end month for one that runs on. A category deleted takes its budgets with it. Two budgets
    // of one category never start on one month; the writes keep them from sharing any month.
    R"SQL(
CREATE TABLE budgets(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  rollover INTEGER NOT NULL DEFAULT 0,
  start_month TEXT NOT NULL,
  end_month TEXT CHECK (end_month IS NULL OR end_month >= start_month));
CREATE UNIQUE INDEX budgets_category_start ON budgets(category_id, start_month);
CREATE INDEX budgets_user ON budgets(user_id, category_id, start_month);
)SQL",
};

// readTransaction reads these by position, from id at 0 to external_id at 13, so the two must
// change together: a column put in the middle shifts the later indexes. occurrence_date is not
// selected, so reading a line back does not give its occurrence day.
const char* kTransactionColumns =
    "id, user_id, title, category_id, category_name, amount_cents, is_income, transaction_date, "
    "recurring_id, "
    "bank_account_id, is_transfer, transfer_id, import_id, external_id";

Transaction readTransaction(const Statement& s) {
    Transaction t;
    t.id = s.integer(0);
    t.userId = s.integer(1);
    t.fields.title = s.text(2);
    t.fields.categoryId = s.optionalInteger(3);
    t.fields.categoryName = s.text(4);
    t.fields.amountCents = s.integer(5);
    t.fields.isIncome = s.integer(6) != 0;
    // A stored date that parseDate rejects becomes a default Date{}, so the row still shows up
    // instead of making the whole list fail. The readers below do the same for required dates and
    // months.
    t.fields.date = parseDate(s.text(7)).value_or(Date{});
    t.recurringId = s.optionalInteger(8);
    t.fields.bankAccountId = s.optionalInteger(9);
    t.isTransfer = s.integer(10) != 0;
    t.transferId = s.optionalInteger(11);
    t.importId = s.optionalInteger(12);
    t.externalId = s.optionalText(13);
    return t;
}

// Positions 0 to 14, as readRecurring expects them. version comes along because claimRecurring and
// advanceRecurring later compare it with the stored one to tell whether the item changed since
// this read.
const char* kRecurringColumns =
    "id, user_id, title, category_id, category_name, amount_cents, is_income, frequency, "
    "day_of_month, first_run, "
    "next_run, end_date, bank_account_id, is_active, version";

RecurringItem readRecurring(const Statement& s) {
    RecurringItem r;
    r.id = s.integer(0);
    r.userId = s.integer(1);
    r.fields.title = s.text(2);
    r.fields.categoryId = s.optionalInteger(3);
    r.fields.categoryName = s.text(4);
    r.fields.amountCents = s.integer(5);
    r.fields.isIncome = s.integer(6) != 0;
    r.fields.frequency = s.text(7);
    r.fields.dayOfMonth = static_cast<int>(s.integer(8));
    r.fields.firstRun = parseDate(s.text(9)).value_or(Date{});
    r.fields.nextRun = parseDate(s.text(10)).value_or(Date{});
    if (auto end = s.optionalText(11)) r.fields.endDate = parseDate(*end);
    r.fields.bankAccountId = s.optionalInteger(12);
    r.fields.isActive = s.integer(13) != 0;
    r.version = s.integer(14);
    return r;
}

// Needs a query that names bank_accounts b and binds :today. The balance is the initial amount
// plus the signed lines up to and including that day: 10000 at the start, 2500 of income and 4000
// spent give 8500, and a line dated tomorrow does not count yet. SUM gives NULL for an account
// without lines; without COALESCE the whole balance would be NULL, which integer() reads as 0.
const char* kBankColumns =
    "b.id, b.user_id, b.name, b.bank_name, b.iban, b.initial_cents, b.initial_cents + "
    "COALESCE((SELECT "
    "SUM(CASE WHEN t.is_income THEN t.amount_cents ELSE -t.amount_cents END) FROM transactions t "
    "WHERE "
    "t.bank_account_id = b.id AND t.transaction_date <= :today), 0)";

BankAccount readBank(const Statement& s) {
    BankAccount b;
    b.id = s.integer(0);
    b.userId = s.integer(1);
    b.fields.name = s.text(2);
    b.fields.bankName = s.text(3);
    b.fields.iban = s.optionalText(4);
    b.fields.initialCents = s.integer(5);
    b.balanceCents = s.integer(6);
    return b;
}

const char* kCategoryColumns = "id, user_id, name, starter";

Category readCategory(const Statement& s) {
    return Category{s.integer(0), s.integer(1), s.text(2), s.integer(3) != 0};
}

// Then the rule's rank, its position as the user reads it: the stored positions may have gaps
// where a category deleted took its rules.
const char* kRuleColumns =
    "r.id, r.user_id, r.match_kind, r.pattern, r.amount_min_cents, r.amount_max_cents, "
    "r.category_id, c.name, ";
// Numbers the rows the query selected, so it is right only where all of the user's rules are
// selected: stored positions 0, 3 and 7 come out as 0, 1 and 2.
const char* kRuleRankInList = "ROW_NUMBER() OVER (ORDER BY r.position, r.id) - 1";
// Gives the same rank for a rule selected alone, by counting the user's rules ahead of it: with
// stored positions 0, 3 and 7, the rule at 7 has two ahead and gets 2. Ties must be settled by id
// as in the list form, or one rule would show two ranks.
const char* kRuleRankAlone =
    "(SELECT COUNT(*) FROM category_rules o WHERE o.user_id = r.user_id AND (o.position < "
    "r.position OR (o.position = r.position AND o.id < r.id)))";

CategoryRule readRule(const Statement& s) {
    CategoryRule r;
    r.id = s.integer(0);
    r.userId = s.integer(1);
    // A match_kind that parseRuleMatch does not know is read as Contains.
    r.fields.match = parseRuleMatch(s.text(2)).value_or(RuleMatch::Contains);
    r.fields.text = s.text(3);
    r.fields.amountMinCents = s.optionalInteger(4);
    r.fields.amountMaxCents = s.optionalInteger(5);
    r.fields.categoryId = s.integer(6);
    r.categoryName = s.text(7);
    // Column 8 is whichever rank expression the query appended, not the stored position;
    // rulePositions returns the stored one.
    r.position = static_cast<int>(s.integer(8));
    return r;
}

std::optional<std::string> optionalDate(const std::optional<Date>& d) {
    if (!d) return std::nullopt;
    return formatDate(*d);
}

// Needs the aliases b for budgets and c for the joined categories row. The name comes from the
// category at read time, so a budget follows a renamed category, whereas lines store a
// category_name of their own.
const char* kBudgetColumns =
    "b.id, b.user_id, b.category_id, b.amount_cents, b.rollover, b.start_month, b.end_month, "
    "c.name";

CategoryBudget readBudget(const Statement& s) {
    CategoryBudget b;
    b.id = s.integer(0);
    b.userId = s.integer(1);
    b.fields.categoryId = s.integer(2);
    b.fields.amountCents = s.integer(3);
    b.fields.rollover = s.integer(4) != 0;
    b.fields.startMonth = parseMonth(s.text(5)).value_or(Month{});
    if (auto end = s.optionalText(6)) b.fields.endMonth = parseMonth(*end);
    b.categoryName = s.text(7);
    return b;
}

std::optional<std::string> optionalMonth(const std::optional<Month>& m) {
    if (!m) return std::nullopt;
    return formatMonth(*m);
}

// Every row the statement gives, read by `read`.
template <class Read>
auto allRows(Statement& s, Read read) {
    // The element type is whatever `read` returns, so one loop serves the named readers and the
    // lambdas alike. `read` must copy what it needs out of the row, since the next step() replaces
    // it.
    std::vector<decltype(read(s))> out;
    while (s.step()) out.push_back(read(s));
    return out;
}

// Its first row, read by `read`, when it gives one.
template <class Read>
auto firstRow(Statement& s, Read read) -> std::optional<decltype(read(s))> {
    // Later rows would be left unread. The queries that come here select by a primary key or a
    // unique index, so there is no second row to miss.
    if (!s.step()) return std::nullopt;
    return read(s);
}

// ---- statement imports ----

const char* kAccountLineColumns =
    "id, transaction_date, CASE WHEN is_income THEN amount_cents ELSE -amount_cents END, title, "
    "external_id, recurring_id IS NOT NULL, is_transfer, EXISTS (SELECT 1 FROM import_links k "
    "WHERE k.transaction_id = transactions.id)";

// The query has already signed the amount: an expense of 1250 cents arrives as -1250. `generated`
// means the line still names a recurring item, which ends when that item is deleted and the
// foreign key sets recurring_id to NULL. `linked` means that some import, not one in particular,
// has linked the line.
AccountLine readAccountLine(const Statement& s) {
    AccountLine l;
    l.id = s.integer(0);
    l.date = parseDate(s.text(1)).value_or(Date{});
    l.signedCents = s.integer(2);
    l.title = s.text(3);
    l.externalId = s.optionalText(4);
    l.generated = s.integer(5) != 0;
    l.isTransfer = s.integer(6) != 0;
    l.linked = s.integer(7) != 0;
    return l;
}

const char* kImportColumns =
    "id, user_id, bank_account_id, file_name, format, layout, created_at, added, linked, skipped";

// The last three columns are 0 when insertImport creates the row and hold the import's figures
// once setImportCounts has run.
ImportRecord readImport(const Statement& s) {
    ImportRecord r;
    r.id = s.integer(0);
    r.userId = s.integer(1);
    r.fields.bankAccountId = s.integer(2);
    r.fields.fileName = s.text(3);
    r.fields.format = s.text(4);
    r.fields.layout = s.optionalText(5);
    r.fields.createdAt = s.integer(6);
    r.added = s.integer(7);
    r.linked = s.integer(8);
    r.skipped = s.integer(9);
    return r;
}

// Texts as one JSON array, for json_each: a whole list bound as one parameter.
std::string jsonTextArray(const std::vector<std::string>& texts) {
    // Two texts give ["a","b"]. The SQL text stays the same whatever the length of the list, so
    // one cached statement serves them all. The replace handler puts U+FFFD in place of bytes that
    // are not valid UTF-8, where dump() would throw by default.
    return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The table behind each row kind that is deleted by its owner alone.
const char* ownedDelete(Owned what) {
    // Each query tests user_id as well as id, so an id that belongs to another user deletes
    // nothing and deleteOwned returns false.
    switch (what) {
        case Owned::Category:
            // Its rules and budgets go with it by cascade. Lines and recurring items stay: their
            // category_id becomes NULL while category_name keeps the name.
            return "DELETE FROM categories WHERE id = :id AND user_id = :user";
        case Owned::BankAccount:
            // Lines, transfers and recurring items stay, with a NULL account. The account's
            // imports, recorded keys, column mapping and statement numbers go by cascade.
            return "DELETE FROM bank_accounts WHERE id = :id AND user_id = :user";
        // Its lines go with it (ON DELETE CASCADE).
        case Owned::Transfer:
            return "DELETE FROM transfers WHERE id = :id AND user_id = :user";
        case Owned::RecurringItem:
            // The lines it generated stay, with recurring_id set to NULL; its recorded occurrences
            // go.
            return "DELETE FROM recurring_items WHERE id = :id AND user_id = :user";
        case Owned::Line:
            // The recorded occurrence and the imported key hang on the recurring item and the
            // import, not on the line, so they outlast it: recordOccurrence still reports the day
            // as taken.
            return "DELETE FROM transactions WHERE id = :id AND user_id = :user";
    }
    return "";
}

// Reads the totals that triggers keep in row_counts, so the cost does not grow with the user's
// rows. A column name cannot be a bound parameter, hence one fixed query text for each kind.
const char* countQuery(Counted what) {
    switch (what) {
        case Counted::Lines:
            return "SELECT lines FROM row_counts WHERE user_id = :user";
        case Counted::Categories:
            return "SELECT categories FROM row_counts WHERE user_id = :user";
        case Counted::BankAccounts:
            return "SELECT bank_accounts FROM row_counts WHERE user_id = :user";
        case Counted::RecurringItems:
            return "SELECT recurring_items FROM row_counts WHERE user_id = :user";
    }
    return "";
}

// A write that found what it was asked to change, or changed nothing.
template <class F>
bool writeFound(WriteQueue& writes, F&& f) {
    // Assigned on each run of the work, so the answer is that of the latest run. The same value
    // goes back to the queue, so `f` should return false only when it has changed nothing.
    bool found = false;
    writes.run([&](Connection& c) {
        found = f(c);
        return found;
    });
    return found;
}

// The rows of one write, on the write connection, inside the transaction the write queue opened.
class SqliteRows final : public WriteRows {
public:
    // Keeps only a reference, so the connection must outlive the object. SqliteStorage also builds
    // one on a leased connection to reuse category(), line(), recurring(), budget() and
    // importCandidates(): these run there outside a write transaction and must stay free of
    // writes.
    explicit SqliteRows(Connection& c) : c_(c) {}

    std::int64_t count(Counted what, Id userId) override {
        auto s = c_.prepare(countQuery(what));
        s.bind(":user", userId);
        return s.step() ? s.integer(0) : 0;
    }

    std::optional<Category> category(Id userId, Id categoryId) override {
        auto s = c_.prepare(std::string("SELECT ") + kCategoryColumns +
                            " FROM categories WHERE id = :id AND user_id = :user");
        s.bind(":id", categoryId).bind(":user", userId);
        return firstRow(s, readCategory);
    }

    std::optional<Category> categoryNamed(Id userId, const std::string& name) override {
        // The unique index on user and name uses NOCASE too, so at most one row can match, and
        // "transport" finds "Transport". SQLite folds only ASCII letters: "Épargne" and "épargne"
        // are two different names, here and in the index.
        auto s =
            c_.prepare(std::string("SELECT ") + kCategoryColumns +
                       " FROM categories WHERE user_id = :user AND name = :name COLLATE NOCASE");
        s.bind(":user", userId).bind(":name", name);
        return firstRow(s, readCategory);
    }

    Id insertCategory(Id userId, const std::string& name) override {
        // starter is not given and takes its default of 0, the mark of the user's own categories.
        // A name the user already has, in whatever ASCII case, breaks the unique index and run()
        // throws, so look with categoryNamed first.
        c_.prepare("INSERT INTO categories(user_id, name) VALUES (:user, :name)")
            .bind(":user", userId)
            .bind(":name", name)
            .run();
        return c_.lastInsertId();
    }

    void adoptCategory(Id categoryId) override {
        // Matches by id alone, so the caller must have checked that the category belongs to the
        // user.
        c_.prepare("UPDATE categories SET starter = 0 WHERE id = :id")
            .bind(":id", categoryId)
            .run();
    }

    bool hasBankAccount(Id userId, Id accountId) override {
        auto s = c_.prepare("SELECT 1 FROM bank_accounts WHERE id = :id AND user_id = :user");
        s.bind(":id", accountId).bind(":user", userId);
        return s.step();
    }

    Id insertBankAccount(Id userId, const BankAccountInput& in) override {
        bindAccount(
            c_.prepare("INSERT INTO bank_accounts(user_id, name, bank_name, iban, initial_cents) "
                       "VALUES (:user, :name, :bank, :iban, :initial)"),
            in)
            .bind(":user", userId)
            .run();
        return c_.lastInsertId();
    }

    bool updateBankAccount(Id userId, Id accountId, const BankAccountInput& in) override {
        bindAccount(
            c_.prepare("UPDATE bank_accounts SET name = :name, bank_name = :bank, iban = :iban, "
                       "initial_cents = :initial WHERE id = :id AND user_id = :user"),
            in)
            .bind(":id", accountId)
            .bind(":user", userId)
            .run();
        // SQLite counts the rows an UPDATE matched, even when the new values equal the old ones,
        // and leaves out those changed by triggers. So true means that the account exists and is
        // the user's, not that something differs.
        return c_.changes() == 1;
    }

    std::optional<Transaction> line(Id userId, Id lineId) override {
        auto s = c_.prepare(std::string("SELECT ") + kTransactionColumns +
                            " FROM transactions WHERE id = :id AND user_id = :user");
        s.bind(":id", lineId).bind(":user", userId);
        return firstRow(s, readTransaction);
    }

    Id insertLine(const LineRow& row) override {
        // Two unique indexes can make this throw: one line per recurring item and occurrence day,
        // and one per account and external id. NULLs do not collide in a SQLite unique index, so
        // lines without a recurring item or an external id are not held back.
        bindLine(c_.prepare("INSERT INTO transactions(user_id, title, category_id, category_name, "
                            "amount_cents, is_income, "
                            "transaction_date, recurring_id, occurrence_date, bank_account_id, "
                            "is_transfer, transfer_id, import_id, external_id) "
                            "VALUES (:user, :title, :category, :category_name, :amount, :income, "
                            ":date, :recurring, "
                            ":occurrence, :account, :is_transfer, :transfer, :import, :external)"),
                 row.fields)
            .bind(":user", row.userId)
            .bind(":recurring", row.recurringId)
            .bind(":occurrence", optionalDate(row.occurrenceDate))
            .bind(":is_transfer", row.isTransfer)
            .bind(":transfer", row.transferId)
            .bind(":import", row.importId)
            .bind(":external", row.externalId)
            .run();
        return c_.lastInsertId();
    }

    void updateLine(Id userId, Id lineId, const TransactionInput& fields) override {
        // An external id is unique within one account, so it is dropped when the line moves to
        // another. The right-hand sides of an UPDATE see the row as it was, so the CASE compares
        // the old account with the new one: from 3 to 5 it yields NULL, from 3 to 3 it keeps the
        // id. IS, unlike =, also takes two NULL accounts as the same. An unknown line is passed
        // over without an error.
        bindLine(
            c_.prepare(
                "UPDATE transactions SET title = :title, category_id = :category, category_name = "
                ":category_name, amount_cents = :amount, is_income = :income, transaction_date = "
                ":date, external_id = CASE WHEN bank_account_id IS :account THEN external_id END, "
                "bank_account_id = :account WHERE id = :id AND user_id = :user"),
            fields)
            .bind(":id", lineId)
            .bind(":user", userId)
            .run();
    }

    std::optional<Id> occurrenceLine(Id itemId, const Date& day) override {
        // The unique index on item and day allows at most one line. An empty result does not prove
        // the day was never handled: the line may have been deleted while its
        // recurring_occurrences row remains.
        auto s = c_.prepare(
            "SELECT id FROM transactions WHERE recurring_id = :item AND occurrence_date = :day");
        s.bind(":item", itemId).bind(":day", formatDate(day));
        return firstRow(s, [](const Statement& r) { return r.integer(0); });
    }

    Id insertTransfer(Id userId, const TransferInput& in) override {
        // Writes only the transfer's own row. The lines that show it in the accounts carry this id
        // in transfer_id, so they can be inserted only once the id is known.
        c_.prepare(
              "INSERT INTO transfers(user_id, source_account_id, destination_account_id, "
              "amount_cents, "
              "transfer_date, description) VALUES (:user, :source, :destination, :amount, :date, "
              ":description)")
            .bind(":user", userId)
            .bind(":source", in.sourceAccountId)
            .bind(":destination", in.destinationAccountId)
            .bind(":amount", in.amountCents)
            .bind(":date", formatDate(in.date))
            .bind(":description", in.description)
            .run();
        return c_.lastInsertId();
    }

    bool updateTransfer(Id userId, Id transferId, const TransferChange& change) override {
        // Leaves both accounts of the transfer as they are. The lines hold their own amount and
        // date, so updateTransferLine has to follow in the same transaction, or the balances keep
        // the old figures.
        c_.prepare(
              "UPDATE transfers SET amount_cents = :amount, transfer_date = :date, description = "
              ":description "
              "WHERE id = :id AND user_id = :user")
            .bind(":amount", change.amountCents)
            .bind(":date", formatDate(change.date))
            .bind(":description", change.description)
            .bind(":id", transferId)
            .bind(":user", userId)
            .run();
        return c_.changes() == 1;
    }

    void updateTransferLine(Id userId, Id transferId, bool incoming, const std::string& title,
                            std::int64_t amountCents, const Date& date) override {
        // The two sides of a transfer share transfer_id and differ by is_income, so `incoming`
        // picks the line to change: true is bound as 1, false as 0. A side whose line is gone
        // matches no row and raises no error.
        c_.prepare(
              "UPDATE transactions SET title = :title, amount_cents = :amount, transaction_date = "
              ":date "
              "WHERE transfer_id = :transfer AND user_id = :user AND is_income = :incoming")
            .bind(":title", title)
            .bind(":amount", amountCents)
            .bind(":date", formatDate(date))
            .bind(":transfer", transferId)
            .bind(":user", userId)
            .bind(":incoming", incoming)
            .run();
    }

    std::optional<RecurringItem> recurring(Id userId, Id itemId) override {
        auto s = c_.prepare(std::string("SELECT ") + kRecurringColumns +
                            " FROM recurring_items WHERE id = :id AND user_id = :user");
        s.bind(":id", itemId).bind(":user", userId);
        return firstRow(s, readRecurring);
    }

    Id insertRecurring(Id userId, const RecurringInput& in) override {
        bindRecurring(
            c_.prepare(
                "INSERT INTO recurring_items(user_id, title, category_id, category_name, "
                "amount_cents, "
                "is_income, frequency, day_of_month, first_run, next_run, end_date, "
                "bank_account_id, "
                "is_active) VALUES (:user, :title, :category, :category_name, :amount, :income, "
                ":frequency, :day, :first, :next, :end, :account, :active)"),
            in)
            .bind(":user", userId)
            .run();
        return c_.lastInsertId();
    }

    void updateRecurring(Id userId, Id itemId, const RecurringInput& in) override {
        // Adding 1 to version makes copies read before this edit stale: one read at version 4 no
        // longer passes claimRecurring or advanceRecurring once the row is at 5. Otherwise work
        // begun on the old copy could go on with the old amount or frequency.
        bindRecurring(
            c_.prepare(
                "UPDATE recurring_items SET title = :title, category_id = :category, category_name "
                "= "
                ":category_name, amount_cents = :amount, is_income = :income, frequency = "
                ":frequency, "
                "day_of_month = :day, first_run = :first, next_run = :next, end_date = :end, "
                "bank_account_id = :account, is_active = :active, version = version + 1 "
                "WHERE id = :id AND user_id = :user"),
            in)
            .bind(":id", itemId)
            .bind(":user", userId)
            .run();
    }

    // Writers take turns on the file: no other transaction can hold the item meanwhile.
    bool claimRecurring(const RecurringItem& item) override {
        // Gives no row when the item was edited, advanced or deleted since it was read, or is not
        // active. Nothing is written, so the claim holds only within the current write
        // transaction; advanceRecurring is what moves the item on.
        auto s = c_.prepare(
            "SELECT 1 FROM recurring_items WHERE id = :id AND user_id = :user AND version = "
            ":version "
            "AND is_active = 1 AND next_run = :next");
        s.bind(":id", item.id)
            .bind(":user", item.userId)
            .bind(":version", item.version)
            .bind(":next", formatDate(item.fields.nextRun));
        return s.step();
    }

    bool advanceRecurring(const RecurringItem& item, const Date& newNextRun) override {
        // The WHERE clause repeats the test of claimRecurring, so check and write are one
        // statement. If two callers hold the item at version 4, the first sets version 5 and the
        // second matches nothing and gets false. The first caller's copy is stale now too, and
        // must be read again before another advance.
        c_.prepare(
              "UPDATE recurring_items SET next_run = :new_next, version = version + 1 WHERE id = "
              ":id AND "
              "user_id = :user AND version = :version AND is_active = 1 AND next_run = :next")
            .bind(":new_next", formatDate(newNextRun))
            .bind(":id", item.id)
            .bind(":user", item.userId)
            .bind(":version", item.version)
            .bind(":next", formatDate(item.fields.nextRun))
            .run();
        return c_.changes() == 1;
    }

    bool recordOccurrence(Id itemId, const Date& day) override {
        // The primary key on item and day makes the insert a test as well: the first call for a
        // day adds the row and returns true, a later one is ignored, changes no row and returns
        // false.
        c_.prepare(
              "INSERT OR IGNORE INTO recurring_occurrences(recurring_id, occurrence_date) VALUES "
              "(:item, :day)")
            .bind(":item", itemId)
            .bind(":day", formatDate(day))
            .run();
        return c_.changes() == 1;
    }

    bool deleteOwned(Owned what, Id userId, Id id) override {
        c_.prepare(ownedDelete(what)).bind(":id", id).bind(":user", userId).run();
        // Rows removed by cascade are not in changes(), so deleting a transfer along with its two
        // lines still counts 1.
        return c_.changes() == 1;
    }

    // ---- statement imports ----

    ImportCandidates importCandidates(Id userId, Id accountId, const ImportProbe& probe) override {
        ImportCandidates out;
        // A line can match by date and by external id at once; remembering its id lists it a
        // single time.
        std::unordered_set<Id> seen;
        const auto add = [&](const Statement& s) {
            if (seen.insert(s.integer(0)).second) out.lines.push_back(readAccountLine(s));
        };
        {
            auto s = c_.prepare(std::string("SELECT ") + kAccountLineColumns +
                                " FROM transactions WHERE bank_account_id = :account AND user_id "
                                "= :user AND transaction_date BETWEEN :from AND :to");
            s.bind(":account", accountId)
                .bind(":user", userId)
                .bind(":from", formatDate(probe.from))
                .bind(":to", formatDate(probe.to));
            while (s.step()) add(s);
        }
        // Finds lines that hold one of the probed ids whatever their date: a line since moved to a
        // day outside the range above would otherwise be missed.
        if (!probe.externalIds.empty()) {
            auto s = c_.prepare(std::string("SELECT ") + kAccountLineColumns +
                                " FROM transactions WHERE bank_account_id = :account AND user_id "
                                "= :user AND external_id IN (SELECT value FROM json_each(:ids))");
            s.bind(":account", accountId)
                .bind(":user", userId)
                .bind(":ids", jsonTextArray(probe.externalIds));
            while (s.step()) add(s);
        }
        if (!probe.keys.empty()) {
            // imported_lines has no user_id, so the EXISTS makes sure that the account is the
            // user's. A key found here may stand for a line deleted since, which is why keys are
            // reported apart from the lines.
            auto s = c_.prepare(
                "SELECT key FROM imported_lines WHERE bank_account_id = :account AND key IN "
                "(SELECT value FROM json_each(:keys)) AND EXISTS (SELECT 1 FROM bank_accounts b "
                "WHERE b.id = :account AND b.user_id = :user)");
            s.bind(":account", accountId)
                .bind(":user", userId)
                .bind(":keys", jsonTextArray(probe.keys));
            while (s.step()) out.recordedKeys.push_back(s.text(0));
        }
        return out;
    }

    Id insertImport(Id userId, const ImportInput& in) override {
        // Comes before the rest of an import: its lines, links and recorded keys refer to this row
        // through foreign keys and need its id.
        c_.prepare(
              "INSERT INTO imports(user_id, bank_account_id, file_name, format, layout, "
              "created_at) VALUES (:user, :account, :file, :format, :layout, :created)")
            .bind(":user", userId)
            .bind(":account", in.bankAccountId)
            .bind(":file", in.fileName)
            .bind(":format", in.format)
            .bind(":layout", in.layout)
            .bind(":created", in.createdAt)
            .run();
        return c_.lastInsertId();
    }

    void setImportCounts(Id importId, std::int64_t added, std::int64_t linked,
                         std::int64_t skipped) override {
        // Replaces the counts rather than adding to them, so it takes the totals of the whole
        // import.
        c_.prepare(
              "UPDATE imports SET added = :added, linked = :linked, skipped = :skipped WHERE id = "
              ":id")
            .bind(":added", added)
            .bind(":linked", linked)
            .bind(":skipped", skipped)
            .bind(":id", importId)
            .run();
    }

    void insertLines(const std::vector<LineRow>& rows) override {
        // Each pass reuses the one cached statement, reset at the end of the previous insertLine.
        // The first row that breaks a unique index throws, and the rows after it are not tried.
        for (const auto& row : rows) insertLine(row);
    }

    void linkLine(Id userId, Id importId, const LineLink& link) override {
        // Saves the line's title and date before the second statement overwrites them; in the
        // other order, restoreLinkedLine would get back the new values. A line of the 1st linked
        // to a bank line of the 3rd thus keeps the 1st in import_links. OR IGNORE keeps the first
        // saved pair if the same import links the line again.
        c_.prepare(
              "INSERT OR IGNORE INTO import_links(import_id, transaction_id, title, "
              "transaction_date) SELECT :import, id, title, transaction_date FROM transactions "
              "WHERE id = :id AND user_id = :user")
            .bind(":import", importId)
            .bind(":id", link.lineId)
            .bind(":user", userId)
            .run();
        // import_id is not touched, so linking alone does not make this a line that
        // deleteImportLines removes. An external id already held by another line of the account
        // breaks the unique index and throws.
        c_.prepare(
              "UPDATE transactions SET title = :title, transaction_date = :date, external_id = "
              ":external WHERE id = :id AND user_id = :user")
            .bind(":title", link.title)
            .bind(":date", formatDate(link.date))
            .bind(":external", link.externalId)
            .bind(":id", link.lineId)
            .bind(":user", userId)
            .run();
    }

    void recordImported(Id accountId, Id importId, const std::vector<std::string>& keys) override {
        // A key already recorded for the account keeps the import that brought it first. Deleting
        // a later import does not free that key, while deleting the first one does, through the
        // cascade on import_id.
        for (const auto& key : keys)
            c_.prepare(
                  "INSERT OR IGNORE INTO imported_lines(bank_account_id, key, import_id) VALUES "
                  "(:account, :key, :import)")
                .bind(":account", accountId)
                .bind(":key", key)
                .bind(":import", importId)
                .run();
    }

    std::optional<ImportRecord> importRecord(Id userId, Id importId) override {
        auto s = c_.prepare(std::string("SELECT ") + kImportColumns +
                            " FROM imports WHERE id = :id AND user_id = :user");
        s.bind(":id", importId).bind(":user", userId);
        return firstRow(s, readImport);
    }

    std::vector<LinkedLine> linkedLines(Id importId) override {
        // Gives the title and date saved by linkLine, not the present ones. A line deleted since
        // is absent, its link having gone by cascade. The links also go with the import, so read
        // this list before deleteImport. The user is not tested here; importRecord does that.
        auto s = c_.prepare(
            "SELECT transaction_id, title, transaction_date FROM import_links WHERE import_id = "
            ":import ORDER BY transaction_id");
        s.bind(":import", importId);
        return allRows(s, [](const Statement& r) {
            return LinkedLine{r.integer(0), r.text(1), parseDate(r.text(2)).value_or(Date{})};
        });
    }

    void restoreLinkedLine(Id userId, const LinkedLine& line) override {
        // Puts back what linkLine saved. external_id is cleared, as import_links holds no earlier
        // id to restore, and the id becomes free for another line of the account.
        c_.prepare(
              "UPDATE transactions SET title = :title, transaction_date = :date, external_id = "
              "NULL WHERE id = :id AND user_id = :user")
            .bind(":title", line.title)
            .bind(":date", formatDate(line.date))
            .bind(":id", line.lineId)
            .bind(":user", userId)
            .run();
    }

    std::int64_t deleteImportLines(Id userId, Id importId) override {
        // Removes the lines the import created; lines it only linked are left to
        // restoreLinkedLine. It has to run before deleteImport, which would set import_id to NULL
        // on these lines and leave this query none to find.
        c_.prepare("DELETE FROM transactions WHERE import_id = :import AND user_id = :user")
            .bind(":import", importId)
            .bind(":user", userId)
            .run();
        return c_.changes();
    }

    bool deleteImport(Id userId, Id importId) override {
        // The recorded keys and the links go with the import by cascade, so the keys no longer
        // mark those lines as already imported. Lines still naming the import survive with
        // import_id NULL.
        c_.prepare("DELETE FROM imports WHERE id = :id AND user_id = :user")
            .bind(":id", importId)
            .bind(":user", userId)
            .run();
        return c_.changes() == 1;
    }

    void saveImportMapping(Id accountId, const std::string& mappingJson) override {
        // bank_account_id is the primary key, so an account has one mapping and saving again
        // replaces it; excluded is the row the insert tried to add.
        c_.prepare(
              "INSERT INTO import_mappings(bank_account_id, mapping) VALUES (:account, :mapping) "
              "ON CONFLICT(bank_account_id) DO UPDATE SET mapping = excluded.mapping")
            .bind(":account", accountId)
            .bind(":mapping", mappingJson)
            .run();
    }

    void saveStatementAccount(Id userId, const std::string& accountNumber, Id accountId) override {
        // The key is user and number together: another account chosen for the same number replaces
        // the earlier choice, and two users can hold the same number without clashing.
        c_.prepare(
              "INSERT INTO statement_accounts(user_id, account_number, bank_account_id) VALUES "
              "(:user, :number, :account) ON CONFLICT(user_id, account_number) DO UPDATE SET "
              "bank_account_id = excluded.bank_account_id")
            .bind(":user", userId)
            .bind(":number", accountNumber)
            .bind(":account", accountId)
            .run();
    }

    // ---- category rules ----

    // Writers take turns on the file: the count stays true until this transaction ends.
    std::int64_t countRules(Id userId) override {
        auto s = c_.prepare("SELECT COUNT(*) FROM category_rules WHERE user_id = :user");
        s.bind(":user", userId);
        return s.step() ? s.integer(0) : 0;
    }

    std::vector<std::pair<Id, int>> rulePositions(Id userId) override {
        // These are the stored values, gaps and ties included, in the order of listRules. Code
        // that renumbers rules needs them rather than the ranks.
        auto s = c_.prepare(
            "SELECT id, position FROM category_rules WHERE user_id = :user ORDER BY position, id");
        s.bind(":user", userId);
        return allRows(s, [](const Statement& r) {
            return std::pair<Id, int>(r.integer(0), static_cast<int>(r.integer(1)));
        });
    }

    Id insertRule(Id userId, const CategoryRuleInput& in, int position) override {
        // The position is taken as given. No unique index guards it, so two rules may share one,
        // and the lower id is then listed first.
        bindRule(c_.prepare("INSERT INTO category_rules(user_id, match_kind, pattern, "
                            "amount_min_cents, amount_max_cents, category_id, position) VALUES "
                            "(:user, :match, :pattern, :min, :max, :category, :position)"),
                 in)
            .bind(":user", userId)
            .bind(":position", position)
            .run();
        return c_.lastInsertId();
    }

    bool updateRule(Id userId, Id ruleId, const CategoryRuleInput& in) override {
        bindRule(c_.prepare("UPDATE category_rules SET match_kind = :match, pattern = :pattern, "
                            "amount_min_cents = :min, amount_max_cents = :max, category_id = "
                            ":category WHERE id = :id AND user_id = :user"),
                 in)
            .bind(":id", ruleId)
            .bind(":user", userId)
            .run();
        return c_.changes() == 1;
    }

    void setRulePosition(Id userId, Id ruleId, int position) override {
        // Moves one rule and leaves the others. While rules are renumbered one by one, two may
        // hold the same position for a moment: swapping 0 and 1 passes through 1 and 1, which a
        // unique index on position would refuse.
        c_.prepare(
              "UPDATE category_rules SET position = :position WHERE id = :id AND user_id = :user")
            .bind(":position", position)
            .bind(":id", ruleId)
            .bind(":user", userId)
            .run();
    }

    bool deleteRule(Id userId, Id ruleId) override {
        // Leaves a gap in the stored positions: with 0, 1 and 2, deleting the middle rule leaves 0
        // and 2, which the rank expressions show as 0 and 1.
        c_.prepare("DELETE FROM category_rules WHERE id = :id AND user_id = :user")
            .bind(":id", ruleId)
            .bind(":user", userId)
            .run();
        return c_.changes() == 1;
    }

    // ---- budgets ----

    // Writers take turns on the file: the count stays true until this transaction ends.
    std::int64_t countBudgets(Id userId) override {
        auto s = c_.prepare("SELECT COUNT(*) FROM budgets WHERE user_id = :user");
        s.bind(":user", userId);
        return s.step() ? s.integer(0) : 0;
    }

    std::optional<CategoryBudget> budget(Id userId, Id budgetId) override {
        // The join loses no budget: category_id is NOT NULL and a foreign key, and deleting the
        // category deletes its budgets.
        auto s = c_.prepare(std::string("SELECT ") + kBudgetColumns +
                            " FROM budgets b JOIN categories c ON c.id = b.category_id "
                            "WHERE b.id = :id AND b.user_id = :user");
        s.bind(":id", budgetId).bind(":user", userId);
        return firstRow(s, readBudget);
    }

    std::vector<CategoryBudget> categoryBudgets(Id userId, Id categoryId) override {
        // These are the budgets that one being written for this category could share a month with.
        // The unique index forbids only an equal start month, so a wider overlap has to be looked
        // for in this list, in the same transaction as the write.
        auto s = c_.prepare(std::string("SELECT ") + kBudgetColumns +
                            " FROM budgets b JOIN categories c ON c.id = b.category_id "
                            "WHERE b.user_id = :user AND b.category_id = :category "
                            "ORDER BY b.start_month");
        s.bind(":user", userId).bind(":category", categoryId);
        return allRows(s, readBudget);
    }

    Id insertBudget(Id userId, const BudgetInput& in) override {
        // Throws when the amount is not above 0, when the end month comes before the start month,
        // or when the category already has a budget from the same start month: the table's checks
        // and its unique index see to that.
        bindBudget(c_.prepare("INSERT INTO budgets(user_id, category_id, amount_cents, rollover, "
                              "start_month, end_month) VALUES (:user, :category, :amount, "
                              ":rollover, :start, :end)"),
                   in)
            .bind(":user", userId)
            .run();
        return c_.lastInsertId();
    }

    bool updateBudget(Id userId, Id budgetId, const BudgetInput& in) override {
        // The category can change as well, so an overlap has to be looked for among the budgets of
        // the new category, leaving out this budget itself.
        bindBudget(c_.prepare("UPDATE budgets SET category_id = :category, amount_cents = "
                              ":amount, rollover = :rollover, start_month = :start, end_month = "
                              ":end WHERE id = :id AND user_id = :user"),
                   in)
            .bind(":id", budgetId)
            .bind(":user", userId)
            .run();
        return c_.changes() == 1;
    }

    bool deleteBudget(Id userId, Id budgetId) override {
        c_.prepare("DELETE FROM budgets WHERE id = :id AND user_id = :user")
            .bind(":id", budgetId)
            .bind(":user", userId)
            .run();
        return c_.changes() == 1;
    }

private:
    // Takes an rvalue so that the result of prepare() goes straight in, and returns it for the
    // binds that the insert and the update do not share. That temporary dies at the end of the
    // full expression, so run() must be in the same chain. A parameter missing from either query
    // makes bind() throw.
    static Statement& bindAccount(Statement&& s, const BankAccountInput& in) {
        return s.bind(":name", in.name)
            .bind(":bank", in.bankName)
            .bind(":iban", in.iban)
            .bind(":initial", in.initialCents);
    }
    static Statement& bindLine(Statement&& s, const TransactionInput& f) {
        return s.bind(":title", f.title)
            .bind(":category", f.categoryId)
            .bind(":category_name", f.categoryName)
            .bind(":amount", f.amountCents)
            .bind(":income", f.isIncome)
            .bind(":date", formatDate(f.date))
            .bind(":account", f.bankAccountId);
    }
    // The match kind is stored as the text of ruleMatchName, which readRule turns back with
    // parseRuleMatch, so the two must agree. An unset amount bound becomes NULL.
    static Statement& bindRule(Statement&& s, const CategoryRuleInput& in) {
        return s.bind(":match", std::string(ruleMatchName(in.match)))
            .bind(":pattern", in.text)
            .bind(":min", in.amountMinCents)
            .bind(":max", in.amountMaxCents)
            .bind(":category", in.categoryId);
    }
    // The end_month check and the ORDER BY of categoryBudgets compare months as text, so what
    // formatMonth writes must sort by time.
    static Statement& bindBudget(Statement&& s, const BudgetInput& in) {
        return s.bind(":category", in.categoryId)
            .bind(":amount", in.amountCents)
            .bind(":rollover", in.rollover)
            .bind(":start", formatMonth(in.startMonth))
            .bind(":end", optionalMonth(in.endMonth));
    }
    // Leaves out version, which the queries themselves move on. An unset end date is stored as
    // NULL, which listDueRecurring takes as no end.
    static Statement& bindRecurring(Statement&& s, const RecurringInput& f) {
        return s.bind(":title", f.title)
            .bind(":category", f.categoryId)
            .bind(":category_name", f.categoryName)
            .bind(":amount", f.amountCents)
            .bind(":income", f.isIncome)
            .bind(":frequency", f.frequency)
            .bind(":day", f.dayOfMonth)
            .bind(":first", formatDate(f.firstRun))
            .bind(":next", formatDate(f.nextRun))
            .bind(":end", optionalDate(f.endDate))
            .bind(":account", f.bankAccountId)
            .bind(":active", f.isActive);
    }

    Connection& c_;
};

}  // namespace

// Holds one connection for the length of a scope and hands it back in its destructor, also when an
// exception leaves the scope. Declare it before the statements prepared on it: locals are
// destroyed in reverse order, so each Statement is reset while the connection is still held and
// not after another thread may have taken it.
class SqliteStorage::Lease {
public:
    explicit Lease(SqliteStorage& s) : storage_(s), connection_(s.acquire()) {}
    ~Lease() { storage_.release(std::move(connection_)); }
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

private:
    SqliteStorage& storage_;
    std::unique_ptr<Connection> connection_;
};

// The version is the number of migrations, 7 with the steps above; appending a step raises it
// without another edit.
int SqliteStorage::schemaVersion() { return static_cast<int>(kMigrations.size()); }

// Migrates before the write queue is created, so that queued writes start on the current schema.
// The connection used for it then joins the idle pool. If migrate() throws, that connection is
// closed and the construction fails.
SqliteStorage::SqliteStorage(std::string path, std::size_t writeBatch) : path_(std::move(path)) {
    auto c = acquire();
    migrate(*c);
    release(std::move(c));
    writes_ = std::make_unique<WriteQueue>(path_, writeBatch);
}

SqliteStorage::~SqliteStorage() = default;

WriteQueue::Stats SqliteStorage::writeStats() const { return writes_->stats(); }

std::unique_ptr<Connection> SqliteStorage::acquire() {
    {
        // The lock covers only the pool. Opening a connection, which can wait for a busy file,
        // happens after it is released, so that other threads can go on taking and returning
        // theirs.
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    // No limit is set here: an empty pool means a new connection, so the pool can grow to as many
    // as were in use at once.
    return std::make_unique<Connection>(path_);
}

void SqliteStorage::release(std::unique_ptr<Connection> c) {
    // A connection whose rollback failed may still hold its transaction: closing it ends that.
    if (!c || !c->reusable()) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
}

void SqliteStorage::migrate(Connection& c) {
    // The version is read under the write lock: another server starting on the same file may have
    // migrated while this one waited for the lock.
    for (;;) {
        // Each pass does one step in its own transaction. A failure loses only the step in
        // progress: the destructor of tx rolls it back, and the steps committed before it stay.
        WriteTransaction tx(c, writeMutex_);
        int version = 0;
        {
            auto s = c.prepare("PRAGMA user_version");
            if (s.step()) version = static_cast<int>(s.integer(0));
        }
        // A newer schema may hold rules this code does not know, so it stops here instead of
        // working on it.
        if (version > schemaVersion())
            throw SqliteError(
                "database schema " + std::to_string(version) + " is newer than this server", 0);
        if (version == schemaVersion()) {
            tx.commit();
            return;
        }
        // At version 5 the steps with index 0 to 4 are in place and index 5 runs next, leaving the
        // file at 6. exec() runs the statements of a step in turn and stops at the first that
        // fails.
        c.exec(kMigrations[static_cast<std::size_t>(version)]);
        c.exec("PRAGMA user_version = " + std::to_string(version + 1));
        tx.commit();
    }
}

void SqliteStorage::write(const Work& work) {
    // `rows` lives for one run of the work and refers to the connection of that run, so `work`
    // must not keep a reference to it. What `work` returns goes to the queue as it is.
    writes_->run([&](Connection& c) {
        SqliteRows rows(c);
        return work(rows);
    });
}

void SqliteStorage::ping() {
    Lease c(*this);
    // Reads the file's header, so a missing, locked or unreadable database fails here.
    auto s = c->prepare("PRAGMA user_version");
    if (!s.step()) throw SqliteError("ping: no schema version", 0);
}

// ---- users and sessions ----

std::optional<User> SqliteStorage::createUser(const std::string& email,
                                              const std::string& firstName,
                                              const std::string& passwordHash,
                                              const std::vector<std::string>& starterCategories) {
    std::optional<User> user;
    writes_->run([&](Connection& c) {
        // Cleared at the start of each run, so a run that ends early cannot leave the user of an
        // earlier run in the result.
        user.reset();
        {
            // Looking first turns a taken email into an empty result instead of a unique
            // constraint error. The look and the insert share a write transaction, so no other
            // writer can take the email in between.
            auto s = c.prepare("SELECT 1 FROM users WHERE email = ?");
            s.bind(1, email);
            if (s.step()) return false;
        }
        c.prepare("INSERT INTO users(email, first_name, password_hash) VALUES (?, ?, ?)")
            .bind(1, email)
            .bind(2, firstName)
            .bind(3, passwordHash)
            .run();
        // The insert has fired triggers that add the user's rows to row_counts and user_versions.
        // SQLite restores the last insert id when a trigger ends, so this is still the id of the
        // user.
        User u{c.lastInsertId(), email, firstName, passwordHash};
        for (const auto& name : starterCategories) {
            // starter is 1 here, unlike in insertCategory. OR IGNORE lets the list name a category
            // twice, even in another ASCII case, without failing.
            auto s = c.prepare(
                "INSERT OR IGNORE INTO categories(user_id, name, starter) VALUES (?, ?, 1)");
            s.bind(1, u.id).bind(2, name).run();
        }
        user = u;
        return true;
    });
    return user;
}

std::optional<User> SqliteStorage::findUserByEmail(const std::string& email) {
    Lease c(*this);
    auto s = c->prepare("SELECT id, email, first_name, password_hash FROM users WHERE email = ?");
    s.bind(1, email);
    if (!s.step()) return std::nullopt;
    return User{s.integer(0), s.text(1), s.text(2), s.text(3)};
}

std::optional<User> SqliteStorage::findUserById(Id userId) {
    Lease c(*this);
    auto s = c->prepare("SELECT id, email, first_name, password_hash FROM users WHERE id = ?");
    s.bind(1, userId);
    if (!s.step()) return std::nullopt;
    return User{s.integer(0), s.text(1), s.text(2), s.text(3)};
}

void SqliteStorage::changePassword(Id userId, const std::string& passwordHash,
                                   std::optional<Id> keepSessionId) {
    writes_->run([&](Connection& c) {
        c.prepare("UPDATE users SET password_hash = ? WHERE id = ?")
            .bind(1, passwordHash)
            .bind(2, userId)
            .run();
        // IS NOT handles a missing keepSessionId: bound as NULL, it makes the test true for each
        // session and they all go, where <> would give NULL and delete none. With 7 to keep, all
        // the user's sessions but 7 are deleted.
        c.prepare("DELETE FROM sessions WHERE user_id = ? AND id IS NOT ?")
            .bind(1, userId)
            .bind(2, keepSessionId)
            .run();
        return true;
    });
}

Id SqliteStorage::createSession(Id userId, const std::string& tokenHash, std::int64_t now,
                                std::int64_t expiresAt) {
    Id id = 0;
    writes_->run([&](Connection& c) {
        // findSession must be given a hash made the same way as this one. A hash already in the
        // table breaks its unique constraint and throws.
        c.prepare(
             "INSERT INTO sessions(user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, "
             "?)")
            .bind(1, userId)
            .bind(2, tokenHash)
            .bind(3, now)
            .bind(4, expiresAt)
            .run();
        id = c.lastInsertId();
        return true;
    });
    return id;
}

std::optional<Session> SqliteStorage::findSession(const std::string& tokenHash, std::int64_t now) {
    Lease c(*this);
    // The end is exclusive: a session with expires_at 1000 is found at 999 and no longer at 1000.
    // An expired session that purgeExpired has not yet deleted is therefore refused all the same.
    auto s = c->prepare("SELECT id, user_id FROM sessions WHERE token_hash = ? AND expires_at > ?");
    s.bind(1, tokenHash).bind(2, now);
    if (!s.step()) return std::nullopt;
    return Session{s.integer(0), s.integer(1)};
}

// ---- reset codes ----

bool SqliteStorage::issueResetCode(Id userId, const std::string& codeHash, std::int64_t now,
                                   std::int64_t expiresAt, int maxLive) {
    return writeFound(*writes_, [&](Connection& c) {
        {
            // Counts the codes neither used nor expired at `now`. The count and the insert share a
            // write transaction, so two requests at once cannot both take the last place: with
            // maxLive 3, a third code is inserted and a fourth refused.
            auto s = c.prepare(
                "SELECT COUNT(*) FROM reset_codes WHERE user_id = ? AND used = 0 AND expires_at > "
                "?");
            s.bind(1, userId).bind(2, now);
            s.step();
            if (s.integer(0) >= maxLive) return false;
        }
        c.prepare("INSERT INTO reset_codes(user_id, code_hash, expires_at) VALUES (?, ?, ?)")
            .bind(1, userId)
            .bind(2, codeHash)
            .bind(3, expiresAt)
            .run();
        return true;
    });
}

std::vector<ResetCode> SqliteStorage::listLiveResetCodes(Id userId, std::int64_t now) {
    Lease c(*this);
    auto s = c->prepare(
        "SELECT id, code_hash, expires_at, attempts FROM reset_codes WHERE user_id = ? AND used = "
        "0 AND "
        "expires_at > ? ORDER BY id");
    s.bind(1, userId).bind(2, now);
    std::vector<ResetCode> out;
    while (s.step())
        out.push_back(
            ResetCode{s.integer(0), s.text(1), s.integer(2), static_cast<int>(s.integer(3))});
    return out;
}

bool SqliteStorage::completePasswordReset(Id userId, Id codeId, const std::string& passwordHash,
                                          std::int64_t now) {
    return writeFound(*writes_, [&](Connection& c) {
        // The update is the check: it matches only a code of this user that is unused and not
        // expired. Of two resets with the same code, the second finds used = 1, changes no row and
        // stops with the password untouched.
        c.prepare(
             "UPDATE reset_codes SET used = 1 WHERE id = ? AND user_id = ? AND used = 0 AND "
             "expires_at > ?")
            .bind(1, codeId)
            .bind(2, userId)
            .bind(3, now)
            .run();
        if (c.changes() != 1) return false;
        // The user's other codes are retired too, so an older one cannot change the password
        // again.
        c.prepare("UPDATE reset_codes SET used = 1 WHERE user_id = ?").bind(1, userId).run();
        c.prepare("UPDATE users SET password_hash = ? WHERE id = ?")
            .bind(1, passwordHash)
            .bind(2, userId)
            .run();
        // Unlike changePassword, this spares no session of the user.
        c.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, userId).run();
        return true;
    });
}

// ---- throttling ----

std::optional<std::vector<Id>> SqliteStorage::takeAttempts(const std::vector<AttemptLimit>& limits,
                                                           std::int64_t now) {
    // The count and the insert share one write transaction: no other writer, in this process or
    // another on the same file, sits between them.
    std::optional<std::vector<Id>> taken;
    writes_->run([&](Connection& c) {
        taken.reset();
        // All limits are tested before anything is inserted, so a refusal leaves no rows, not even
        // for the limits that still had room. With a limit of 5, four rows from `since` on let the
        // attempt through as the fifth; five refuse it.
        for (const auto& l : limits) {
            auto s = c.prepare(
                "SELECT COUNT(*) FROM auth_attempts WHERE kind = ? AND key = ? AND at >= ?");
            s.bind(1, l.kind).bind(2, l.key).bind(3, l.since);
            s.step();
            if (s.integer(0) >= l.limit) return false;
        }
        std::vector<Id> ids;
        // One row per limit, all at the same `now`. The ids come back in the order of `limits`, so
        // that returnAttempts can take away exactly these rows. With no limits the result is an
        // empty vector, not the empty optional of a refusal.
        for (const auto& l : limits) {
            c.prepare("INSERT INTO auth_attempts(kind, key, at) VALUES (?, ?, ?)")
                .bind(1, l.kind)
                .bind(2, l.key)
                .bind(3, now)
                .run();
            ids.push_back(c.lastInsertId());
        }
        taken = std::move(ids);
        return true;
    });
    return taken;
}

void SqliteStorage::returnAttempts(const std::vector<Id>& ids) {
    if (ids.empty()) return;
    writes_->run([&](Connection& c) {
        // An id already removed by clearAttempts or purgeExpired matches nothing and is passed
        // over.
        for (Id id : ids) c.prepare("DELETE FROM auth_attempts WHERE id = ?").bind(1, id).run();
        return true;
    });
}

void SqliteStorage::recordAttempt(const std::string& kind, const std::string& key,
                                  std::int64_t now) {
    writes_->run([&](Connection& c) {
        c.prepare("INSERT INTO auth_attempts(kind, key, at) VALUES (?, ?, ?)")
            .bind(1, kind)
            .bind(2, key)
            .bind(3, now)
            .run();
        return true;
    });
}

int SqliteStorage::countAttempts(const std::string& kind, const std::string& key,
                                 std::int64_t since) {
    // Read outside the write queue, so another attempt may be added right after the count. A limit
    // that has to hold under concurrent calls goes through takeAttempts.
    Lease c(*this);
    auto s =
        c->prepare("SELECT COUNT(*) FROM auth_attempts WHERE kind = ? AND key = ? AND at >= ?");
    s.bind(1, kind).bind(2, key).bind(3, since);
    s.step();
    return static_cast<int>(s.integer(0));
}

void SqliteStorage::clearAttempts(const std::string& kind, const std::string& key) {
    writes_->run([&](Connection& c) {
        c.prepare("DELETE FROM auth_attempts WHERE kind = ? AND key = ?")
            .bind(1, kind)
            .bind(2, key)
            .run();
        return true;
    });
}

void SqliteStorage::purgeExpired(std::int64_t now, std::int64_t attemptsBefore) {
    writes_->run([&](Connection& c) {
        // The `<=` is the exact opposite of the `>` in findSession and in the reset code queries,
        // so an unused row goes only once those no longer accept it.
        c.prepare("DELETE FROM sessions WHERE expires_at <= ?").bind(1, now).run();
        c.prepare("DELETE FROM reset_codes WHERE expires_at <= ? OR used = 1").bind(1, now).run();
        // An attempt at attemptsBefore itself is kept, as the counts use at >= since.
        // attemptsBefore must not be later than the earliest `since` still in use, or attempts
        // that should count would vanish.
        c.prepare("DELETE FROM auth_attempts WHERE at < ?").bind(1, attemptsBefore).run();
        return true;
    });
}

// ---- categories ----

std::int64_t SqliteStorage::dataVersion(Id userId) {
    // A caller that pairs the version with a list has to read the version first. Read after the
    // list, it could already stand for a change the list does not show, and the stale list would
    // pass as current. A user without a row gives 0.
    Lease c(*this);
    auto s = c->prepare("SELECT version FROM user_versions WHERE user_id = :user");
    s.bind(":user", userId);
    return s.step() ? s.integer(0) : 0;
}

std::vector<Category> SqliteStorage::listCategories(Id userId) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kCategoryColumns +
                        " FROM categories WHERE user_id = :user ORDER BY id");
    s.bind(":user", userId);
    return allRows(s, readCategory);
}

std::optional<Category> SqliteStorage::getCategory(Id userId, Id categoryId) {
    Lease c(*this);
    // Borrows the query of the write side on a leased connection. The temporary SqliteRows and its
    // statement are gone before the lease ends.
    return SqliteRows(*c).category(userId, categoryId);
}

// ---- bank accounts ----

std::vector<BankAccount> SqliteStorage::listBankAccounts(Id userId, const Date& today) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kBankColumns +
                        " FROM bank_accounts b WHERE b.user_id = :user ORDER BY b.id");
    s.bind(":today", formatDate(today)).bind(":user", userId);
    return allRows(s, readBank);
}

std::optional<BankAccount> SqliteStorage::getBankAccount(Id userId, Id accountId,
                                                         const Date& today) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kBankColumns +
                        " FROM bank_accounts b WHERE b.id = :id AND b.user_id = :user");
    s.bind(":today", formatDate(today)).bind(":id", accountId).bind(":user", userId);
    return firstRow(s, readBank);
}

// ---- transactions ----

std::vector<Transaction> SqliteStorage::listTransactions(Id userId) {
    Lease c(*this);
    // Newest day first, and within a day the highest id first. The index transactions_user_date
    // has the same order, so SQLite can read along it instead of sorting.
    auto s = c->prepare(
        std::string("SELECT ") + kTransactionColumns +
        " FROM transactions WHERE user_id = :user ORDER BY transaction_date DESC, id DESC");
    s.bind(":user", userId);
    return allRows(s, readTransaction);
}

std::optional<Transaction> SqliteStorage::getTransaction(Id userId, Id transactionId) {
    Lease c(*this);
    return SqliteRows(*c).line(userId, transactionId);
}

// ---- transfers ----

std::optional<TransferRecord> SqliteStorage::getTransfer(Id userId, Id transferId) {
    Lease c(*this);
    TransferRecord r;
    {
        auto s = c->prepare("SELECT id, description FROM transfers WHERE id = ? AND user_id = ?");
        s.bind(1, transferId).bind(2, userId);
        if (!s.step()) return std::nullopt;
        r.id = s.integer(0);
        r.description = s.optionalText(1);
    }
    // The titles are held by the transfer's lines, not by its own row. is_income sends each title
    // to the incoming or the outgoing side, and a side without a line keeps the value
    // TransferRecord starts with.
    auto s = c->prepare(
        "SELECT title, is_income FROM transactions WHERE transfer_id = ? AND user_id = ?");
    s.bind(1, transferId).bind(2, userId);
    while (s.step()) (s.integer(1) != 0 ? r.incomingTitle : r.outgoingTitle) = s.text(0);
    return r;
}

// ---- statement imports ----

ImportCandidates SqliteStorage::importCandidates(Id userId, Id accountId,
                                                 const ImportProbe& probe) {
    Lease c(*this);
    // The same search a write makes, but other writers may come between this answer and a later
    // write, so a write that relies on it has to search again in its own transaction.
    return SqliteRows(*c).importCandidates(userId, accountId, probe);
}

std::vector<ImportRecord> SqliteStorage::listImports(Id userId, std::optional<Id> accountId) {
    Lease c(*this);
    // An unset accountId is bound as NULL, which makes the first half of the OR true and lists the
    // imports of all the user's accounts. Both uses of :account are one parameter, bound once.
    auto s = c->prepare(std::string("SELECT ") + kImportColumns +
                        " FROM imports WHERE user_id = :user AND (:account IS NULL OR "
                        "bank_account_id = :account) ORDER BY id DESC");
    s.bind(":user", userId).bind(":account", accountId);
    return allRows(s, readImport);
}

std::optional<std::string> SqliteStorage::importMapping(Id userId, Id accountId) {
    Lease c(*this);
    // import_mappings knows only the account, so the join with bank_accounts is what ties the
    // mapping to the user. No result means that none is saved or that the account is not the
    // user's.
    auto s = c->prepare(
        "SELECT m.mapping FROM import_mappings m JOIN bank_accounts b ON b.id = m.bank_account_id "
        "WHERE m.bank_account_id = :account AND b.user_id = :user");
    s.bind(":account", accountId).bind(":user", userId);
    return firstRow(s, [](const Statement& r) { return r.text(0); });
}

std::optional<Id> SqliteStorage::statementAccount(Id userId, const std::string& accountNumber) {
    Lease c(*this);
    // The number is compared as exact text, so it has to come in the form given to
    // saveStatementAccount.
    auto s = c->prepare(
        "SELECT bank_account_id FROM statement_accounts WHERE user_id = :user AND account_number = "
        ":number");
    s.bind(":user", userId).bind(":number", accountNumber);
    return firstRow(s, [](const Statement& r) { return r.integer(0); });
}

// ---- recurring items ----

std::vector<RecurringItem> SqliteStorage::listRecurring(Id userId) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kRecurringColumns +
                        " FROM recurring_items WHERE user_id = :user ORDER BY id");
    s.bind(":user", userId);
    return allRows(s, readRecurring);
}

std::optional<RecurringItem> SqliteStorage::getRecurring(Id userId, Id itemId) {
    Lease c(*this);
    return SqliteRows(*c).recurring(userId, itemId);
}

std::vector<RecurringItem> SqliteStorage::listDueRecurring(const Date& today) {
    Lease c(*this);
    // Covers all users, so each item's userId tells whose it is. An item with next_run on the 5th
    // is listed from the 5th on, but not when its end_date is the 4th. The list is a snapshot:
    // claimRecurring checks an item again inside the write.
    auto s = c->prepare(
        std::string("SELECT ") + kRecurringColumns +
        " FROM recurring_items WHERE is_active = 1 AND next_run <= :today AND (end_date IS NULL OR "
        "next_run <= end_date) ORDER BY id");
    s.bind(":today", formatDate(today));
    return allRows(s, readRecurring);
}

// ---- category rules ----

std::vector<CategoryRule> SqliteStorage::listRules(Id userId) {
    Lease c(*this);
    // The rank expression and the final ORDER BY sort by the same two columns, so the rows come
    // out numbered 0, 1, 2 in the order listed.
    auto s = c->prepare(std::string("SELECT ") + kRuleColumns + kRuleRankInList +
                        " FROM category_rules r JOIN categories c ON c.id = r.category_id "
                        "WHERE r.user_id = :user ORDER BY r.position, r.id");
    s.bind(":user", userId);
    return allRows(s, readRule);
}

std::optional<CategoryRule> SqliteStorage::getRule(Id userId, Id ruleId) {
    Lease c(*this);
    // Uses the counting form of the rank, because numbering the single selected row would give 0
    // for any rule.
    auto s = c->prepare(std::string("SELECT ") + kRuleColumns + kRuleRankAlone +
                        " FROM category_rules r JOIN categories c ON c.id = r.category_id "
                        "WHERE r.id = :id AND r.user_id = :user");
    s.bind(":id", ruleId).bind(":user", userId);
    return firstRow(s, readRule);
}

std::vector<LabelUse> SqliteStorage::listLabelUses(Id userId, const Date& since) {
    Lease c(*this);
    // Three "Courses" expenses under one category name give one row with a count of 3; the same
    // title under another category gives a second row. Transfer lines are left out, and the day
    // `since` is included. The two maxima are taken separately, so the highest id may belong to
    // another line than the latest day.
    auto s = c->prepare(
        "SELECT title, category_name, is_income, COUNT(*), MAX(transaction_date), MAX(id) "
        "FROM transactions WHERE user_id = :user AND transaction_date >= :since AND "
        "is_transfer = 0 GROUP BY title, category_name, is_income");
    s.bind(":user", userId).bind(":since", formatDate(since));
    return allRows(s, [](const Statement& r) {
        return LabelUse{r.text(0),
                        r.text(1),
                        r.integer(2) != 0,
                        r.integer(3),
                        parseDate(r.text(4)).value_or(Date{}),
                        r.integer(5)};
    });
}

// ---- budgets ----

std::vector<CategoryBudget> SqliteStorage::listBudgets(Id userId) {
    Lease c(*this);
    // Sorted by category and then start month, so the budgets of one category stand together in
    // time order.
    auto s = c->prepare(std::string("SELECT ") + kBudgetColumns +
                        " FROM budgets b JOIN categories c ON c.id = b.category_id "
                        "WHERE b.user_id = :user ORDER BY b.category_id, b.start_month");
    s.bind(":user", userId);
    return allRows(s, readBudget);
}

std::optional<CategoryBudget> SqliteStorage::getBudget(Id userId, Id budgetId) {
    Lease c(*this);
    return SqliteRows(*c).budget(userId, budgetId);
}

std::vector<LineLabel> SqliteStorage::listLineLabels(Id userId) {
    Lease c(*this);
    // Three lines "Loyer" at 80000 give one row with a count of 3, and a fourth at 82000 gives
    // another. is_income is not part of the grouping, so an income and an expense with the same
    // title and amount share a row. Transfer lines count too, unlike in listLabelUses.
    auto s = c->prepare(
        "SELECT title, amount_cents, COUNT(*) FROM transactions WHERE user_id = :user "
        "GROUP BY title, amount_cents");
    s.bind(":user", userId);
    return allRows(s, [](const Statement& r) {
        return LineLabel{r.text(0), r.integer(1), r.integer(2)};
    });
}

}  // namespace mivelo::server::sqlite
