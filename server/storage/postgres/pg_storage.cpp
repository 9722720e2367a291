// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage/postgres/pg_storage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "server/common/api_error.h"

namespace mivelo::server::postgres {

namespace {

// Numbered schema migrations, recorded in schema_migrations. Append new steps, never edit one.
const std::array<const char*, 6> kMigrations = {
    R"SQL(
CREATE TABLE users(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL DEFAULT EXTRACT(EPOCH FROM now())::BIGINT);
CREATE TABLE sessions(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE reset_codes(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX reset_codes_user ON reset_codes(user_id);
CREATE TABLE auth_attempts(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  at BIGINT NOT NULL);
CREATE INDEX auth_attempts_key ON auth_attempts(kind, key, at);
CREATE TABLE categories(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  starter BOOLEAN NOT NULL DEFAULT FALSE);
CREATE UNIQUE INDEX categories_user_name ON categories(user_id, lower(name));
CREATE TABLE bank_accounts(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  bank_name TEXT NOT NULL,
  iban TEXT,
  initial_cents BIGINT NOT NULL);
CREATE INDEX bank_accounts_user ON bank_accounts(user_id);
CREATE TABLE transfers(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  source_account_id BIGINT REFERENCES bank_accounts(id) ON DELETE SET NULL,
  destination_account_id BIGINT REFERENCES bank_accounts(id) ON DELETE SET NULL,
  amount_cents BIGINT NOT NULL,
  transfer_date TEXT NOT NULL,
  description TEXT);
CREATE INDEX transfers_user ON transfers(user_id);
CREATE TABLE recurring_items(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id BIGINT REFERENCES categories(id) ON DELETE SET NULL,
  category_name TEXT NOT NULL,
  amount_cents BIGINT NOT NULL,
  is_income BOOLEAN NOT NULL,
  frequency TEXT NOT NULL,
  day_of_month INTEGER NOT NULL,
  first_run TEXT NOT NULL,
  next_run TEXT NOT NULL,
  end_date TEXT,
  bank_account_id BIGINT REFERENCES bank_accounts(id) ON DELETE SET NULL,
  is_active BOOLEAN NOT NULL,
  version BIGINT NOT NULL DEFAULT 0);
CREATE INDEX recurring_user ON recurring_items(user_id);
CREATE INDEX recurring_due ON recurring_items(is_active, next_run);
CREATE TABLE transactions(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  category_id BIGINT REFERENCES categories(id) ON DELETE SET NULL,
  category_name TEXT NOT NULL,
  amount_cents BIGINT NOT NULL,
  is_income BOOLEAN NOT NULL,
  transaction_date TEXT NOT NULL,
  recurring_id BIGINT REFERENCES recurring_items(id) ON DELETE SET NULL,
  occurrence_date TEXT,
  bank_account_id BIGINT REFERENCES bank_accounts(id) ON DELETE SET NULL,
  is_transfer BOOLEAN NOT NULL DEFAULT FALSE,
  transfer_id BIGINT REFERENCES transfers(id) ON DELETE CASCADE);
CREATE INDEX transactions_user_date ON transactions(user_id, transaction_date DESC, id DESC);
CREATE INDEX transactions_bank ON transactions(bank_account_id);
CREATE INDEX transactions_category ON transactions(category_id);
CREATE INDEX transactions_transfer ON transactions(transfer_id);
CREATE UNIQUE INDEX transactions_occurrence ON transactions(recurring_id, occurrence_date);
CREATE TABLE recurring_occurrences(
  recurring_id BIGINT NOT NULL REFERENCES recurring_items(id) ON DELETE CASCADE,
  occurrence_date TEXT NOT NULL,
  PRIMARY KEY(recurring_id, occurrence_date));
-- Each user's rows counted as they come and go; a quota check locks and reads this one row.
CREATE TABLE row_counts(
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  lines BIGINT NOT NULL DEFAULT 0,
  categories BIGINT NOT NULL DEFAULT 0,
  bank_accounts BIGINT NOT NULL DEFAULT 0,
  recurring_items BIGINT NOT NULL DEFAULT 0);
CREATE FUNCTION count_user() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN INSERT INTO row_counts(user_id) VALUES (NEW.id); RETURN NULL; END $$;
CREATE TRIGGER users_counted AFTER INSERT ON users FOR EACH ROW EXECUTE FUNCTION count_user();
CREATE FUNCTION count_rows() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    EXECUTE format('UPDATE row_counts SET %I = %I + 1 WHERE user_id = $1', TG_ARGV[0], TG_ARGV[0]) USING NEW.user_id;
  ELSE
    EXECUTE format('UPDATE row_counts SET %I = %I - 1 WHERE user_id = $1', TG_ARGV[0], TG_ARGV[0]) USING OLD.user_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER lines_counted AFTER INSERT OR DELETE ON transactions FOR EACH ROW EXECUTE FUNCTION count_rows('lines');
CREATE TRIGGER categories_counted AFTER INSERT OR DELETE ON categories FOR EACH ROW EXECUTE FUNCTION count_rows('categories');
CREATE TRIGGER bank_accounts_counted AFTER INSERT OR DELETE ON bank_accounts FOR EACH ROW EXECUTE FUNCTION count_rows('bank_accounts');
CREATE TRIGGER recurring_items_counted AFTER INSERT OR DELETE ON recurring_items FOR EACH ROW EXECUTE FUNCTION count_rows('recurring_items');
)SQL",
    // A version of each user's budget data, moved on in the transaction of every change to the rows
    // the lists show, by whichever server or job made it: a list is known unchanged by reading one
    // row. It moves to the current time in milliseconds when that is ahead, so that a database
    // restored from a dump never hands out again a version that once named other data.
    R"SQL(
CREATE TABLE user_versions(
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  version BIGINT NOT NULL DEFAULT 0);
INSERT INTO user_versions(user_id) SELECT id FROM users;
CREATE FUNCTION version_user() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN INSERT INTO user_versions(user_id) VALUES (NEW.id); RETURN NULL; END $$;
CREATE TRIGGER users_versioned AFTER INSERT ON users FOR EACH ROW EXECUTE FUNCTION version_user();
CREATE FUNCTION bump_user_version() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE owner BIGINT;
BEGIN
  IF TG_OP = 'DELETE' THEN owner := OLD.user_id; ELSE owner := NEW.user_id; END IF;
  UPDATE user_versions
    SET version = GREATEST(version + 1, (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT)
    WHERE user_id = owner;
  RETURN NULL;
END $$;
CREATE TRIGGER transactions_versioned AFTER INSERT OR UPDATE OR DELETE ON transactions FOR EACH ROW EXECUTE FUNCTION bump_user_version();
CREATE TRIGGER categories_versioned AFTER INSERT OR UPDATE OR DELETE ON categories FOR EACH ROW EXECUTE FUNCTION bump_user_version();
CREATE TRIGGER bank_accounts_versioned AFTER INSERT OR UPDATE OR DELETE ON bank_accounts FOR EACH ROW EXECUTE FUNCTION bump_user_version();
CREATE TRIGGER recurring_items_versioned AFTER INSERT OR UPDATE OR DELETE ON recurring_items FOR EACH ROW EXECUTE FUNCTION bump_user_version();
)SQL",
    // The version row is taken at commit, after every other lock of the transaction. Taken at the
    // row's change, it crossed the user's count row: a creation holds the count and waits for the
    // version, while the recurring job, having moved its item (and so the version), waits for the
    // count to book the item's lines — a deadlock. Moved once per transaction and user.
    R"SQL(
CREATE OR REPLACE FUNCTION bump_user_version() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE owner BIGINT;
BEGIN
  IF TG_OP = 'DELETE' THEN owner := OLD.user_id; ELSE owner := NEW.user_id; END IF;
  IF current_setting('mivelo.version_moved_for', true) IS DISTINCT FROM owner::text THEN
    UPDATE user_versions
      SET version = GREATEST(version + 1, (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::BIGINT)
      WHERE user_id = owner;
    PERFORM set_config('mivelo.version_moved_for', owner::text, true);
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER transactions_versioned ON transactions;
DROP TRIGGER categories_versioned ON categories;
DROP TRIGGER bank_accounts_versioned ON bank_accounts;
DROP TRIGGER recurring_items_versioned ON recurring_items;
CREATE CONSTRAINT TRIGGER transactions_versioned AFTER INSERT OR UPDATE OR DELETE ON transactions
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION bump_user_version();
CREATE CONSTRAINT TRIGGER categories_versioned AFTER INSERT OR UPDATE OR DELETE ON categories
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION bump_user_version();
CREATE CONSTRAINT TRIGGER bank_accounts_versioned AFTER INSERT OR UPDATE OR DELETE ON bank_accounts
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION bump_user_version();
CREATE CONSTRAINT TRIGGER recurring_items_versioned AFTER INSERT OR UPDATE OR DELETE ON recurring_items
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION bump_user_version();
)SQL",
    // Category rules, tried in the order of their position. A rule names its category by id: a
    // category deleted takes its rules with it rather than leave them filing lines under a name
    // that no longer is a category.
    R"SQL(
CREATE TABLE category_rules(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  match_kind TEXT NOT NULL,
  pattern TEXT NOT NULL,
  amount_min_cents BIGINT,
  amount_max_cents BIGINT,
  category_id BIGINT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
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
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  bank_account_id BIGINT NOT NULL REFERENCES bank_accounts(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  format TEXT NOT NULL,
  layout TEXT,
  created_at BIGINT NOT NULL,
  added BIGINT NOT NULL DEFAULT 0,
  linked BIGINT NOT NULL DEFAULT 0,
  skipped BIGINT NOT NULL DEFAULT 0);
CREATE INDEX imports_user ON imports(user_id, id);
CREATE INDEX imports_account ON imports(bank_account_id);
ALTER TABLE transactions ADD COLUMN import_id BIGINT REFERENCES imports(id) ON DELETE SET NULL;
ALTER TABLE transactions ADD COLUMN external_id TEXT;
CREATE UNIQUE INDEX transactions_external ON transactions(bank_account_id, external_id);
CREATE INDEX transactions_import ON transactions(import_id);
CREATE INDEX transactions_bank_date ON transactions(bank_account_id, transaction_date);
CREATE TABLE imported_lines(
  bank_account_id BIGINT NOT NULL REFERENCES bank_accounts(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  import_id BIGINT NOT NULL REFERENCES imports(id) ON DELETE CASCADE,
  PRIMARY KEY(bank_account_id, key));
CREATE INDEX imported_lines_import ON imported_lines(import_id);
CREATE TABLE import_links(
  import_id BIGINT NOT NULL REFERENCES imports(id) ON DELETE CASCADE,
  transaction_id BIGINT NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  transaction_date TEXT NOT NULL,
  PRIMARY KEY(import_id, transaction_id));
CREATE INDEX import_links_line ON import_links(transaction_id);
CREATE TABLE import_mappings(
  bank_account_id BIGINT PRIMARY KEY REFERENCES bank_accounts(id) ON DELETE CASCADE,
  mapping TEXT NOT NULL);
CREATE TABLE statement_accounts(
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  account_number TEXT NOT NULL,
  bank_account_id BIGINT NOT NULL REFERENCES bank_accounts(id) ON DELETE CASCADE,
  PRIMARY KEY(user_id, account_number));
CREATE INDEX statement_accounts_account ON statement_accounts(bank_account_id);
-- An import writes, and its undo deletes, tens of thousands of lines in one statement: they are
-- counted once per statement. Counted line by line, each update of the user's one count row left
-- a version that the next update had to walk past, and the time grew with the square of the lines.
DROP TRIGGER lines_counted ON transactions;
CREATE FUNCTION count_lines_added() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE row_counts r SET lines = r.lines + n.lines
    FROM (SELECT user_id, COUNT(*) AS lines FROM added GROUP BY user_id) n
    WHERE r.user_id = n.user_id;
  RETURN NULL;
END $$;
CREATE FUNCTION count_lines_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE row_counts r SET lines = r.lines - n.lines
    FROM (SELECT user_id, COUNT(*) AS lines FROM removed GROUP BY user_id) n
    WHERE r.user_id = n.user_id;
  RETURN NULL;
END $$;
CREATE TRIGGER lines_counted_in AFTER INSERT ON transactions REFERENCING NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION count_lines_added();
CREATE TRIGGER lines_counted_out AFTER DELETE ON transactions REFERENCING OLD TABLE AS removed
  FOR EACH STATEMENT EXECUTE FUNCTION count_lines_removed();
)SQL",
    // Budgets per category, months written "YYYY-MM" (compared as text, right across year ends),
    // no end month for one that runs on. A category deleted takes its budgets with it. Two budgets
    // of one category never start on one month; the writes keep them from sharing any month.
    R"SQL(
CREATE TABLE budgets(
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  category_id BIGINT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  amount_cents BIGINT NOT NULL CHECK (amount_cents > 0),
  rollover BOOLEAN NOT NULL DEFAULT FALSE,
  start_month TEXT NOT NULL,
  end_month TEXT CHECK (end_month IS NULL OR end_month >= start_month));
CREATE UNIQUE INDEX budgets_category_start ON budgets(category_id, start_month);
CREATE INDEX budgets_user ON budgets(user_id, category_id, start_month);
)SQL",
};

// Any number the servers agree on: the lock held while one of them migrates.
constexpr std::int64_t kMigrationLock = 0x6d6976656c6f;  // "mivelo"

// Conflicts that a fresh run of the same work resolves: a row another server inserted at the same
// moment (then found by the rerun), a deadlock, a serialization failure.
constexpr int kConflictRetries = 5;

// A short, random pause before a rerun, growing with each attempt, so that two transactions that
// just collided do not collide again at once.
void conflictPause(int attempt) {
    // One generator per thread, so no lock is needed. The seed comes from random_device so that
    // threads and servers which collided do not draw the same series of pauses.
    thread_local std::minstd_rand random(std::random_device{}());
    // The ceiling doubles with the attempt: attempt 0 waits 1 to 2 ms, attempt 3 waits 1 to 16 ms.
    // The cap on the shift bounds it at 64 ms; transact() gives up before that, its last pause
    // being attempt 4 with at most 32 ms.
    const int ceilingMs = 2 << std::min(attempt, 5);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1 + static_cast<int>(random() % ceilingMs)));
}

// For columns that cannot be NULL: the conversion throws on a NULL field. Nullable columns go
// through optionalInteger.
std::int64_t integer(const pqxx::field& f) { return f.as<std::int64_t>(); }
std::optional<std::int64_t> optionalInteger(const pqxx::field& f) {
    if (f.is_null()) return std::nullopt;
    return f.as<std::int64_t>();
}
// A NULL field would read as an empty string here, with nothing to tell it apart from a stored
// empty text, so nullable columns go through optionalText.
std::string text(const pqxx::field& f) { return f.c_str(); }
std::optional<std::string> optionalText(const pqxx::field& f) {
    if (f.is_null()) return std::nullopt;
    return std::string(f.c_str());
}
bool boolean(const pqxx::field& f) { return f.as<bool>(); }

// An absent date stays nullopt, which is bound as SQL NULL.
std::optional<std::string> optionalDate(const std::optional<Date>& d) {
    if (!d) return std::nullopt;
    return formatDate(*d);
}

// readTransaction reads these by index, so a column added, removed or moved here has to move there
// as well. The data reader's lines() appends occurrence_date behind them and counts on finding it
// at index 14.
const char* kTransactionColumns =
    "id, user_id, title, category_id, category_name, amount_cents, is_income, transaction_date, "
    "recurring_id, "
    "bank_account_id, is_transfer, transfer_id, import_id, external_id";

Transaction readTransaction(const pqxx::row& r) {
    Transaction t;
    t.id = integer(r[0]);
    t.userId = integer(r[1]);
    t.fields.title = text(r[2]);
    t.fields.categoryId = optionalInteger(r[3]);
    t.fields.categoryName = text(r[4]);
    t.fields.amountCents = integer(r[5]);
    t.fields.isIncome = boolean(r[6]);
    // Dates are stored as text. One that does not parse yields a default Date instead of an
    // exception, so a single bad row does not make the whole list unreadable.
    t.fields.date = parseDate(text(r[7])).value_or(Date{});
    t.recurringId = optionalInteger(r[8]);
    t.fields.bankAccountId = optionalInteger(r[9]);
    t.isTransfer = boolean(r[10]);
    t.transferId = optionalInteger(r[11]);
    t.importId = optionalInteger(r[12]);
    t.externalId = optionalText(r[13]);
    return t;
}

// Read by index in readRecurring, so the two change together.
const char* kRecurringColumns =
    "id, user_id, title, category_id, category_name, amount_cents, is_income, frequency, "
    "day_of_month, first_run, "
    "next_run, end_date, bank_account_id, is_active, version";

RecurringItem readRecurring(const pqxx::row& r) {
    RecurringItem item;
    item.id = integer(r[0]);
    item.userId = integer(r[1]);
    auto& f = item.fields;
    f.title = text(r[2]);
    f.categoryId = optionalInteger(r[3]);
    f.categoryName = text(r[4]);
    f.amountCents = integer(r[5]);
    f.isIncome = boolean(r[6]);
    f.frequency = text(r[7]);
    f.dayOfMonth = static_cast<int>(integer(r[8]));
    f.firstRun = parseDate(text(r[9])).value_or(Date{});
    f.nextRun = parseDate(text(r[10])).value_or(Date{});
    // The end date stays unset both when the column is NULL and when its text does not parse.
    if (auto end = optionalText(r[11])) f.endDate = parseDate(*end);
    f.bankAccountId = optionalInteger(r[12]);
    f.isActive = boolean(r[13]);
    item.version = integer(r[14]);
    return item;
}

// $1: the day up to which lines count in the balance.
const char* kBankColumns =
    "b.id, b.user_id, b.name, b.bank_name, b.iban, b.initial_cents, b.initial_cents + "
    "COALESCE((SELECT "
    "SUM(CASE WHEN t.is_income THEN t.amount_cents ELSE -t.amount_cents END) FROM transactions t "
    "WHERE "
    "t.bank_account_id = b.id AND t.transaction_date <= $1), 0)";

// Index 6 is the balance computed by kBankColumns: 10000 initial cents, an income of 2500 and an
// expense of 4000 give 8500. PostgreSQL sums BIGINT values as numeric, but whole numbers print
// without decimals and so still read as an integer. A query without the computed balance must
// supply some seventh column.
BankAccount readBank(const pqxx::row& r) {
    BankAccount b;
    b.id = integer(r[0]);
    b.userId = integer(r[1]);
    b.fields.name = text(r[2]);
    b.fields.bankName = text(r[3]);
    b.fields.iban = optionalText(r[4]);
    b.fields.initialCents = integer(r[5]);
    b.balanceCents = integer(r[6]);
    return b;
}

// Then the rule's rank, its position as the user reads it: the stored positions may have gaps
// where a category deleted took its rules.
const char* kRuleColumns =
    "r.id, r.user_id, r.match_kind, r.pattern, r.amount_min_cents, r.amount_max_cents, "
    "r.category_id, c.name, ";
// The window runs after the WHERE clause, so the rank is right only in a query that returns every
// rule of one user. Stored positions 0, 3, 7 are shown as 0, 1, 2.
const char* kRuleRankInList = "ROW_NUMBER() OVER (ORDER BY r.position, r.id) - 1";
// For a query that returns a single rule, where ROW_NUMBER would give 0 whatever its place. It
// counts the user's rules that come earlier by position and then id, the same order as the list,
// so both ways give one rule the same rank.
const char* kRuleRankAlone =
    "(SELECT COUNT(*) FROM category_rules o WHERE o.user_id = r.user_id AND (o.position < "
    "r.position OR (o.position = r.position AND o.id < r.id)))";

// Expects the rule columns followed by one of the two rank expressions, which lands at index 8.
// The position handed out is therefore the rank and not the stored number.
CategoryRule readRule(const pqxx::row& row) {
    CategoryRule r;
    r.id = integer(row[0]);
    r.userId = integer(row[1]);
    // A match kind that this server does not recognise is read as Contains instead of failing the
    // list.
    r.fields.match = parseRuleMatch(text(row[2])).value_or(RuleMatch::Contains);
    r.fields.text = text(row[3]);
    r.fields.amountMinCents = optionalInteger(row[4]);
    r.fields.amountMaxCents = optionalInteger(row[5]);
    r.fields.categoryId = integer(row[6]);
    r.categoryName = text(row[7]);
    r.position = static_cast<int>(integer(row[8]));
    return r;
}

// The aliases are fixed: a query using these columns has to name budgets `b` and join categories
// as `c`. The category's name is read through the join and so follows the current row.
const char* kBudgetColumns =
    "b.id, b.user_id, b.category_id, b.amount_cents, b.rollover, b.start_month, b.end_month, "
    "c.name";

CategoryBudget readBudget(const pqxx::row& r) {
    CategoryBudget b;
    b.id = integer(r[0]);
    b.userId = integer(r[1]);
    b.fields.categoryId = integer(r[2]);
    b.fields.amountCents = integer(r[3]);
    b.fields.rollover = boolean(r[4]);
    // A start month that does not parse falls back to a default Month, while an end month that
    // does not parse is left unset, the same as a budget without an end.
    b.fields.startMonth = parseMonth(text(r[5])).value_or(Month{});
    if (auto end = optionalText(r[6])) b.fields.endMonth = parseMonth(*end);
    b.categoryName = text(r[7]);
    return b;
}

// An absent month is bound as NULL, which the table keeps for a budget that runs on.
std::optional<std::string> optionalMonth(const std::optional<Month>& m) {
    if (!m) return std::nullopt;
    return formatMonth(*m);
}

// The order is that of Category's own members, since readCategory fills it as an aggregate.
const char* kCategoryColumns = "id, user_id, name, starter";

Category readCategory(const pqxx::row& r) {
    return Category{integer(r[0]), integer(r[1]), text(r[2]), boolean(r[3])};
}

// Needs four columns, the password hash last. The data reader builds its User separately so that
// the hash is not even selected.
User readUser(const pqxx::row& r) {
    return User{integer(r[0]), text(r[1]), text(r[2]), text(r[3])};
}

// The element type is deduced from `read` without running it, so an empty result is fine and gives
// an empty vector. The values are converted here, before the transaction that produced the result
// ends.
template <class Read>
auto allRows(const pqxx::result& result, Read read) {
    std::vector<decltype(read(result[0]))> out;
    out.reserve(result.size());
    for (const auto& row : result) out.push_back(read(row));
    return out;
}

// Rows after the first are ignored, so a query has to identify its row by a key or a unique index.
// No row gives nullopt, which for the lookups by id and user covers both a missing row and one
// that belongs to somebody else.
template <class Read>
auto firstRow(const pqxx::result& result, Read read) -> std::optional<decltype(read(result[0]))> {
    if (result.empty()) return std::nullopt;
    return read(result[0]);
}

// ---- statement imports ----

const char* kAccountLineColumns =
    "id, transaction_date, CASE WHEN is_income THEN amount_cents ELSE -amount_cents END, title, "
    "external_id, recurring_id IS NOT NULL, is_transfer, EXISTS (SELECT 1 FROM import_links k "
    "WHERE k.transaction_id = transactions.id)";

// The amount arrives signed: an expense of 1250 cents reads as -1250. The last column comes from a
// subquery that names the table `transactions`, so the query using kAccountLineColumns must not
// give that table an alias.
AccountLine readAccountLine(const pqxx::row& r) {
    AccountLine l;
    l.id = integer(r[0]);
    l.date = parseDate(text(r[1])).value_or(Date{});
    l.signedCents = integer(r[2]);
    l.title = text(r[3]);
    l.externalId = optionalText(r[4]);
    l.generated = boolean(r[5]);
    l.isTransfer = boolean(r[6]);
    l.linked = boolean(r[7]);
    return l;
}

const char* kImportColumns =
    "id, user_id, bank_account_id, file_name, format, layout, created_at, added, linked, skipped";

// The columns follow kImportColumns by index. The layout alone may be NULL; the three counts
// default to 0 in the table and are set once the import's outcome is known.
ImportRecord readImport(const pqxx::row& r) {
    ImportRecord i;
    i.id = integer(r[0]);
    i.userId = integer(r[1]);
    i.fields.bankAccountId = integer(r[2]);
    i.fields.fileName = text(r[3]);
    i.fields.format = text(r[4]);
    i.fields.layout = optionalText(r[5]);
    i.fields.createdAt = integer(r[6]);
    i.added = integer(r[7]);
    i.linked = integer(r[8]);
    i.skipped = integer(r[9]);
    return i;
}

// Texts as one array literal ({"a","b\"c"}): a whole list bound as one parameter.
std::string textArray(const std::vector<std::string>& texts) {
    // An empty list comes out as {}, a valid empty array. Since each text is quoted, commas,
    // braces and the word NULL inside one are taken literally.
    std::string out = "{";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : texts[i]) {
            // Inside the quotes, the quote itself and the backslash are the two characters with a
            // meaning to the array parser. Unescaped, a quote in a bank's text would end the
            // element early and change the list.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// The statements share one parameter order, the row's id and then the user, which deleteOwned
// relies on. The user condition makes another user's row look absent. What hangs on the row is
// settled by the foreign keys: a transfer takes its lines along, while a bank account or category
// leaves its lines with an empty reference.
const char* ownedDelete(Owned what) {
    switch (what) {
        case Owned::Category:
            return "DELETE FROM categories WHERE id = $1 AND user_id = $2";
        case Owned::BankAccount:
            return "DELETE FROM bank_accounts WHERE id = $1 AND user_id = $2";
        case Owned::Transfer:
            return "DELETE FROM transfers WHERE id = $1 AND user_id = $2";
        case Owned::RecurringItem:
            return "DELETE FROM recurring_items WHERE id = $1 AND user_id = $2";
        case Owned::Line:
            return "DELETE FROM transactions WHERE id = $1 AND user_id = $2";
    }
    return "";
}

// The row is locked until the transaction ends: two servers checking one user's quota take turns.
const char* countQuery(Counted what) {
    // A column name cannot be a bound parameter, so each counter has its own statement. The
    // counters are kept by triggers on the counted tables, which makes the check one row read
    // however many lines the user has.
    switch (what) {
        case Counted::Lines:
            return "SELECT lines FROM row_counts WHERE user_id = $1 FOR UPDATE";
        case Counted::Categories:
            return "SELECT categories FROM row_counts WHERE user_id = $1 FOR UPDATE";
        case Counted::BankAccounts:
            return "SELECT bank_accounts FROM row_counts WHERE user_id = $1 FOR UPDATE";
        case Counted::RecurringItems:
            return "SELECT recurring_items FROM row_counts WHERE user_id = $1 FOR UPDATE";
    }
    return "";
}

// The row operations a write may use, all on one open transaction. Nothing here commits or rolls
// back: transact() does so from what the caller's work returns. The object keeps a reference, so
// it must not outlive the transaction.
class PgRows final : public WriteRows {
public:
    explicit PgRows(pqxx::work& w) : w_(w) {}

    // Locks as well as reads. Call it before the reads a decision rests on, so that another writer
    // of the same user has either committed already or waits until this transaction ends.
    std::int64_t count(Counted what, Id userId) override {
        const auto r = w_.exec_params(countQuery(what), userId);
        // A user id without a count row reads as 0, and in that case nothing is locked.
        return r.empty() ? 0 : integer(r[0][0]);
    }

    // Both ids are in the condition, so a category of another user comes back as nullopt, exactly
    // like one that does not exist.
    std::optional<Category> category(Id userId, Id categoryId) override {
        return firstRow(w_.exec_params(std::string("SELECT ") + kCategoryColumns +
                                           " FROM categories WHERE id = $1 AND user_id = $2",
                                       categoryId, userId),
                        readCategory);
    }

    // Same expression as the unique index categories_user_name, so at most one row can match and
    // the index serves the search. "Food" and "food" are one category.
    std::optional<Category> categoryNamed(Id userId, const std::string& name) override {
        return firstRow(
            w_.exec_params(std::string("SELECT ") + kCategoryColumns +
                               " FROM categories WHERE user_id = $1 AND lower(name) = lower($2)",
                           userId, name),
            readCategory);
    }

    // If another transaction inserts the same name between the caller's lookup and this insert,
    // the unique index raises a violation. transact() then runs the whole work again, and the new
    // lookup finds the category.
    Id insertCategory(Id userId, const std::string& name) override {
        return integer(w_.exec_params1(
            "INSERT INTO categories(user_id, name) VALUES ($1, $2) RETURNING id", userId, name)[0]);
    }

    // Takes the id as given, so the caller has to have found the category under the right user
    // first. Once the flag is off, the category counts as the user's own data in holdsData.
    void adoptCategory(Id categoryId) override {
        w_.exec_params("UPDATE categories SET starter = FALSE WHERE id = $1", categoryId);
    }

    bool hasBankAccount(Id userId, Id accountId) override {
        return !w_.exec_params("SELECT 1 FROM bank_accounts WHERE id = $1 AND user_id = $2",
                               accountId, userId)
                    .empty();
    }

    // The IBAN may be absent and is then stored as NULL. The balance is not stored at all: it is
    // computed from the initial amount and the lines on each read.
    Id insertBankAccount(Id userId, const BankAccountInput& in) override {
        return integer(w_.exec_params1(
            "INSERT INTO bank_accounts(user_id, name, bank_name, iban, initial_cents) "
            "VALUES ($1, $2, $3, $4, $5) RETURNING id",
            userId, in.name, in.bankName, in.iban, in.initialCents)[0]);
    }

    // False means that no such account belongs to the user. PostgreSQL counts a matched row even
    // when the new values equal the old ones, so saving without a change still returns true.
    bool updateBankAccount(Id userId, Id accountId, const BankAccountInput& in) override {
        return w_.exec_params(
                     "UPDATE bank_accounts SET name = $1, bank_name = $2, iban = $3, initial_cents "
                     "= $4 "
                     "WHERE id = $5 AND user_id = $6",
                     in.name, in.bankName, in.iban, in.initialCents, accountId, userId)
                   .affected_rows() == 1;
    }

    std::optional<Transaction> line(Id userId, Id lineId) override {
        return firstRow(w_.exec_params(std::string("SELECT ") + kTransactionColumns +
                                           " FROM transactions WHERE id = $1 AND user_id = $2",
                                       lineId, userId),
                        readTransaction);
    }

    // The unique index on (recurring_id, occurrence_date) refuses a second line for one
    // occurrence. Lines without a recurring item hold NULL there, and since NULLs do not collide
    // they are not limited by it. The index on (bank_account_id, external_id) works the same way
    // for lines without a bank id.
    Id insertLine(const LineRow& row) override {
        const auto& f = row.fields;
        return integer(w_.exec_params1(
            "INSERT INTO transactions(user_id, title, category_id, category_name, amount_cents, "
            "is_income, "
            "transaction_date, recurring_id, occurrence_date, bank_account_id, is_transfer, "
            "transfer_id, import_id, external_id) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14) RETURNING id",
            row.userId, f.title, f.categoryId, f.categoryName, f.amountCents, f.isIncome,
            formatDate(f.date), row.recurringId, optionalDate(row.occurrenceDate), f.bankAccountId,
            row.isTransfer, row.transferId, row.importId, row.externalId)[0]);
    }

    // The bank's own id of a line holds within one account, so it is kept while the account stays
    // the same and cleared when the line moves, say from account 3 to 5. The comparison sees the
    // old account although the same statement sets the new one, and it treats two NULL accounts as
    // equal.
    void updateLine(Id userId, Id lineId, const TransactionInput& f) override {
        w_.exec_params(
            "UPDATE transactions SET title = $1, category_id = $2, category_name = $3, "
            "amount_cents = $4, "
            "is_income = $5, transaction_date = $6, external_id = CASE WHEN bank_account_id IS NOT "
            "DISTINCT FROM $7 THEN external_id END, bank_account_id = $7 WHERE id = $8 AND user_id "
            "= $9",
            f.title, f.categoryId, f.categoryName, f.amountCents, f.isIncome, formatDate(f.date),
            f.bankAccountId, lineId, userId);
    }

    // Finds the line itself, not the record that the occurrence was booked. After the user deletes
    // the line this gives nullopt, while recurring_occurrences still holds the day.
    std::optional<Id> occurrenceLine(Id itemId, const Date& day) override {
        return firstRow(
            w_.exec_params(
                "SELECT id FROM transactions WHERE recurring_id = $1 AND occurrence_date = $2",
                itemId, formatDate(day)),
            [](const pqxx::row& r) { return integer(r[0]); });
    }

    // Writes the transfer's own row. Its two lines are rows of transactions that carry the
    // returned id, so this has to come before they are inserted.
    Id insertTransfer(Id userId, const TransferInput& in) override {
        return integer(w_.exec_params1(
            "INSERT INTO transfers(user_id, source_account_id, destination_account_id, "
            "amount_cents, transfer_date, description) VALUES ($1, $2, $3, $4, $5, $6) "
            "RETURNING id",
            userId, in.sourceAccountId, in.destinationAccountId, in.amountCents,
            formatDate(in.date), in.description)[0]);
    }

    // The accounts are not part of a change, and the lines keep their own copy of title, amount
    // and date: updateTransferLine has to follow for both sides in the same transaction or they
    // would disagree with the transfer.
    bool updateTransfer(Id userId, Id transferId, const TransferChange& change) override {
        return w_.exec_params(
                     "UPDATE transfers SET amount_cents = $1, transfer_date = $2, description = $3 "
                     "WHERE id = $4 AND user_id = $5",
                     change.amountCents, formatDate(change.date), change.description, transferId,
                     userId)
                   .affected_rows() == 1;
    }

    // The side is chosen by is_income: `incoming` true changes the line that receives the money,
    // false the line that pays it. A full change therefore takes two calls, each with its own
    // title.
    void updateTransferLine(Id userId, Id transferId, bool incoming, const std::string& title,
                            std::int64_t amountCents, const Date& date) override {
        w_.exec_params(
            "UPDATE transactions SET title = $1, amount_cents = $2, transaction_date = $3 "
            "WHERE transfer_id = $4 AND user_id = $5 AND is_income = $6",
            title, amountCents, formatDate(date), transferId, userId, incoming);
    }

    std::optional<RecurringItem> recurring(Id userId, Id itemId) override {
        // Locked to the commit: what a write reads of an item (its version, to check an edit
        // against) stays true until it writes, and the job passes the item by meanwhile.
        return firstRow(
            w_.exec_params(std::string("SELECT ") + kRecurringColumns +
                               " FROM recurring_items WHERE id = $1 AND user_id = $2 FOR UPDATE",
                           itemId, userId),
            readRecurring);
    }

    // The version is not given and starts at the column's default of 0.
    Id insertRecurring(Id userId, const RecurringInput& f) override {
        return integer(w_.exec_params1(
            "INSERT INTO recurring_items(user_id, title, category_id, category_name, amount_cents, "
            "is_income, "
            "frequency, day_of_month, first_run, next_run, end_date, bank_account_id, is_active) "
            "VALUES ($1, $2, $3, "
            "$4, $5, $6, $7, $8, $9, $10, $11, $12, $13) RETURNING id",
            userId, f.title, f.categoryId, f.categoryName, f.amountCents, f.isIncome, f.frequency,
            f.dayOfMonth, formatDate(f.firstRun), formatDate(f.nextRun), optionalDate(f.endDate),
            f.bankAccountId, f.isActive)[0]);
    }

    // The version grows with each edit, which makes the copies read before it stale: a job holding
    // the item at version 4 no longer matches once it stands at 5, and claimRecurring and
    // advanceRecurring then refuse that copy.
    void updateRecurring(Id userId, Id itemId, const RecurringInput& f) override {
        w_.exec_params(
            "UPDATE recurring_items SET title = $1, category_id = $2, category_name = $3, "
            "amount_cents = $4, "
            "is_income = $5, frequency = $6, day_of_month = $7, first_run = $8, next_run = $9, "
            "end_date = $10, "
            "bank_account_id = $11, is_active = $12, version = version + 1 WHERE id = $13 AND "
            "user_id = $14",
            f.title, f.categoryId, f.categoryName, f.amountCents, f.isIncome, f.frequency,
            f.dayOfMonth, formatDate(f.firstRun), formatDate(f.nextRun), optionalDate(f.endDate),
            f.bankAccountId, f.isActive, itemId, userId);
    }

    // Rechecks the caller's copy against the row as it is now: same version, still active, still
    // due on the same day. False covers both a row locked elsewhere and one that has changed, and
    // in either case the item is left alone. On true the lock lasts until the transaction ends.
    bool claimRecurring(const RecurringItem& item) override {
        // A row another server's job is booking right now is skipped, not waited for: that server
        // books it, and this one goes on with the next item.
        return !w_.exec_params(
                      "SELECT 1 FROM recurring_items WHERE id = $1 AND user_id = $2 AND version = "
                      "$3 AND "
                      "is_active AND next_run = $4 FOR UPDATE SKIP LOCKED",
                      item.id, item.userId, item.version, formatDate(item.fields.nextRun))
                    .empty();
    }

    // The conditions are checked by the update itself, so there is no moment between check and
    // write. A success raises the version, which means that the same copy of the item cannot
    // advance it a second time. False means nothing was changed.
    bool advanceRecurring(const RecurringItem& item, const Date& newNextRun) override {
        // Row-locked by the update: a second server doing the same waits, then finds the version moved.
        return w_.exec_params(
                     "UPDATE recurring_items SET next_run = $1, version = version + 1 WHERE id = "
                     "$2 AND "
                     "user_id = $3 AND version = $4 AND is_active AND next_run = $5",
                     formatDate(newNextRun), item.id, item.userId, item.version,
                     formatDate(item.fields.nextRun))
                   .affected_rows() == 1;
    }

    // True when the day is recorded for the first time, false when the primary key already had it.
    // The record does not refer to the line, so it outlives a line deleted by the user and keeps
    // the occurrence from being booked again.
    bool recordOccurrence(Id itemId, const Date& day) override {
        return w_.exec_params(
                     "INSERT INTO recurring_occurrences(recurring_id, occurrence_date) VALUES ($1, "
                     "$2) "
                     "ON CONFLICT DO NOTHING",
                     itemId, formatDate(day))
                   .affected_rows() == 1;
    }

    // The affected count covers the named table alone, not what the foreign keys removed with it,
    // so it is 1 for a transfer even though its two lines went too.
    bool deleteOwned(Owned what, Id userId, Id id) override {
        return w_.exec_params(ownedDelete(what), id, userId).affected_rows() == 1;
    }

    // ---- statement imports ----

    ImportCandidates importCandidates(Id userId, Id accountId, const ImportProbe& probe) override {
        ImportCandidates out;
        // A line can match twice, by its date and by the bank's id. The set keeps the first match
        // so that the caller does not weigh one line as two candidates.
        std::unordered_set<Id> seen;
        const auto add = [&](const pqxx::result& result) {
            for (const auto& r : result)
                if (seen.insert(integer(r[0])).second) out.lines.push_back(readAccountLine(r));
        };
        // Both ends of the range are included. The column is text, so the comparison relies on
        // dates being written in a form that sorts in date order.
        add(w_.exec_params(std::string("SELECT ") + kAccountLineColumns +
                               " FROM transactions WHERE bank_account_id = $1 AND user_id = $2 "
                               "AND transaction_date BETWEEN $3 AND $4",
                           accountId, userId, formatDate(probe.from), formatDate(probe.to)));
        // Lists as arrays: "= ANY" is looked up in a hash or through the index whatever plan is
        // chosen, where a set from a function could be read again for every row (as the plan
        // made on statistics from before an import of thousands of lines did).
        if (!probe.externalIds.empty())
            add(w_.exec_params(std::string("SELECT ") + kAccountLineColumns +
                                   " FROM transactions WHERE bank_account_id = $1 AND user_id = "
                                   "$2 AND external_id = ANY($3::TEXT[])",
                               accountId, userId, textArray(probe.externalIds)));
        // A key stays recorded after its line was deleted, which is how a deleted line is
        // recognised and not brought back. The table holds no user, so ownership is checked
        // through the bank account.
        if (!probe.keys.empty())
            for (const auto& r : w_.exec_params(
                     "SELECT key FROM imported_lines WHERE bank_account_id = $1 AND key = "
                     "ANY($3::TEXT[]) AND EXISTS (SELECT 1 FROM bank_accounts b WHERE b.id = $1 "
                     "AND b.user_id = $2)",
                     accountId, userId, textArray(probe.keys)))
                out.recordedKeys.push_back(text(r[0]));
        return out;
    }

    // The counts start at 0. The id is needed first, since the lines, links and keys of the import
    // refer to it; setImportCounts completes the row afterwards.
    Id insertImport(Id userId, const ImportInput& in) override {
        return integer(w_.exec_params1(
            "INSERT INTO imports(user_id, bank_account_id, file_name, format, layout, created_at) "
            "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
            userId, in.bankAccountId, in.fileName, in.format, in.layout, in.createdAt)[0]);
    }

    void setImportCounts(Id importId, std::int64_t added, std::int64_t linked,
                         std::int64_t skipped) override {
        w_.exec_params("UPDATE imports SET added = $1, linked = $2, skipped = $3 WHERE id = $4",
                       added, linked, skipped, importId);
    }

    // One statement for the whole import: its rows travel as one JSON parameter rather than in a
    // round trip each.
    void insertLines(const std::vector<LineRow>& rows) override {
        // Bounds the size of one JSON parameter: 12000 lines go out as 5000, 5000 and 2000. The
        // chunks share the caller's transaction, so a failure in the last one undoes the earlier
        // ones too.
        constexpr std::size_t kChunk = 5000;
        for (std::size_t start = 0; start < rows.size(); start += kChunk) {
            nlohmann::json chunk = nlohmann::json::array();
            for (std::size_t i = start; i < std::min(rows.size(), start + kChunk); ++i) {
                const auto& row = rows[i];
                const auto& f = row.fields;
                // The short keys have to match the names in the record definition below: a key
                // without its counterpart would read as NULL. Recurring, occurrence and transfer
                // fields are not sent, so a row that carries them needs insertLineRows or
                // insertLine.
                chunk.push_back(
                    {{"u", row.userId},
                     {"t", f.title},
                     {"c", f.categoryId ? nlohmann::json(*f.categoryId) : nullptr},
                     {"n", f.categoryName},
                     {"a", f.amountCents},
                     {"i", f.isIncome},
                     {"d", formatDate(f.date)},
                     {"b", f.bankAccountId ? nlohmann::json(*f.bankAccountId) : nullptr},
                     {"m", row.importId ? nlohmann::json(*row.importId) : nullptr},
                     {"x", row.externalId ? nlohmann::json(*row.externalId) : nullptr}});
            }
            // Text from a bank's file may hold bytes that are not valid UTF-8. By default dump()
            // throws on those; here they are replaced, so one odd label does not stop the import.
            // The line counter is moved by a statement trigger, once per chunk.
            w_.exec_params(
                "INSERT INTO transactions(user_id, title, category_id, category_name, "
                "amount_cents, is_income, transaction_date, bank_account_id, import_id, "
                "external_id) SELECT u, t, c, n, a, i, d, b, m, x FROM jsonb_to_recordset($1::"
                "jsonb) AS r(u BIGINT, t TEXT, c BIGINT, n TEXT, a BIGINT, i BOOLEAN, d TEXT, b "
                "BIGINT, m BIGINT, x TEXT)",
                chunk.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }

    void linkLine(Id userId, Id importId, const LineLink& link) override {
        // Saves the line's title and date as they stand before the update below overwrites them;
        // in the other order the undo would have nothing to restore. When the import already
        // linked this line, the conflict clause keeps the first saved values, which are the
        // original ones.
        w_.exec_params(
            "INSERT INTO import_links(import_id, transaction_id, title, transaction_date) SELECT "
            "$1, id, title, transaction_date FROM transactions WHERE id = $2 AND user_id = $3 ON "
            "CONFLICT DO NOTHING",
            importId, link.lineId, userId);
        // The line takes over the bank's wording, date and id, while its amount, category and
        // account stay as they were.
        w_.exec_params(
            "UPDATE transactions SET title = $1, transaction_date = $2, external_id = $3 WHERE id "
            "= $4 AND user_id = $5",
            link.title, formatDate(link.date), link.externalId, link.lineId, userId);
    }

    // A key already recorded for the account is left with the import that first brought it, so
    // undoing a later import does not forget it.
    void recordImported(Id accountId, Id importId, const std::vector<std::string>& keys) override {
        if (keys.empty()) return;
        w_.exec_params(
            "INSERT INTO imported_lines(bank_account_id, key, import_id) SELECT $1, k, $2 FROM "
            "unnest($3::TEXT[]) AS k ON CONFLICT DO NOTHING",
            accountId, importId, textArray(keys));
    }

    std::optional<ImportRecord> importRecord(Id userId, Id importId) override {
        return firstRow(w_.exec_params(std::string("SELECT ") + kImportColumns +
                                           " FROM imports WHERE id = $1 AND user_id = $2",
                                       importId, userId),
                        readImport);
    }

    // Returns the titles and dates from before the link, ready for restoreLinkedLine. There is no
    // user in the condition, so the import has to be looked up with importRecord first.
    std::vector<LinkedLine> linkedLines(Id importId) override {
        return allRows(
            w_.exec_params("SELECT transaction_id, title, transaction_date FROM import_links "
                           "WHERE import_id = $1 ORDER BY transaction_id",
                           importId),
            [](const pqxx::row& r) {
                return LinkedLine{integer(r[0]), text(r[1]),
                                  parseDate(text(r[2])).value_or(Date{})};
            });
    }

    // Puts back what linkLine replaced and clears the bank's id, so that the line is free to be
    // matched by a later import.
    void restoreLinkedLine(Id userId, const LinkedLine& line) override {
        w_.exec_params(
            "UPDATE transactions SET title = $1, transaction_date = $2, external_id = NULL WHERE "
            "id = $3 AND user_id = $4",
            line.title, formatDate(line.date), line.lineId, userId);
    }

    // Has to run before deleteImport: the foreign key clears import_id when the import goes, and
    // the lines could then no longer be found by it. Lines that were merely linked do not carry
    // the import's id and are not touched.
    std::int64_t deleteImportLines(Id userId, Id importId) override {
        return static_cast<std::int64_t>(
            w_.exec_params("DELETE FROM transactions WHERE import_id = $1 AND user_id = $2",
                           importId, userId)
                .affected_rows());
    }

    // The import's links and recorded keys go with it by cascade. So linkedLines has to be read
    // before this, and afterwards the same statement can be imported again as if new.
    bool deleteImport(Id userId, Id importId) override {
        return w_.exec_params("DELETE FROM imports WHERE id = $1 AND user_id = $2", importId,
                              userId)
                   .affected_rows() == 1;
    }

    // One mapping per account: the primary key turns a second save into a replacement. The JSON is
    // stored as plain text and not examined here.
    void saveImportMapping(Id accountId, const std::string& mappingJson) override {
        w_.exec_params(
            "INSERT INTO import_mappings(bank_account_id, mapping) VALUES ($1, $2) ON CONFLICT "
            "(bank_account_id) DO UPDATE SET mapping = excluded.mapping",
            accountId, mappingJson);
    }

    // Choosing another account for a number already known replaces the earlier choice, since the
    // key is the user and the number.
    void saveStatementAccount(Id userId, const std::string& accountNumber, Id accountId) override {
        w_.exec_params(
            "INSERT INTO statement_accounts(user_id, account_number, bank_account_id) VALUES ($1, "
            "$2, $3) ON CONFLICT (user_id, account_number) DO UPDATE SET bank_account_id = "
            "excluded.bank_account_id",
            userId, accountNumber, accountId);
    }

    // ---- category rules ----

    // The user's count row is locked until the transaction ends: two servers adding rules for
    // one user take turns, and the quota holds between them.
    std::int64_t countRules(Id userId) override {
        // The lock and the count are two statements on purpose. At the default isolation level
        // each statement sees what was committed before it began, so a count made after waiting
        // for the lock includes the rules the other transaction just added. The count row has no
        // column for rules, hence the count over the table.
        w_.exec_params("SELECT 1 FROM row_counts WHERE user_id = $1 FOR UPDATE", userId);
        return integer(
            w_.exec_params1("SELECT COUNT(*) FROM category_rules WHERE user_id = $1", userId)[0]);
    }

    // Ties are broken by id, as in the rank expressions, so renumbering keeps the order the user
    // was shown. The positions are the stored ones and may have gaps.
    std::vector<std::pair<Id, int>> rulePositions(Id userId) override {
        return allRows(w_.exec_params("SELECT id, position FROM category_rules WHERE user_id = $1 "
                                      "ORDER BY position, id",
                                      userId),
                       [](const pqxx::row& r) {
                           return std::pair<Id, int>(integer(r[0]),
                                                     static_cast<int>(integer(r[1])));
                       });
    }

    Id insertRule(Id userId, const CategoryRuleInput& in, int position) override {
        return integer(w_.exec_params1(
            "INSERT INTO category_rules(user_id, match_kind, pattern, amount_min_cents, "
            "amount_max_cents, category_id, position) VALUES ($1, $2, $3, $4, $5, $6, $7) "
            "RETURNING id",
            userId, std::string(ruleMatchName(in.match)), in.text, in.amountMinCents,
            in.amountMaxCents, in.categoryId, position)[0]);
    }

    // Leaves the position alone: a move is written through setRulePosition. False means that the
    // user has no such rule.
    bool updateRule(Id userId, Id ruleId, const CategoryRuleInput& in) override {
        return w_.exec_params(
                     "UPDATE category_rules SET match_kind = $1, pattern = $2, amount_min_cents = "
                     "$3, amount_max_cents = $4, category_id = $5 WHERE id = $6 AND user_id = $7",
                     std::string(ruleMatchName(in.match)), in.text, in.amountMinCents,
                     in.amountMaxCents, in.categoryId, ruleId, userId)
                   .affected_rows() == 1;
    }

    void setRulePosition(Id userId, Id ruleId, int position) override {
        w_.exec_params("UPDATE category_rules SET position = $1 WHERE id = $2 AND user_id = $3",
                       position, ruleId, userId);
    }

    // The positions of the remaining rules are not closed up here, which is left to the caller's
    // renumbering.
    bool deleteRule(Id userId, Id ruleId) override {
        return w_.exec_params("DELETE FROM category_rules WHERE id = $1 AND user_id = $2", ruleId,
                              userId)
                   .affected_rows() == 1;
    }

    // ---- budgets ----

    // The user's count row is locked until the transaction ends: two servers writing one user's
    // budgets take turns, so each reads the category's budgets as the other left them, and the
    // quota holds between them.
    std::int64_t countBudgets(Id userId) override {
        // As with the rules, lock first and count in a second statement, so that the count takes
        // in what the previous holder of the lock committed.
        w_.exec_params("SELECT 1 FROM row_counts WHERE user_id = $1 FOR UPDATE", userId);
        return integer(
            w_.exec_params1("SELECT COUNT(*) FROM budgets WHERE user_id = $1", userId)[0]);
    }

    std::optional<CategoryBudget> budget(Id userId, Id budgetId) override {
        return firstRow(w_.exec_params(std::string("SELECT ") + kBudgetColumns +
                                           " FROM budgets b JOIN categories c ON c.id = "
                                           "b.category_id WHERE b.id = $1 AND b.user_id = $2",
                                       budgetId, userId),
                        readBudget);
    }

    // In order of start month, which lets a caller see from neighbouring budgets whether two would
    // share a month. Reading this after countBudgets keeps the list true until the commit.
    std::vector<CategoryBudget> categoryBudgets(Id userId, Id categoryId) override {
        return allRows(w_.exec_params(std::string("SELECT ") + kBudgetColumns +
                                          " FROM budgets b JOIN categories c ON c.id = "
                                          "b.category_id WHERE b.user_id = $1 AND "
                                          "b.category_id = $2 ORDER BY b.start_month",
                                      userId, categoryId),
                       readBudget);
    }

    // The table itself refuses an amount of zero or less and an end month before the start. Those
    // errors are not conflicts, so transact() does not rerun them and they reach the caller.
    Id insertBudget(Id userId, const BudgetInput& in) override {
        return integer(w_.exec_params1(
            "INSERT INTO budgets(user_id, category_id, amount_cents, rollover, start_month, "
            "end_month) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
            userId, in.categoryId, in.amountCents, in.rollover, formatMonth(in.startMonth),
            optionalMonth(in.endMonth))[0]);
    }

    // Moving a budget onto a start month its category already uses violates the unique index. A
    // rerun meets the same row again, so the error surfaces after the retries; checking the
    // category's budgets beforehand avoids that.
    bool updateBudget(Id userId, Id budgetId, const BudgetInput& in) override {
        return w_.exec_params(
                     "UPDATE budgets SET category_id = $1, amount_cents = $2, rollover = $3, "
                     "start_month = $4, end_month = $5 WHERE id = $6 AND user_id = $7",
                     in.categoryId, in.amountCents, in.rollover, formatMonth(in.startMonth),
                     optionalMonth(in.endMonth), budgetId, userId)
                   .affected_rows() == 1;
    }

    bool deleteBudget(Id userId, Id budgetId) override {
        return w_.exec_params("DELETE FROM budgets WHERE id = $1 AND user_id = $2", budgetId,
                              userId)
                   .affected_rows() == 1;
    }

    // ---- a whole account written back ----

    // The user's count row is locked until the transaction ends, as by the writes that create the
    // user's rows: two imports into one empty account take turns, and the later one reads what the
    // earlier (or a write in between) committed.
    bool holdsData(Id userId) override {
        w_.exec_params("SELECT 1 FROM row_counts WHERE user_id = $1 FOR UPDATE", userId);
        // Starter categories do not count, so an account that holds nothing but the ones given at
        // sign-up is still empty. A starter category that was adopted has lost the flag and counts
        // as data.
        return boolean(w_.exec_params1(
            "SELECT EXISTS (SELECT 1 FROM transactions WHERE user_id = $1) OR EXISTS (SELECT 1 "
            "FROM bank_accounts WHERE user_id = $1) OR EXISTS (SELECT 1 FROM transfers WHERE "
            "user_id = $1) OR EXISTS (SELECT 1 FROM recurring_items WHERE user_id = $1) OR EXISTS "
            "(SELECT 1 FROM budgets WHERE user_id = $1) OR EXISTS (SELECT 1 FROM category_rules "
            "WHERE user_id = $1) OR EXISTS (SELECT 1 FROM imports WHERE user_id = $1) OR EXISTS "
            "(SELECT 1 FROM statement_accounts WHERE user_id = $1) OR EXISTS (SELECT 1 FROM "
            "categories WHERE user_id = $1 AND NOT starter)",
            userId)[0]);
    }

    // Runs inside the write's transaction, so it also sees categories inserted or deleted earlier
    // in the same work.
    std::vector<Category> categories(Id userId) override {
        return allRows(w_.exec_params(std::string("SELECT ") + kCategoryColumns +
                                          " FROM categories WHERE user_id = $1 ORDER BY id",
                                      userId),
                       readCategory);
    }

    // Unlike insertCategory, takes the starter flag as given, so that a written back account keeps
    // the difference between starter categories and the user's own.
    Id insertCategoryRow(Id userId, const std::string& name, bool starter) override {
        return integer(w_.exec_params1(
            "INSERT INTO categories(user_id, name, starter) VALUES ($1, $2, $3) RETURNING id",
            userId, name, starter)[0]);
    }

    // Either account may be NULL, as it is for a transfer whose account was deleted. Ids here must
    // already be those of this database, and the transfer gets a new one, which is returned for
    // its lines.
    Id insertTransferRow(Id userId, const TransferRow& row) override {
        return integer(w_.exec_params1(
            "INSERT INTO transfers(user_id, source_account_id, destination_account_id, "
            "amount_cents, transfer_date, description) VALUES ($1, $2, $3, $4, $5, $6) "
            "RETURNING id",
            userId, row.sourceAccountId, row.destinationAccountId, row.amountCents,
            formatDate(row.date), row.description)[0]);
    }

    // Writes the counts together with the row, because they are known from the record; a running
    // import uses insertImport and sets them later.
    Id insertImportRow(Id userId, const ImportRecord& r) override {
        return integer(w_.exec_params1(
            "INSERT INTO imports(user_id, bank_account_id, file_name, format, layout, created_at, "
            "added, linked, skipped) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
            userId, r.fields.bankAccountId, r.fields.fileName, r.fields.format, r.fields.layout,
            r.fields.createdAt, r.added, r.linked, r.skipped)[0]);
    }

    // The ids are taken from the column's sequence first, so that each row's id is known without
    // reading the rows back; then the rows travel as JSON, a chunk per statement.
    std::vector<Id> insertLineRows(const std::vector<LineRow>& rows) override {
        std::vector<Id> ids;
        if (rows.empty()) return ids;
        ids.reserve(rows.size());
        // Numbers drawn from the sequence are not handed to another session, so they can be used
        // in later statements without a lock. If the transaction fails they are lost, which leaves
        // a gap in the ids and nothing else.
        for (const auto& r :
             w_.exec_params("SELECT nextval(pg_get_serial_sequence('transactions', 'id')) FROM "
                            "generate_series(1, $1)",
                            static_cast<std::int64_t>(rows.size())))
            ids.push_back(integer(r[0]));
        // The first row gets the smallest id and so on. Lists break ties between lines of one day
        // by id, so lines given in their old order keep that order within a day.
        std::sort(ids.begin(), ids.end());
        const auto optional = [](const std::optional<Id>& id) {
            return id ? nlohmann::json(*id) : nlohmann::json(nullptr);
        };
        constexpr std::size_t kChunk = 5000;
        // The chunk size bounds the JSON, while `i` runs over the whole list, so ids[i] stays
        // paired with rows[i] across chunks: row 5000 is the first of the second chunk and takes
        // ids[5000].
        for (std::size_t start = 0; start < rows.size(); start += kChunk) {
            nlohmann::json chunk = nlohmann::json::array();
            for (std::size_t i = start; i < std::min(rows.size(), start + kChunk); ++i) {
                const auto& row = rows[i];
                const auto& f = row.fields;
                // Carries the recurring, occurrence and transfer fields that insertLines leaves
                // out. The keys have to match the record definition in the statement below; an
                // absent value is sent as JSON null and stored as NULL.
                chunk.push_back(
                    {{"id", ids[i]},
                     {"u", row.userId},
                     {"t", f.title},
                     {"c", optional(f.categoryId)},
                     {"n", f.categoryName},
                     {"a", f.amountCents},
                     {"i", f.isIncome},
                     {"d", formatDate(f.date)},
                     {"r", optional(row.recurringId)},
                     {"o", row.occurrenceDate ? nlohmann::json(formatDate(*row.occurrenceDate))
                                              : nlohmann::json(nullptr)},
                     {"b", optional(f.bankAccountId)},
                     {"s", row.isTransfer},
                     {"v", optional(row.transferId)},
                     {"m", optional(row.importId)},
                     {"x", row.externalId ? nlohmann::json(*row.externalId) : nullptr}});
            }
            // The id column is GENERATED ALWAYS, so PostgreSQL rejects an explicit id unless the
            // statement says OVERRIDING SYSTEM VALUE.
            w_.exec_params(
                "INSERT INTO transactions(id, user_id, title, category_id, category_name, "
                "amount_cents, is_income, transaction_date, recurring_id, occurrence_date, "
                "bank_account_id, is_transfer, transfer_id, import_id, external_id) OVERRIDING "
                "SYSTEM VALUE SELECT id, u, t, c, n, a, i, d, r, o, b, s, v, m, x FROM "
                "jsonb_to_recordset($1::jsonb) AS j(id BIGINT, u BIGINT, t TEXT, c BIGINT, n "
                "TEXT, a BIGINT, i BOOLEAN, d TEXT, r BIGINT, o TEXT, b BIGINT, s BOOLEAN, v "
                "BIGINT, m BIGINT, x TEXT)",
                chunk.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        // In the order of `rows`: the id at index i belongs to rows[i], which lets the caller
        // translate references to the lines.
        return ids;
    }

    // Takes the saved title and date from the caller. linkLine would copy the line's present ones,
    // which for a restored line are already the bank's.
    void insertImportLink(Id importId, const LinkedLine& line) override {
        w_.exec_params(
            "INSERT INTO import_links(import_id, transaction_id, title, transaction_date) VALUES "
            "($1, $2, $3, $4) ON CONFLICT DO NOTHING",
            importId, line.lineId, line.title, formatDate(line.date));
    }

private:
    pqxx::work& w_;
};

// Declared ahead because the constructor of PgStorage calls it, while the definition stands
// further down.
void migrate(pqxx::connection& c);

// Runs `body` in a transaction of its own, again from the start after a conflict that a rerun
// resolves; committed when `body` returns true.
template <class Body>
void transact(pqxx::connection& c, Body&& body) {
    // The first run plus at most five reruns. Since `body` can run more than once, it must set its
    // results anew each time and have no effect outside the transaction.
    for (int attempt = 0;; ++attempt) {
        try {
            // Lives inside the try block, so it is rolled back and gone before a handler runs,
            // leaving the connection free for the next attempt. When `body` returns false the same
            // destructor drops its writes and the function returns normally.
            pqxx::work w(c);
            if (body(w)) w.commit();
            return;
        } catch (const pqxx::unique_violation&) {
            // A violation that is no race, such as a value that is simply taken, comes back on
            // each run and is passed on once the retries are used up.
            if (attempt >= kConflictRetries) throw;
        } catch (const pqxx::deadlock_detected&) {
            if (attempt >= kConflictRetries) throw;
        } catch (const pqxx::serialization_failure&) {
            if (attempt >= kConflictRetries) throw;
        }
        // Waits with no transaction open, so the pause holds no locks that the other side may
        // need.
        conflictPause(attempt);
    }
}

// Errors that say the database went away rather than that the request was wrong: connection
// exceptions (class 08) and operator intervention (57: shutting down, starting up, terminated).
bool databaseGone(const pqxx::sql_error& e) {
    // For example 08006 (connection failure) and 57P01 (shutdown by an administrator) match, while
    // 23505 (unique violation) does not and stays an ordinary error.
    const std::string state = e.sqlstate();
    return state.starts_with("08") || state.starts_with("57");
}

}  // namespace

// A pooled connection with the one fact withConnection needs about it: whether it came from the
// idle list, where it may have died unnoticed.
struct PgStorage::Connection {
    explicit Connection(const std::string& uri) : c(uri) {}
    pqxx::connection c;
    bool reused = false;  // served a request before and sat idle since
};

// One read-only transaction at REPEATABLE READ on a pooled connection: every read sees the
// snapshot its first one took. The connection goes back to the pool when the reader ends.
class PgStorage::DataReader final : public UserDataReader {
    // A query read a page at a time through a cursor of the reader's transaction.
    class Cursor {
    public:
        // The name goes into the SQL text unquoted, so it has to be a plain identifier, and a
        // different one for each cursor of the transaction.
        explicit Cursor(std::string name) : name_(std::move(name)) {}

        template <class Read>
        auto page(pqxx::dbtransaction& tx, const std::string& sql, std::size_t limit, Read read) {
            std::vector<decltype(read(std::declval<const pqxx::row&>()))> out;
            // The cursor was closed after its last page, and fetching from it again would be an
            // error that spoils the transaction. Further calls return an empty page without asking
            // the database.
            if (done_) return out;
            if (!declared_) {
                // Declared at the first page, so a list nobody reads costs no query. The cursor
                // lasts as long as the transaction and moves forward only, which lets the database
                // produce rows as they are fetched.
                tx.exec("DECLARE " + name_ + " NO SCROLL CURSOR FOR " + sql);
                declared_ = true;
            }
            const auto result =
                tx.exec("FETCH FORWARD " + std::to_string(limit) + " FROM " + name_);
            out.reserve(result.size());
            for (const auto& row : result) out.push_back(read(row));
            // A page shorter than asked for is the last. With a limit of 100, 250 rows come as
            // 100, 100 and 50; 200 rows need a third, empty fetch to find the end. An empty page
            // therefore means that the list is finished.
            if (result.size() < limit) {
                done_ = true;
                tx.exec("CLOSE " + name_);
            }
            return out;
        }

    private:
        std::string name_;
        bool declared_ = false;
        bool done_ = false;
    };

    using Snapshot = pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>;

    // A lost database reads as unavailable, as on every other request; the connection is not
    // handed out again after a failure.
    template <class F>
    auto guarded(F&& f) {
        // Wraps each access to the database after the slot is taken. Whatever goes wrong sets
        // failed_, which end() reads to choose between returning the connection and closing it.
        try {
            return f();
        } catch (const pqxx::broken_connection& e) {
            failed_ = true;
            throw StorageUnavailable(e.what());
        } catch (const pqxx::sql_error& e) {
            failed_ = true;
            if (databaseGone(e)) throw StorageUnavailable(e.what());
            throw;
        } catch (...) {
            // Covers failures outside the database too, such as a value that does not convert: the
            // transaction may have stopped half way through, so its connection is retired as well.
            failed_ = true;
            throw;
        }
    }
    // For the lists short enough to hold at once. The query gets the user's id as $1, so it must
    // contain that parameter and no other.
    template <class Read>
    auto all(const std::string& sql, Read read) {
        return guarded([&] { return allRows(tx_->exec_params(sql, user_), read); });
    }
    // For the long lists, one page per call. The query carries the user's id in its text, and each
    // cursor must be given the same query throughout, as the text is looked at on the first call
    // alone.
    template <class Read>
    auto page(Cursor& cursor, const std::string& sql, std::size_t limit, Read read) {
        return guarded([&] { return cursor.page(*tx_, sql, limit, read); });
    }

public:
    // Members are built in the order of their declaration, so the slot is taken before the body
    // asks for a connection. If no slot is free, the exception leaves before anything was
    // borrowed.
    DataReader(PgStorage& storage, Id userId)
        : storage_(storage),
          slot_(storage),
          user_(userId),
          where_(" = " + std::to_string(userId)),
          lines_("export_lines"),
          transfers_("export_transfers"),
          occurrences_("export_occurrences"),
          keys_("export_keys"),
          links_("export_links") {
        try {
            guarded([&] {
                connection_ = storage_.acquire();
                tx_ = std::make_unique<Snapshot>(connection_->c);
                // At this isolation level the snapshot is taken by the first query. Asking
                // something trivial here fixes it when the reader is made, and shows a dead
                // connection before the caller has started to send data.
                tx_->exec("SELECT 1");
                return 0;
            });
        } catch (...) {
            end();  // no destructor runs for a reader that was not made
            throw;
        }
    }
    ~DataReader() override { end(); }

    // The password hash is neither selected nor returned: the field is left empty. nullopt means
    // that the user did not exist in the snapshot.
    std::optional<User> user() override {
        return guarded([&] {
            return firstRow(
                tx_->exec_params("SELECT id, email, first_name FROM users WHERE id = $1", user_),
                [](const pqxx::row& r) {
                    return User{integer(r[0]), text(r[1]), text(r[2]), {}};
                });
        });
    }
    std::vector<Category> categories() override {
        return all(std::string("SELECT ") + kCategoryColumns +
                       " FROM categories WHERE user_id = $1 ORDER BY id",
                   readCategory);
    }
    // The literal 0 fills the place of the balance that readBank expects at index 6. The balance
    // returned here is therefore not meaningful, and the initial amount is what counts.
    std::vector<BankAccount> bankAccounts() override {
        return all(
            "SELECT b.id, b.user_id, b.name, b.bank_name, b.iban, b.initial_cents, 0 FROM "
            "bank_accounts b WHERE b.user_id = $1 ORDER BY b.id",
            readBank);
    }
    // The mappings hold no user id, so the user is reached through the bank account.
    std::vector<ImportMappingRow> importMappings() override {
        return all(
            "SELECT m.bank_account_id, m.mapping FROM import_mappings m JOIN bank_accounts b ON "
            "b.id = m.bank_account_id WHERE b.user_id = $1 ORDER BY m.bank_account_id",
            [](const pqxx::row& r) {
                return ImportMappingRow{integer(r[0]), text(r[1])};
            });
    }
    // Texts ordered byte by byte, as on SQLite, whatever the database's collation.
    std::vector<StatementAccountRow> statementAccounts() override {
        return all(
            "SELECT account_number, bank_account_id FROM statement_accounts WHERE user_id = $1 "
            "ORDER BY account_number COLLATE \"C\"",
            [](const pqxx::row& r) {
                return StatementAccountRow{text(r[0]), integer(r[1])};
            });
    }
    std::vector<RecurringItem> recurring() override {
        return all(std::string("SELECT ") + kRecurringColumns +
                       " FROM recurring_items WHERE user_id = $1 ORDER BY id",
                   readRecurring);
    }
    std::vector<CategoryBudget> budgets() override {
        return all(std::string("SELECT ") + kBudgetColumns +
                       " FROM budgets b JOIN categories c ON c.id = b.category_id WHERE "
                       "b.user_id = $1 ORDER BY b.id",
                   readBudget);
    }
    // Gives the rank and not the stored position, so the rules come out numbered 0, 1, 2 without
    // gaps.
    std::vector<CategoryRule> rules() override {
        return all(std::string("SELECT ") + kRuleColumns + kRuleRankInList +
                       " FROM category_rules r JOIN categories c ON c.id = r.category_id "
                       "WHERE r.user_id = $1 ORDER BY r.position, r.id",
                   readRule);
    }
    std::vector<ImportRecord> imports() override {
        return all(std::string("SELECT ") + kImportColumns +
                       " FROM imports WHERE user_id = $1 ORDER BY id",
                   readImport);
    }

    // Oldest first, with the id deciding within a day. The order must be total: pages are
    // consecutive stretches of it.
    std::vector<StoredLine> lines(std::size_t limit) override {
        return page(lines_,
                    std::string("SELECT ") + kTransactionColumns +
                        ", occurrence_date FROM transactions WHERE user_id" + where_ +
                        " ORDER BY transaction_date, id",
                    limit, [](const pqxx::row& r) {
                        // readTransaction looks at the first 14 columns and ignores the extra one,
                        // so the occurrence date is read separately.
                        const Transaction t = readTransaction(r);
                        std::optional<Date> occurrence;
                        if (auto day = optionalText(r[14])) occurrence = parseDate(*day);
                        return StoredLine{
                            t.id, LineRow{t.userId, t.fields, t.recurringId, occurrence,
                                          t.isTransfer, t.transferId, t.importId, t.externalId}};
                    });
    }
    // The source or destination is nullopt when that account was deleted since, as the foreign key
    // cleared it.
    std::vector<TransferRow> transfers(std::size_t limit) override {
        return page(transfers_,
                    "SELECT id, source_account_id, destination_account_id, amount_cents, "
                    "transfer_date, description FROM transfers WHERE user_id" +
                        where_ + " ORDER BY id",
                    limit, [](const pqxx::row& r) {
                        return TransferRow{integer(r[0]),
                                           optionalInteger(r[1]),
                                           optionalInteger(r[2]),
                                           integer(r[3]),
                                           parseDate(text(r[4])).value_or(Date{}),
                                           optionalText(r[5])};
                    });
    }
    // The records hold no user id and are reached through their recurring item. They include days
    // whose line has been deleted.
    std::vector<OccurrenceRow> occurrences(std::size_t limit) override {
        return page(occurrences_,
                    "SELECT o.recurring_id, o.occurrence_date FROM recurring_occurrences o JOIN "
                    "recurring_items r ON r.id = o.recurring_id WHERE r.user_id" +
                        where_ + " ORDER BY o.recurring_id, o.occurrence_date",
                    limit, [](const pqxx::row& r) {
                        return OccurrenceRow{integer(r[0]), parseDate(text(r[1])).value_or(Date{})};
                    });
    }
    // The keys are ordered by bytes, like the statement accounts, so the order does not change
    // with the database's language settings.
    std::vector<ImportedKeyRow> importedKeys(std::size_t limit) override {
        return page(keys_,
                    "SELECT k.import_id, k.key FROM imported_lines k JOIN imports i ON i.id = "
                    "k.import_id WHERE i.user_id" +
                        where_ + " ORDER BY k.import_id, k.key COLLATE \"C\"",
                    limit, [](const pqxx::row& r) {
                        return ImportedKeyRow{integer(r[0]), text(r[1])};
                    });
    }
    // Within an import the links follow the date and id of their lines, the order in which lines()
    // gives those lines. The join to transactions serves that order.
    std::vector<ImportLinkRow> importLinks(std::size_t limit) override {
        return page(links_,
                    "SELECT k.import_id, k.transaction_id, k.title, k.transaction_date FROM "
                    "import_links k JOIN imports i ON i.id = k.import_id JOIN transactions t ON "
                    "t.id = k.transaction_id WHERE i.user_id" +
                        where_ + " ORDER BY k.import_id, t.transaction_date, t.id",
                    limit, [](const pqxx::row& r) {
                        return ImportLinkRow{integer(r[0]),
                                             LinkedLine{integer(r[1]), text(r[2]),
                                                        parseDate(text(r[3])).value_or(Date{})}};
                    });
    }

private:
    // Called by the destructor, and by the constructor when it fails. Without a connection there
    // is nothing to give back, which covers a failed acquire() and a second call.
    void end() {
        if (!connection_) return;
        try {
            // Ends the transaction by rollback: nothing was written, and the cursors still open
            // close with it. If even that fails, the connection is not reused.
            if (tx_ && !failed_) tx_->abort();
        } catch (...) {
            failed_ = true;
        }
        // The transaction refers to the connection, so it has to be gone before the connection is
        // closed or handed to another request.
        tx_.reset();
        if (failed_)
            storage_.discard(std::move(connection_));
        else
            storage_.release(std::move(connection_));
    }

    // A reader holds its connection as long as its client takes to read the document: readers
    // together get half the pool at most, so that slow clients never leave the other requests
    // waiting for a connection.
    class Slot {
    public:
        // Refuses at once instead of waiting. A pool of 10 admits 5 readers and a pool of 3 admits
        // 1; a pool of 1 also admits 1, the minimum, and that reader then holds the only
        // connection.
        explicit Slot(PgStorage& storage) : storage_(storage) {
            std::lock_guard lock(storage_.mutex_);
            if (storage_.readers_ >= std::max<std::size_t>(1, storage_.poolSize_ / 2))
                throw ApiError(503,
                               "Le serveur est très sollicité. Veuillez réessayer dans quelques "
                               "instants.");
            // Counted after the check, because a constructor that throws has no destructor run: a
            // count raised earlier would not come down again.
            ++storage_.readers_;
        }
        ~Slot() {
            std::lock_guard lock(storage_.mutex_);
            --storage_.readers_;
        }
        // A copy would lower the count twice for one place taken.
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        PgStorage& storage_;
    };

    PgStorage& storage_;
    Slot slot_;  // taken before the connection, given back after it
    Id user_;
    std::string where_;  // the user's id inlined: a cursor's query takes no parameters
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Snapshot> tx_;
    bool failed_ = false;
    Cursor lines_, transfers_, occurrences_, keys_, links_;
};

// Runs `body` on a pooled connection, gives the connection back and returns the result. Failures
// are sorted: a lost database becomes StorageUnavailable, other errors pass through unchanged. As
// `body` may run a second time on a new connection, it has to be repeatable from the start.
template <class Body>
auto PgStorage::withConnection(Body&& body) {
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Connection> lease;
        // Kept apart from the lease, since the handlers move the lease away before they ask
        // whether it was reused.
        bool reused = false;
        try {
            lease = acquire();
            reused = lease->reused;
            // A body without a result needs its own branch, as a variable cannot hold void.
            if constexpr (std::is_void_v<decltype(body(lease->c))>) {
                body(lease->c);
                release(std::move(lease));
                return;
            } else {
                auto result = body(lease->c);
                release(std::move(lease));
                return result;
            }
        } catch (const pqxx::in_doubt_error& e) {
            // The commit was sent and no answer came back: it may or may not have been kept.
            discard(std::move(lease));
            // Not run again, not even for a connection that had been idle: if the commit was kept
            // after all, a second run would apply the same write twice.
            throw StorageUnavailable(e.what());
        } catch (const pqxx::broken_connection& e) {
            discard(std::move(lease));
            // A connection that sat idle may have been closed by the database (a restart, an idle
            // timeout) unknown to this process, and then so were the other idle ones. Nothing was
            // done on it: run again on a new connection.
            if (reused && attempt == 0) {
                dropIdle();
                // One rerun at most, as attempt is then 1. If the next connection fails too, the
                // database is taken to be really away.
                continue;
            }
            throw StorageUnavailable(e.what());
        } catch (const pqxx::sql_error& e) {
            // An error about the statement itself, such as a violated constraint or a conflict
            // that outlasted the retries, leaves the connection usable: its transaction was ended
            // while the exception travelled up. So it returns to the pool and the caller gets the
            // error.
            if (!databaseGone(e)) {
                release(std::move(lease));
                throw;
            }
            discard(std::move(lease));
            // A restart can also show up as an SQL error on a connection that sat idle, so it is
            // treated like a broken one: the idle list is dropped and the work runs once more.
            if (reused && attempt == 0) {
                dropIdle();
                continue;
            }
            throw StorageUnavailable(e.what());
        } catch (...) {
            // Reached by exceptions that do not come from the database, such as one thrown by the
            // work itself. The lease is empty when acquire() failed, and there is then nothing to
            // return.
            if (lease) release(std::move(lease));
            throw;
        }
    }
}

// Versions are numbered from 1 in the order of the array, so the array's length is the version
// this server brings a database to.
int PgStorage::schemaVersion() { return static_cast<int>(kMigrations.size()); }

// A size of 0 is raised to 1: with no connection allowed, acquire() would wait for ever.
PgStorage::PgStorage(std::string uri, std::size_t poolSize)
    : uri_(std::move(uri)), poolSize_(poolSize == 0 ? 1 : poolSize) {
    // The schema is brought up to date before the object exists, so no request runs against an
    // older one. If the migration fails, so does the construction.
    withConnection([](pqxx::connection& c) { migrate(c); });
}

// Defined here, where Connection is a complete type, which destroying the idle connections
// requires.
PgStorage::~PgStorage() = default;

std::unique_ptr<PgStorage::Connection> PgStorage::acquire() {
    std::unique_lock lock(mutex_);
    // Bounded: past poolSize_ connections a caller waits for one to come back.
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < poolSize_; });
    if (!idle_.empty()) {
        // The most recently returned connection is used first, so under light load the same few
        // stay busy and the others rest.
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
    }
    // The place is reserved before connecting. Opening can take long and happens outside the lock,
    // so without the reservation other callers could pass the limit meanwhile.
    ++open_;
    lock.unlock();
    try {
        return std::make_unique<Connection>(uri_);
    } catch (...) {
        std::lock_guard again(mutex_);
        // Gives the reserved place back and wakes a waiter, who may now try to open a connection
        // instead. Without this each failed attempt would shrink the pool for good.
        --open_;
        freed_.notify_one();
        throw;
    }
}

void PgStorage::release(std::unique_ptr<Connection> c) {
    if (!c) return;
    std::lock_guard lock(mutex_);
    // A connection the server dropped (restart, failover) is closed rather than handed out again.
    if (c->c.is_open()) {
        // From now on the connection may die unnoticed while idle, which is what allows
        // withConnection one rerun on it.
        c->reused = true;
        idle_.push_back(std::move(c));
    } else {
        --open_;
    }
    // Needed in both cases: a waiter can use either the connection just returned or the place of
    // the one that was closed.
    freed_.notify_one();
}

// For connections that must not be used again. An empty pointer is accepted, so the handlers can
// call this even when no connection was obtained.
void PgStorage::discard(std::unique_ptr<Connection> c) {
    if (!c) return;
    c.reset();  // closed outside the lock
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
}

// Empties the idle list in one step; connections in use elsewhere are not touched and are judged
// when their own work ends.
void PgStorage::dropIdle() {
    std::vector<std::unique_ptr<Connection>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(idle_);
        // Lowers the count together with the swap, so the limit stays exact. Several places may
        // come free at once, hence the wake-up of all waiters and not just one.
        open_ -= dropped.size();
        freed_.notify_all();
    }
    // closed here, outside the lock
}

// Counts the idle connections, those in use and those just being opened, as a place is reserved
// before the connection exists.
std::size_t PgStorage::openConnections() {
    std::lock_guard lock(mutex_);
    return open_;
}

namespace {

void migrate(pqxx::connection& c) {
    // Rerun from the start after a deadlock: a step that replaces triggers locks whole tables, and
    // servers of the previous version may be writing to them meanwhile.
    transact(c, [](pqxx::work& w) {
        // Held until this transaction ends: a second server starting now waits, then finds the work done.
        w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        // Created if missing, so that a new database can be asked for its version like an old one.
        // The lock above is already held, so two starting servers do not both create it.
        w.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at "
            "TIMESTAMPTZ "
            "NOT NULL DEFAULT now())");
        // An empty table gives version 0, from which the whole array is applied.
        const int version = static_cast<int>(
            integer(w.exec1("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0]));
        // Stops an older server from working on a schema whose later steps it does not know.
        if (version > static_cast<int>(kMigrations.size()))
            throw std::runtime_error("database schema " + std::to_string(version) +
                                     " is newer than this server");
        // Step v of the array leads to version v + 1: a database at version 4 runs the steps at
        // index 4 and 5 and records 5 and 6. The steps share one transaction, and PostgreSQL rolls
        // schema changes back too, so a failure leaves the database at the version it had.
        for (int v = version; v < static_cast<int>(kMigrations.size()); ++v) {
            w.exec(kMigrations[static_cast<std::size_t>(v)]);
            w.exec_params("INSERT INTO schema_migrations(version) VALUES ($1)", v + 1);
        }
        return true;
    });
}

}  // namespace

// For reads of a single statement: no transaction block is opened, which saves its round trips.
// One statement sees one consistent state by itself; reads that belong together need a transaction
// instead.
template <class Read, class... Params>
auto PgStorage::selectAll(const std::string& sql, Read read, const Params&... params) {
    return withConnection([&](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        return allRows(n.exec_params(sql, params...), read);
    });
}

// Like selectAll, for a lookup that identifies its row. The rows are converted before the
// connection goes back to the pool.
template <class Read, class... Params>
auto PgStorage::selectFirst(const std::string& sql, Read read, const Params&... params) {
    return withConnection([&](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        return firstRow(n.exec_params(sql, params...), read);
    });
}

void PgStorage::ping() {
    withConnection([&](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        // Asks for one of the schema's own tables, so it fails when the database is reachable but
        // has not been set up. The rows themselves do not matter.
        n.exec("SELECT 1 FROM schema_migrations LIMIT 1");
    });
}

void PgStorage::write(const Work& work) {
    withConnection([&](pqxx::connection& c) {
        transact(c, [&](pqxx::work& w) {
            // Made anew for each attempt, since each has its own transaction. The work runs again
            // from the start after a conflict, so it must not rely on values read in an earlier
            // run; returning false drops its writes.
            PgRows rows(w);
            return work(rows);
        });
    });
}

// ---- users and sessions ----

std::optional<User> PgStorage::createUser(const std::string& email, const std::string& firstName,
                                          const std::string& passwordHash,
                                          const std::vector<std::string>& starterCategories) {
    return withConnection([&](pqxx::connection& c) {
        std::optional<User> user;
        transact(c, [&](pqxx::work& w) {
            // Clears what an earlier attempt left: that user was rolled back, and returning it
            // would announce an account that does not exist.
            user.reset();
            // Triggers on this insert create the user's count row and version row before the
            // categories below are added, whose own trigger then finds the count row to raise.
            const auto r = w.exec_params(
                "INSERT INTO users(email, first_name, password_hash) VALUES ($1, $2, $3) "
                "ON CONFLICT (email) DO NOTHING RETURNING id",
                email, firstName, passwordHash);
            // The conflict clause returned no id, so the email is taken: nothing is committed and
            // the caller gets nullopt instead of an exception.
            if (r.empty()) return false;
            User u{integer(r[0][0]), email, firstName, passwordHash};
            // Starter names that differ only in case collapse into the first one, as the unique
            // index ignores case.
            for (const auto& name : starterCategories)
                w.exec_params(
                    "INSERT INTO categories(user_id, name, starter) VALUES ($1, $2, TRUE) ON "
                    "CONFLICT DO NOTHING",
                    u.id, name);
            user = u;
            return true;
        });
        return user;
    });
}

// The email is compared exactly as stored, so both sides have to be written in the same form.
std::optional<User> PgStorage::findUserByEmail(const std::string& email) {
    return selectFirst("SELECT id, email, first_name, password_hash FROM users WHERE email = $1",
                       readUser, email);
}

std::optional<User> PgStorage::findUserById(Id userId) {
    return selectFirst("SELECT id, email, first_name, password_hash FROM users WHERE id = $1",
                       readUser, userId);
}

void PgStorage::changePassword(Id userId, const std::string& passwordHash,
                               std::optional<Id> keepSessionId) {
    withConnection([&](pqxx::connection& c) {
        transact(c, [&](pqxx::work& w) {
            // The password and the sessions change in one transaction: there is no moment at which
            // the new password is in force while the old sessions are still accepted.
            w.exec_params("UPDATE users SET password_hash = $1 WHERE id = $2", passwordHash,
                          userId);
            // IS DISTINCT FROM makes an absent session to keep mean that every session goes. With
            // the plain inequality a NULL would match no row, and all the sessions would stay.
            w.exec_params("DELETE FROM sessions WHERE user_id = $1 AND id IS DISTINCT FROM $2",
                          userId, keepSessionId);
            return true;
        });
    });
}

Id PgStorage::createSession(Id userId, const std::string& tokenHash, std::int64_t now,
                            std::int64_t expiresAt) {
    return withConnection([&](pqxx::connection& c) {
        Id id = 0;
        transact(c, [&](pqxx::work& w) {
            // The table receives the token's hash as passed in, and findSession searches by that
            // same hash.
            id = integer(w.exec_params1(
                "INSERT INTO sessions(user_id, token_hash, created_at, expires_at) VALUES "
                "($1, $2, $3, $4) RETURNING id",
                userId, tokenHash, now, expiresAt)[0]);
            return true;
        });
        return id;
    });
}

// A session whose expiry equals `now` is already over, which agrees with purgeExpired deleting
// from that same moment on.
std::optional<Session> PgStorage::findSession(const std::string& tokenHash, std::int64_t now) {
    return withConnection([&](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        return firstRow(
            n.exec_params(
                "SELECT id, user_id FROM sessions WHERE token_hash = $1 AND expires_at > $2",
                tokenHash, now),
            [](const pqxx::row& r) {
                return Session{integer(r[0]), integer(r[1])};
            });
    });
}

// ---- reset codes ----

bool PgStorage::issueResetCode(Id userId, const std::string& codeHash, std::int64_t now,
                               std::int64_t expiresAt, int maxLive) {
    return withConnection([&](pqxx::connection& c) {
        bool issued = false;
        transact(c, [&](pqxx::work& w) {
            // The user's row locked: two servers issuing codes for one user take turns.
            w.exec_params("SELECT 1 FROM users WHERE id = $1 FOR UPDATE", userId);
            // Counted after the lock was obtained, in a statement of its own, so codes issued by
            // the transaction that held it before are included.
            const auto live = integer(
                w.exec_params1("SELECT COUNT(*) FROM reset_codes WHERE user_id = $1 AND NOT used "
                               "AND expires_at > $2",
                               userId, now)[0]);
            // With maxLive at 3, a user with two live codes gets a third and a user with three is
            // refused. Used and expired codes do not count.
            issued = live < maxLive;
            if (!issued) return false;
            w.exec_params(
                "INSERT INTO reset_codes(user_id, code_hash, expires_at) VALUES ($1, $2, $3)",
                userId, codeHash, expiresAt);
            return true;
        });
        return issued;
    });
}

// Several codes may be live at once, oldest first here. Each comes with its hash and its number of
// attempts, for the caller to compare and judge.
std::vector<ResetCode> PgStorage::listLiveResetCodes(Id userId, std::int64_t now) {
    return withConnection([&](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        return allRows(n.exec_params("SELECT id, code_hash, expires_at, attempts FROM reset_codes "
                                     "WHERE user_id = $1 AND "
                                     "NOT used AND expires_at > $2 ORDER BY id",
                                     userId, now),
                       [](const pqxx::row& r) {
                           return ResetCode{integer(r[0]), text(r[1]), integer(r[2]),
                                            static_cast<int>(integer(r[3]))};
                       });
    });
}

bool PgStorage::completePasswordReset(Id userId, Id codeId, const std::string& passwordHash,
                                      std::int64_t now) {
    return withConnection([&](pqxx::connection& c) {
        bool done = false;
        transact(c, [&](pqxx::work& w) {
            // The update both checks the code and claims it. Of two requests with the same code
            // the second waits for the first, then finds the code used, changes no row and returns
            // false without touching the password.
            done = w.exec_params(
                        "UPDATE reset_codes SET used = TRUE WHERE id = $1 AND user_id = $2 AND NOT "
                        "used AND "
                        "expires_at > $3",
                        codeId, userId, now)
                       .affected_rows() == 1;
            if (!done) return false;
            // The user's other codes end too, so an older one still unexpired cannot change the
            // password again.
            w.exec_params("UPDATE reset_codes SET used = TRUE WHERE user_id = $1", userId);
            w.exec_params("UPDATE users SET password_hash = $1 WHERE id = $2", passwordHash,
                          userId);
            // Every session goes, whereas changePassword can spare one.
            w.exec_params("DELETE FROM sessions WHERE user_id = $1", userId);
            return true;
        });
        return done;
    });
}

// ---- throttling ----

std::optional<std::vector<Id>> PgStorage::takeAttempts(const std::vector<AttemptLimit>& limits,
                                                       std::int64_t now) {
    return withConnection([&](pqxx::connection& c) {
        std::optional<std::vector<Id>> taken;
        transact(c, [&](pqxx::work& w) {
            // nullopt is the answer for a refusal, so a value left by an attempt that was rolled
            // back must not survive into the rerun.
            taken.reset();
            // One lock per (kind, key), held to the commit: every server counts and records in turn, so
            // the limit holds across them. Taken in one order so that two callers cannot deadlock.
            std::vector<std::string> keys;
            // The line break keeps the two parts apart: without it the kind "ab" with key "c"
            // would form the same text as "a" with "bc".
            for (const auto& l : limits) keys.push_back(l.kind + '\n' + l.key);
            std::sort(keys.begin(), keys.end());
            // The lock is taken on a hash of the text. Two different keys with the same hash would
            // merely wait for one another, since the counts below compare the real kind and key.
            for (const auto& k : keys)
                w.exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", k);
            // Every limit is checked before anything is recorded, so a request refused by the
            // second limit does not use up the first.
            for (const auto& l : limits) {
                const auto n = integer(w.exec_params1(
                    "SELECT COUNT(*) FROM auth_attempts WHERE kind = $1 AND key = $2 "
                    "AND at >= $3",
                    l.kind, l.key, l.since)[0]);
                // With a limit of 5, four recorded attempts let one more through and five refuse.
                // An attempt made exactly at `since` still counts.
                if (n >= l.limit) return false;
            }
            // One id per limit, in the order of `limits`, so that the caller can hand them to
            // returnAttempts.
            std::vector<Id> ids;
            for (const auto& l : limits)
                ids.push_back(integer(
                    w.exec_params1("INSERT INTO auth_attempts(kind, key, at) VALUES ($1, $2, $3) "
                                   "RETURNING id",
                                   l.kind, l.key, now)[0]));
            taken = std::move(ids);
            return true;
        });
        return taken;
    });
}

void PgStorage::returnAttempts(const std::vector<Id>& ids) {
    if (ids.empty()) return;
    withConnection([&](pqxx::connection& c) {
        transact(c, [&](pqxx::work& w) {
            // Removes exactly the attempts taken, by id, so others recorded meanwhile under the
            // same key stay. An id already purged deletes nothing.
            for (Id id : ids) w.exec_params("DELETE FROM auth_attempts WHERE id = $1", id);
            return true;
        });
    });
}

// Records without checking a limit and without the lock that takeAttempts holds, so it cannot
// serve to enforce one.
void PgStorage::recordAttempt(const std::string& kind, const std::string& key, std::int64_t now) {
    withConnection([&](pqxx::connection& c) {
        transact(c, [&](pqxx::work& w) {
            w.exec_params("INSERT INTO auth_attempts(kind, key, at) VALUES ($1, $2, $3)", kind, key,
                          now);
            return true;
        });
    });
}

// The start of the window is included, as in takeAttempts, so both give the same count for the
// same moment.
int PgStorage::countAttempts(const std::string& kind, const std::string& key, std::int64_t since) {
    return withConnection([&](pqxx::connection& c) {
        pqxx::nontransaction n(c);
        return static_cast<int>(integer(n.exec_params1(
            "SELECT COUNT(*) FROM auth_attempts WHERE kind = $1 AND key = $2 AND at >= $3", kind,
            key, since)[0]));
    });
}

// Forgets the attempts of this kind and key whatever their age, where returnAttempts removes
// particular ones.
void PgStorage::clearAttempts(const std::string& kind, const std::string& key) {
    withConnection([&](pqxx::connection& c) {
        transact(c, [&](pqxx::work& w) {
            w.exec_params("DELETE FROM auth_attempts WHERE kind = $1 AND key = $2", kind, key);
            return true;
        });
    });
}

void PgStorage::purgeExpired(std::int64_t now, std::int64_t attemptsBefore) {
    withConnection([&](pqxx::connection& c) {
        transact(c, [&](pqxx::work& w) {
            w.exec_params("DELETE FROM sessions WHERE expires_at <= $1", now);
            w.exec_params("DELETE FROM reset_codes WHERE expires_at <= $1 OR used", now);
            // `attemptsBefore` must not be later than the start of the longest window still
            // checked, or attempts that should count against a limit would disappear. Codes
            // already used were removed above without waiting for their expiry.
            w.exec_params("DELETE FROM auth_attempts WHERE at < $1", attemptsBefore);
            return true;
        });
    });
}

// ---- reads ----

std::int64_t PgStorage::dataVersion(Id userId) {
    return withConnection([&](pqxx::connection& c) -> std::int64_t {
        pqxx::nontransaction n(c);
        const auto r =
            n.exec_params("SELECT version FROM user_versions WHERE user_id = $1", userId);
        // A user without a version row reads as version 0.
        return r.empty() ? 0 : integer(r[0][0]);
    });
}

std::vector<Category> PgStorage::listCategories(Id userId) {
    return selectAll(std::string("SELECT ") + kCategoryColumns +
                         " FROM categories WHERE user_id = $1 ORDER BY id",
                     readCategory, userId);
}

std::optional<Category> PgStorage::getCategory(Id userId, Id categoryId) {
    return selectFirst(std::string("SELECT ") + kCategoryColumns +
                           " FROM categories WHERE id = $1 AND user_id = $2",
                       readCategory, categoryId, userId);
}

// kBankColumns claims $1 for the day, so the user is $2 and the day is passed first. Lines dated
// after `today` are left out of the balance: a line planned for tomorrow does not change it yet.
std::vector<BankAccount> PgStorage::listBankAccounts(Id userId, const Date& today) {
    return selectAll(std::string("SELECT ") + kBankColumns +
                         " FROM bank_accounts b WHERE b.user_id = $2 ORDER BY b.id",
                     readBank, formatDate(today), userId);
}

// The day is $1 here too, which moves the account to $2 and the user to $3.
std::optional<BankAccount> PgStorage::getBankAccount(Id userId, Id accountId, const Date& today) {
    return selectFirst(std::string("SELECT ") + kBankColumns +
                           " FROM bank_accounts b WHERE b.id = $2 AND b.user_id = $3",
                       readBank, formatDate(today), accountId, userId);
}

// Newest first, with the id deciding within a day. The index transactions_user_date has the same
// order, so the list can be read from it without sorting.
std::vector<Transaction> PgStorage::listTransactions(Id userId) {
    return selectAll(
        std::string("SELECT ") + kTransactionColumns +
            " FROM transactions WHERE user_id = $1 ORDER BY transaction_date DESC, id DESC",
        readTransaction, userId);
}

std::optional<Transaction> PgStorage::getTransaction(Id userId, Id transactionId) {
    return selectFirst(std::string("SELECT ") + kTransactionColumns +
                           " FROM transactions WHERE id = $1 AND user_id = $2",
                       readTransaction, transactionId, userId);
}

ImportCandidates PgStorage::importCandidates(Id userId, Id accountId, const ImportProbe& probe) {
    return withConnection([&](pqxx::connection& c) {
        pqxx::work w(c);  // every read from one snapshot
        // The same queries as inside a write, for a caller that wants to look before it imports.
        // No lock is taken, so a write that depends on the result has to ask again in its own
        // transaction.
        auto out = PgRows(w).importCandidates(userId, accountId, probe);
        w.commit();
        return out;
    });
}

// Without an account the first half of the condition holds and the user's whole list is returned,
// latest import first. The cast gives the parameter a type, which a bare NULL test could not.
std::vector<ImportRecord> PgStorage::listImports(Id userId, std::optional<Id> accountId) {
    return selectAll(std::string("SELECT ") + kImportColumns +
                         " FROM imports WHERE user_id = $1 AND ($2::BIGINT IS NULL OR "
                         "bank_account_id = $2) ORDER BY id DESC",
                     readImport, userId, accountId);
}

// The join checks that the account is the user's, as the mapping row does not name one.
std::optional<std::string> PgStorage::importMapping(Id userId, Id accountId) {
    return selectFirst(
        "SELECT m.mapping FROM import_mappings m JOIN bank_accounts b ON b.id = "
        "m.bank_account_id WHERE m.bank_account_id = $1 AND b.user_id = $2",
        [](const pqxx::row& r) { return text(r[0]); }, accountId, userId);
}

std::optional<Id> PgStorage::statementAccount(Id userId, const std::string& accountNumber) {
    return selectFirst(
        "SELECT bank_account_id FROM statement_accounts WHERE user_id = $1 AND account_number = "
        "$2",
        [](const pqxx::row& r) { return integer(r[0]); }, userId, accountNumber);
}

std::optional<TransferRecord> PgStorage::getTransfer(Id userId, Id transferId) {
    return withConnection([&](pqxx::connection& c) -> std::optional<TransferRecord> {
        pqxx::work w(c);  // the transfer and its lines from one snapshot
        auto record = firstRow(
            w.exec_params("SELECT id, description FROM transfers WHERE id = $1 AND user_id = $2",
                          transferId, userId),
            [](const pqxx::row& r) {
                return TransferRecord{integer(r[0]), optionalText(r[1]), {}, {}};
            });
        // Returning here leaves the transaction to be rolled back, which loses nothing as it only
        // read.
        if (!record) return std::nullopt;
        // The direction of each line decides which title it fills: the one marked as income gives
        // the incoming title, the other the outgoing one.
        for (const auto& r :
             w.exec_params("SELECT title, is_income FROM transactions WHERE transfer_id = $1 AND "
                           "user_id = $2",
                           transferId, userId))
            (boolean(r[1]) ? record->incomingTitle : record->outgoingTitle) = text(r[0]);
        w.commit();
        return record;
    });
}

std::vector<RecurringItem> PgStorage::listRecurring(Id userId) {
    return selectAll(std::string("SELECT ") + kRecurringColumns +
                         " FROM recurring_items WHERE user_id = $1 ORDER BY id",
                     readRecurring, userId);
}

// Reads without a lock, so the item may change right afterwards. A write based on it must go
// through WriteRows::recurring, which locks the row, and compare the version.
std::optional<RecurringItem> PgStorage::getRecurring(Id userId, Id itemId) {
    return selectFirst(std::string("SELECT ") + kRecurringColumns +
                           " FROM recurring_items WHERE id = $1 AND user_id = $2",
                       readRecurring, itemId, userId);
}

// Covers every user, for the job that books occurrences. An item whose next run lies past its end
// date is left out even while still active. The copies are not locked, so the booking has to check
// them again with claimRecurring or advanceRecurring.
std::vector<RecurringItem> PgStorage::listDueRecurring(const Date& today) {
    return selectAll(
        std::string("SELECT ") + kRecurringColumns +
            " FROM recurring_items WHERE is_active AND next_run <= $1 AND (end_date IS "
            "NULL OR next_run <= end_date) ORDER BY id",
        readRecurring, formatDate(today));
}

// ---- category rules ----

std::vector<CategoryRule> PgStorage::listRules(Id userId) {
    // The list holds all the user's rules, which the window rank needs to be right.
    return selectAll(std::string("SELECT ") + kRuleColumns + kRuleRankInList +
                         " FROM category_rules r JOIN categories c ON c.id = r.category_id "
                         "WHERE r.user_id = $1 ORDER BY r.position, r.id",
                     readRule, userId);
}

// Returns one row, hence the rank counted by a subquery; it equals the position the same rule has
// in listRules.
std::optional<CategoryRule> PgStorage::getRule(Id userId, Id ruleId) {
    return selectFirst(std::string("SELECT ") + kRuleColumns + kRuleRankAlone +
                           " FROM category_rules r JOIN categories c ON c.id = r.category_id "
                           "WHERE r.id = $1 AND r.user_id = $2",
                       readRule, ruleId, userId);
}

// One entry per distinct title, category name and direction: three equal expenses give a single
// entry with a count of 3. The date and the id are separate maxima, so when lines were entered out
// of order the id need not belong to the line with that date.
std::vector<LabelUse> PgStorage::listLabelUses(Id userId, const Date& since) {
    return selectAll(
        "SELECT title, category_name, is_income, COUNT(*), MAX(transaction_date), MAX(id) "
        "FROM transactions WHERE user_id = $1 AND transaction_date >= $2 AND NOT is_transfer "
        "GROUP BY title, category_name, is_income",
        [](const pqxx::row& r) {
            return LabelUse{text(r[0]),
                            text(r[1]),
                            boolean(r[2]),
                            integer(r[3]),
                            parseDate(text(r[4])).value_or(Date{}),
                            integer(r[5])};
        },
        userId, formatDate(since));
}

// ---- budgets ----

std::vector<CategoryBudget> PgStorage::listBudgets(Id userId) {
    // Grouped by category and in order of start month within it, so one category's budgets follow
    // each other in time.
    return selectAll(std::string("SELECT ") + kBudgetColumns +
                         " FROM budgets b JOIN categories c ON c.id = b.category_id "
                         "WHERE b.user_id = $1 ORDER BY b.category_id, b.start_month",
                     readBudget, userId);
}

std::optional<CategoryBudget> PgStorage::getBudget(Id userId, Id budgetId) {
    return selectFirst(std::string("SELECT ") + kBudgetColumns +
                           " FROM budgets b JOIN categories c ON c.id = b.category_id "
                           "WHERE b.id = $1 AND b.user_id = $2",
                       readBudget, budgetId, userId);
}

// Groups by title and amount alone. The amount carries no sign, so an income and an expense with
// the same title and cents fall into one entry, and lines of transfers are included, unlike in
// listLabelUses.
std::vector<LineLabel> PgStorage::listLineLabels(Id userId) {
    return selectAll(
        "SELECT title, amount_cents, COUNT(*) FROM transactions WHERE user_id = $1 "
        "GROUP BY title, amount_cents",
        [](const pqxx::row& r) {
            return LineLabel{text(r[0]), integer(r[1]), integer(r[2])};
        },
        userId);
}

// ---- all of a user's data ----

std::unique_ptr<UserDataReader> PgStorage::readUserData(Id userId) {
    // The reader takes a connection at once and keeps it until it is destroyed, so it should not
    // live longer than the reading, nor outlive this storage. Making it can fail with a 503 when
    // too many readers are active, or as unavailable.
    return std::make_unique<DataReader>(*this, userId);
}

bool PgStorage::deleteUser(Id userId, const std::vector<AttemptKey>& attempts) {
    return withConnection([&](pqxx::connection& c) {
        bool found = false;
        transact(c, [&](pqxx::work& w) {
            // Attempts are stored under kind and key with no reference to the user, so no cascade
            // reaches them. A prefix is compared through left() and not LIKE, so that % and _
            // within a key have no special meaning.
            for (const auto& a : attempts)
                w.exec_params(a.prefix ? "DELETE FROM auth_attempts WHERE kind = $1 AND "
                                         "left(key, length($2)) = $2"
                                       : "DELETE FROM auth_attempts WHERE kind = $1 AND key = $2",
                              a.kind, a.key);
            // The lines go before the rows they name, which would otherwise clear their
            // references one by one; the rest goes with the user (ON DELETE CASCADE).
            w.exec_params("DELETE FROM transactions WHERE user_id = $1", userId);
            found = w.exec_params("DELETE FROM users WHERE id = $1", userId).affected_rows() == 1;
            // For an unknown user nothing is committed, so the attempts deleted above are kept as
            // well.
            return found;
        });
        return found;
    });
}

}  // namespace mivelo::server::postgres
