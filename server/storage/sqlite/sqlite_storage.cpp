#include "server/storage/sqlite/sqlite_storage.h"

#include <array>

#include "server/storage/sqlite/sqlite_connection.h"

namespace mivelo::server::sqlite {

namespace {

// Numbered schema migrations; the database's user_version is the number of the last one applied.
// Append new steps at the end, never edit an applied one.
const std::array<const char*, 3> kMigrations = {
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
};

const char* kTransactionColumns =
    "id, user_id, title, category_id, category_name, amount_cents, is_income, transaction_date, recurring_id, "
    "bank_account_id, is_transfer, transfer_id";

Transaction readTransaction(const Statement& s) {
    Transaction t;
    t.id = s.integer(0);
    t.userId = s.integer(1);
    t.fields.title = s.text(2);
    t.fields.categoryId = s.optionalInteger(3);
    t.fields.categoryName = s.text(4);
    t.fields.amountCents = s.integer(5);
    t.fields.isIncome = s.integer(6) != 0;
    t.fields.date = parseDate(s.text(7)).value_or(Date{});
    t.recurringId = s.optionalInteger(8);
    t.fields.bankAccountId = s.optionalInteger(9);
    t.isTransfer = s.integer(10) != 0;
    t.transferId = s.optionalInteger(11);
    return t;
}

const char* kRecurringColumns =
    "id, user_id, title, category_id, category_name, amount_cents, is_income, frequency, day_of_month, first_run, "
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

const char* kBankColumns =
    "b.id, b.user_id, b.name, b.bank_name, b.iban, b.initial_cents, b.initial_cents + COALESCE((SELECT "
    "SUM(CASE WHEN t.is_income THEN t.amount_cents ELSE -t.amount_cents END) FROM transactions t WHERE "
    "t.bank_account_id = b.id AND t.transaction_date <= ?1), 0)";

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

std::optional<std::string> optionalDate(const std::optional<Date>& d) {
    if (!d) return std::nullopt;
    return formatDate(*d);
}

bool ownsAccount(Connection& c, Id userId, Id accountId) {
    auto s = c.prepare("SELECT 1 FROM bank_accounts WHERE id = ? AND user_id = ?");
    s.bind(1, accountId).bind(2, userId);
    return s.step();
}

std::optional<std::string> ownedCategoryName(Connection& c, Id userId, Id categoryId) {
    auto s = c.prepare("SELECT name FROM categories WHERE id = ? AND user_id = ?");
    s.bind(1, categoryId).bind(2, userId);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

// What a quota counts; each is a column of row_counts.
enum class Counted { Lines, Categories, BankAccounts, RecurringItems };

std::int64_t rowCount(Connection& c, Counted what, Id userId) {
    const char* sql = nullptr;
    switch (what) {
        case Counted::Lines: sql = "SELECT lines FROM row_counts WHERE user_id = ?"; break;
        case Counted::Categories: sql = "SELECT categories FROM row_counts WHERE user_id = ?"; break;
        case Counted::BankAccounts: sql = "SELECT bank_accounts FROM row_counts WHERE user_id = ?"; break;
        case Counted::RecurringItems: sql = "SELECT recurring_items FROM row_counts WHERE user_id = ?"; break;
    }
    auto s = c.prepare(sql);
    s.bind(1, userId);
    return s.step() ? s.integer(0) : 0;
}

// Checks the category and account named by a write and gives the category name the row keeps.
WriteStatus resolveReferences(Connection& c, Id userId, const std::optional<Id>& categoryId,
                              const std::optional<Id>& accountId, std::string& categoryName) {
    if (categoryId) {
        auto name = ownedCategoryName(c, userId, *categoryId);
        if (!name) return WriteStatus::UnknownCategory;
        categoryName = *name;
    }
    if (accountId && !ownsAccount(c, userId, *accountId)) return WriteStatus::UnknownBankAccount;
    return WriteStatus::Ok;
}

// A write whose outcome is a status: its changes are kept only when it is Ok.
template <class F>
WriteStatus writeStatus(WriteQueue& writes, F&& f) {
    WriteStatus status = WriteStatus::Ok;
    writes.run([&](Connection& c) {
        status = f(c);
        return status == WriteStatus::Ok;
    });
    return status;
}

// A write that found what it was asked to change, or changed nothing.
template <class F>
bool writeFound(WriteQueue& writes, F&& f) {
    bool found = false;
    writes.run([&](Connection& c) {
        found = f(c);
        return found;
    });
    return found;
}

}  // namespace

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

int SqliteStorage::schemaVersion() { return static_cast<int>(kMigrations.size()); }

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
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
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
        WriteTransaction tx(c, writeMutex_);
        int version = 0;
        {
            auto s = c.prepare("PRAGMA user_version");
            if (s.step()) version = static_cast<int>(s.integer(0));
        }
        if (version > schemaVersion())
            throw SqliteError("database schema " + std::to_string(version) + " is newer than this server", 0);
        if (version == schemaVersion()) {
            tx.commit();
            return;
        }
        c.exec(kMigrations[static_cast<std::size_t>(version)]);
        c.exec("PRAGMA user_version = " + std::to_string(version + 1));
        tx.commit();
    }
}

void SqliteStorage::ping() {
    Lease c(*this);
    // Reads the file's header, so a missing, locked or unreadable database fails here.
    auto s = c->prepare("PRAGMA user_version");
    if (!s.step()) throw SqliteError("ping: no schema version", 0);
}

// ---- users and sessions ----

std::optional<User> SqliteStorage::createUser(const std::string& email, const std::string& firstName,
                                              const std::string& passwordHash,
                                              const std::vector<std::string>& starterCategories) {
    std::optional<User> user;
    writes_->run([&](Connection& c) {
        user.reset();
        {
            auto s = c.prepare("SELECT 1 FROM users WHERE email = ?");
            s.bind(1, email);
            if (s.step()) return false;
        }
        c.prepare("INSERT INTO users(email, first_name, password_hash) VALUES (?, ?, ?)")
            .bind(1, email)
            .bind(2, firstName)
            .bind(3, passwordHash)
            .run();
        User u{c.lastInsertId(), email, firstName, passwordHash};
        for (const auto& name : starterCategories) {
            auto s = c.prepare("INSERT OR IGNORE INTO categories(user_id, name, starter) VALUES (?, ?, 1)");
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

void SqliteStorage::changePassword(Id userId, const std::string& passwordHash, std::optional<Id> keepSessionId) {
    writes_->run([&](Connection& c) {
        c.prepare("UPDATE users SET password_hash = ? WHERE id = ?").bind(1, passwordHash).bind(2, userId).run();
        c.prepare("DELETE FROM sessions WHERE user_id = ? AND id IS NOT ?").bind(1, userId).bind(2, keepSessionId).run();
        return true;
    });
}

Id SqliteStorage::createSession(Id userId, const std::string& tokenHash, std::int64_t now, std::int64_t expiresAt) {
    Id id = 0;
    writes_->run([&](Connection& c) {
        c.prepare("INSERT INTO sessions(user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?)")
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
    auto s = c->prepare("SELECT id, user_id FROM sessions WHERE token_hash = ? AND expires_at > ?");
    s.bind(1, tokenHash).bind(2, now);
    if (!s.step()) return std::nullopt;
    return Session{s.integer(0), s.integer(1)};
}

// ---- reset codes ----

bool SqliteStorage::issueResetCode(Id userId, const std::string& codeHash, std::int64_t now, std::int64_t expiresAt,
                                   int maxLive) {
    return writeFound(*writes_, [&](Connection& c) {
        {
            auto s = c.prepare("SELECT COUNT(*) FROM reset_codes WHERE user_id = ? AND used = 0 AND expires_at > ?");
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
        "SELECT id, code_hash, expires_at, attempts FROM reset_codes WHERE user_id = ? AND used = 0 AND "
        "expires_at > ? ORDER BY id");
    s.bind(1, userId).bind(2, now);
    std::vector<ResetCode> out;
    while (s.step()) out.push_back(ResetCode{s.integer(0), s.text(1), s.integer(2), static_cast<int>(s.integer(3))});
    return out;
}

bool SqliteStorage::completePasswordReset(Id userId, Id codeId, const std::string& passwordHash, std::int64_t now) {
    return writeFound(*writes_, [&](Connection& c) {
        c.prepare("UPDATE reset_codes SET used = 1 WHERE id = ? AND user_id = ? AND used = 0 AND expires_at > ?")
            .bind(1, codeId)
            .bind(2, userId)
            .bind(3, now)
            .run();
        if (c.changes() != 1) return false;
        c.prepare("UPDATE reset_codes SET used = 1 WHERE user_id = ?").bind(1, userId).run();
        c.prepare("UPDATE users SET password_hash = ? WHERE id = ?").bind(1, passwordHash).bind(2, userId).run();
        c.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, userId).run();
        return true;
    });
}

// ---- throttling ----

std::optional<std::vector<Id>> SqliteStorage::takeAttempts(const std::vector<AttemptLimit>& limits, std::int64_t now) {
    // The count and the insert share one write transaction: no other writer, in this process or
    // another on the same file, sits between them.
    std::optional<std::vector<Id>> taken;
    writes_->run([&](Connection& c) {
        taken.reset();
        for (const auto& l : limits) {
            auto s = c.prepare("SELECT COUNT(*) FROM auth_attempts WHERE kind = ? AND key = ? AND at >= ?");
            s.bind(1, l.kind).bind(2, l.key).bind(3, l.since);
            s.step();
            if (s.integer(0) >= l.limit) return false;
        }
        std::vector<Id> ids;
        for (const auto& l : limits) {
            c.prepare("INSERT INTO auth_attempts(kind, key, at) VALUES (?, ?, ?)").bind(1, l.kind).bind(2, l.key).bind(3, now).run();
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
        for (Id id : ids) c.prepare("DELETE FROM auth_attempts WHERE id = ?").bind(1, id).run();
        return true;
    });
}

void SqliteStorage::recordAttempt(const std::string& kind, const std::string& key, std::int64_t now) {
    writes_->run([&](Connection& c) {
        c.prepare("INSERT INTO auth_attempts(kind, key, at) VALUES (?, ?, ?)").bind(1, kind).bind(2, key).bind(3, now).run();
        return true;
    });
}

int SqliteStorage::countAttempts(const std::string& kind, const std::string& key, std::int64_t since) {
    Lease c(*this);
    auto s = c->prepare("SELECT COUNT(*) FROM auth_attempts WHERE kind = ? AND key = ? AND at >= ?");
    s.bind(1, kind).bind(2, key).bind(3, since);
    s.step();
    return static_cast<int>(s.integer(0));
}

void SqliteStorage::clearAttempts(const std::string& kind, const std::string& key) {
    writes_->run([&](Connection& c) {
        c.prepare("DELETE FROM auth_attempts WHERE kind = ? AND key = ?").bind(1, kind).bind(2, key).run();
        return true;
    });
}

void SqliteStorage::purgeExpired(std::int64_t now, std::int64_t attemptsBefore) {
    writes_->run([&](Connection& c) {
        c.prepare("DELETE FROM sessions WHERE expires_at <= ?").bind(1, now).run();
        c.prepare("DELETE FROM reset_codes WHERE expires_at <= ? OR used = 1").bind(1, now).run();
        c.prepare("DELETE FROM auth_attempts WHERE at < ?").bind(1, attemptsBefore).run();
        return true;
    });
}

// ---- categories ----

std::vector<Category> SqliteStorage::listCategories(Id userId) {
    Lease c(*this);
    auto s = c->prepare("SELECT id, user_id, name, starter FROM categories WHERE user_id = ? ORDER BY id");
    s.bind(1, userId);
    std::vector<Category> out;
    while (s.step()) out.push_back(Category{s.integer(0), s.integer(1), s.text(2), s.integer(3) != 0});
    return out;
}

std::optional<Category> SqliteStorage::getCategory(Id userId, Id categoryId) {
    Lease c(*this);
    auto s = c->prepare("SELECT id, user_id, name, starter FROM categories WHERE id = ? AND user_id = ?");
    s.bind(1, categoryId).bind(2, userId);
    if (!s.step()) return std::nullopt;
    return Category{s.integer(0), s.integer(1), s.text(2), s.integer(3) != 0};
}

WriteStatus SqliteStorage::createCategory(Id userId, const std::string& name, std::int64_t limit, Category* category,
                                          bool* created) {
    return writeStatus(*writes_, [&](Connection& c) {
        std::optional<Category> existing;
        {
            auto s = c.prepare(
                "SELECT id, user_id, name, starter FROM categories WHERE user_id = ? AND name = ? COLLATE NOCASE");
            s.bind(1, userId).bind(2, name);
            if (s.step()) existing = Category{s.integer(0), s.integer(1), s.text(2), s.integer(3) != 0};
        }
        if (existing) {
            *created = existing->starter;
            if (existing->starter) {
                c.prepare("UPDATE categories SET starter = 0 WHERE id = ?").bind(1, existing->id).run();
                existing->starter = false;
            }
            *category = *existing;
            return WriteStatus::Ok;
        }
        if (rowCount(c, Counted::Categories, userId) >= limit) return WriteStatus::QuotaReached;
        c.prepare("INSERT INTO categories(user_id, name) VALUES (?, ?)").bind(1, userId).bind(2, name).run();
        *category = Category{c.lastInsertId(), userId, name, false};
        *created = true;
        return WriteStatus::Ok;
    });
}

bool SqliteStorage::deleteCategory(Id userId, Id categoryId) {
    // Lines and recurring items keep the category's name in their own column.
    return writeFound(*writes_, [&](Connection& c) {
        c.prepare("DELETE FROM categories WHERE id = ? AND user_id = ?").bind(1, categoryId).bind(2, userId).run();
        return c.changes() == 1;
    });
}

// ---- bank accounts ----

std::vector<BankAccount> SqliteStorage::listBankAccounts(Id userId, const Date& today) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kBankColumns + " FROM bank_accounts b WHERE b.user_id = ?2 ORDER BY b.id");
    s.bind(1, formatDate(today)).bind(2, userId);
    std::vector<BankAccount> out;
    while (s.step()) out.push_back(readBank(s));
    return out;
}

std::optional<BankAccount> SqliteStorage::getBankAccount(Id userId, Id accountId, const Date& today) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kBankColumns + " FROM bank_accounts b WHERE b.id = ?2 AND b.user_id = ?3");
    s.bind(1, formatDate(today)).bind(2, accountId).bind(3, userId);
    if (!s.step()) return std::nullopt;
    return readBank(s);
}

WriteStatus SqliteStorage::createBankAccount(Id userId, const BankAccountInput& input, std::int64_t limit, Id* createdId) {
    return writeStatus(*writes_, [&](Connection& c) {
        if (rowCount(c, Counted::BankAccounts, userId) >= limit) return WriteStatus::QuotaReached;
        c.prepare("INSERT INTO bank_accounts(user_id, name, bank_name, iban, initial_cents) VALUES (?, ?, ?, ?, ?)")
            .bind(1, userId)
            .bind(2, input.name)
            .bind(3, input.bankName)
            .bind(4, input.iban)
            .bind(5, input.initialCents)
            .run();
        if (createdId) *createdId = c.lastInsertId();
        return WriteStatus::Ok;
    });
}

WriteStatus SqliteStorage::updateBankAccount(Id userId, Id accountId, const BankAccountInput& input) {
    return writeStatus(*writes_, [&](Connection& c) {
        c.prepare("UPDATE bank_accounts SET name = ?, bank_name = ?, iban = ?, initial_cents = ? WHERE id = ? AND user_id = ?")
            .bind(1, input.name)
            .bind(2, input.bankName)
            .bind(3, input.iban)
            .bind(4, input.initialCents)
            .bind(5, accountId)
            .bind(6, userId)
            .run();
        return c.changes() == 1 ? WriteStatus::Ok : WriteStatus::NotFound;
    });
}

bool SqliteStorage::deleteBankAccount(Id userId, Id accountId) {
    return writeFound(*writes_, [&](Connection& c) {
        c.prepare("DELETE FROM bank_accounts WHERE id = ? AND user_id = ?").bind(1, accountId).bind(2, userId).run();
        return c.changes() == 1;
    });
}

// ---- transactions ----

std::vector<Transaction> SqliteStorage::listTransactions(Id userId) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kTransactionColumns +
                        " FROM transactions WHERE user_id = ? ORDER BY transaction_date DESC, id DESC");
    s.bind(1, userId);
    std::vector<Transaction> out;
    while (s.step()) out.push_back(readTransaction(s));
    return out;
}

std::optional<Transaction> SqliteStorage::getTransaction(Id userId, Id transactionId) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kTransactionColumns + " FROM transactions WHERE id = ? AND user_id = ?");
    s.bind(1, transactionId).bind(2, userId);
    if (!s.step()) return std::nullopt;
    return readTransaction(s);
}

WriteStatus SqliteStorage::createTransaction(Id userId, const TransactionInput& input, std::int64_t limit,
                                             Id* createdId) {
    return writeStatus(*writes_, [&](Connection& c) {
        if (rowCount(c, Counted::Lines, userId) >= limit) return WriteStatus::QuotaReached;
        std::string categoryName = input.categoryName;
        if (auto st = resolveReferences(c, userId, input.categoryId, input.bankAccountId, categoryName); st != WriteStatus::Ok)
            return st;
        c.prepare(
             "INSERT INTO transactions(user_id, title, category_id, category_name, amount_cents, is_income, "
             "transaction_date, bank_account_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, userId)
            .bind(2, input.title)
            .bind(3, input.categoryId)
            .bind(4, categoryName)
            .bind(5, input.amountCents)
            .bind(6, input.isIncome)
            .bind(7, formatDate(input.date))
            .bind(8, input.bankAccountId)
            .run();
        if (createdId) *createdId = c.lastInsertId();
        return WriteStatus::Ok;
    });
}

WriteStatus SqliteStorage::updateTransaction(Id userId, Id transactionId, const TransactionInput& input) {
    return writeStatus(*writes_, [&](Connection& c) {
        {
            auto s = c.prepare("SELECT is_transfer FROM transactions WHERE id = ? AND user_id = ?");
            s.bind(1, transactionId).bind(2, userId);
            if (!s.step()) return WriteStatus::NotFound;
            if (s.integer(0) != 0) return WriteStatus::IsTransferLine;
        }
        std::string categoryName = input.categoryName;
        if (auto st = resolveReferences(c, userId, input.categoryId, input.bankAccountId, categoryName); st != WriteStatus::Ok)
            return st;
        c.prepare(
             "UPDATE transactions SET title = ?, category_id = ?, category_name = ?, amount_cents = ?, is_income = ?, "
             "transaction_date = ?, bank_account_id = ? WHERE id = ? AND user_id = ?")
            .bind(1, input.title)
            .bind(2, input.categoryId)
            .bind(3, categoryName)
            .bind(4, input.amountCents)
            .bind(5, input.isIncome)
            .bind(6, formatDate(input.date))
            .bind(7, input.bankAccountId)
            .bind(8, transactionId)
            .bind(9, userId)
            .run();
        return WriteStatus::Ok;
    });
}

bool SqliteStorage::deleteTransaction(Id userId, Id transactionId) {
    return writeFound(*writes_, [&](Connection& c) {
        std::optional<Id> transferId;
        {
            auto s = c.prepare("SELECT transfer_id FROM transactions WHERE id = ? AND user_id = ?");
            s.bind(1, transactionId).bind(2, userId);
            if (!s.step()) return false;
            transferId = s.optionalInteger(0);
        }
        if (transferId) {
            // Removing one side alone would leave money appearing from nowhere on the other account.
            c.prepare("DELETE FROM transfers WHERE id = ? AND user_id = ?").bind(1, *transferId).bind(2, userId).run();
        }
        c.prepare("DELETE FROM transactions WHERE id = ? AND user_id = ?").bind(1, transactionId).bind(2, userId).run();
        return true;
    });
}

// ---- transfers ----

WriteStatus SqliteStorage::createTransfer(Id userId, const TransferInput& input, std::int64_t lineLimit,
                                          Transfer* created) {
    if (input.sourceAccountId == input.destinationAccountId) return WriteStatus::SameAccount;
    return writeStatus(*writes_, [&](Connection& c) {
        if (rowCount(c, Counted::Lines, userId) + 2 > lineLimit) return WriteStatus::QuotaReached;
        if (!ownsAccount(c, userId, input.sourceAccountId) || !ownsAccount(c, userId, input.destinationAccountId))
            return WriteStatus::UnknownBankAccount;
        c.prepare(
             "INSERT INTO transfers(user_id, source_account_id, destination_account_id, amount_cents, transfer_date, "
             "description) VALUES (?, ?, ?, ?, ?, ?)")
            .bind(1, userId)
            .bind(2, input.sourceAccountId)
            .bind(3, input.destinationAccountId)
            .bind(4, input.amountCents)
            .bind(5, formatDate(input.date))
            .bind(6, input.description)
            .run();
        Transfer t;
        t.id = c.lastInsertId();
        const std::string insert =
            "INSERT INTO transactions(user_id, title, category_id, category_name, amount_cents, is_income, "
            "transaction_date, bank_account_id, is_transfer, transfer_id) VALUES (?, ?, NULL, 'Transfert bancaire', ?, "
            "?, ?, ?, 1, ?)";
        c.prepare(insert)
            .bind(1, userId)
            .bind(2, input.outgoingTitle)
            .bind(3, input.amountCents)
            .bind(4, false)
            .bind(5, formatDate(input.date))
            .bind(6, input.sourceAccountId)
            .bind(7, t.id)
            .run();
        t.outgoingLineId = c.lastInsertId();
        c.prepare(insert)
            .bind(1, userId)
            .bind(2, input.incomingTitle)
            .bind(3, input.amountCents)
            .bind(4, true)
            .bind(5, formatDate(input.date))
            .bind(6, input.destinationAccountId)
            .bind(7, t.id)
            .run();
        t.incomingLineId = c.lastInsertId();
        if (created) *created = t;
        return WriteStatus::Ok;
    });
}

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
    auto s = c->prepare("SELECT title, is_income FROM transactions WHERE transfer_id = ? AND user_id = ?");
    s.bind(1, transferId).bind(2, userId);
    while (s.step()) (s.integer(1) != 0 ? r.incomingTitle : r.outgoingTitle) = s.text(0);
    return r;
}

WriteStatus SqliteStorage::updateTransfer(Id userId, Id transferId, const TransferChange& change) {
    const std::string day = formatDate(change.date);
    return writeStatus(*writes_, [&](Connection& c) {
        c.prepare("UPDATE transfers SET amount_cents = ?, transfer_date = ?, description = ? WHERE id = ? AND user_id = ?")
            .bind(1, change.amountCents)
            .bind(2, day)
            .bind(3, change.description)
            .bind(4, transferId)
            .bind(5, userId)
            .run();
        if (c.changes() != 1) return WriteStatus::NotFound;
        for (const bool incoming : {false, true}) {
            c.prepare(
                 "UPDATE transactions SET title = ?, amount_cents = ?, transaction_date = ? WHERE transfer_id = ? AND "
                 "user_id = ? AND is_income = ?")
                .bind(1, incoming ? change.incomingTitle : change.outgoingTitle)
                .bind(2, change.amountCents)
                .bind(3, day)
                .bind(4, transferId)
                .bind(5, userId)
                .bind(6, incoming)
                .run();
        }
        return WriteStatus::Ok;
    });
}

bool SqliteStorage::deleteTransfer(Id userId, Id transferId) {
    // Its lines go with it (ON DELETE CASCADE).
    return writeFound(*writes_, [&](Connection& c) {
        c.prepare("DELETE FROM transfers WHERE id = ? AND user_id = ?").bind(1, transferId).bind(2, userId).run();
        return c.changes() == 1;
    });
}

// ---- recurring items ----

std::vector<RecurringItem> SqliteStorage::listRecurring(Id userId) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kRecurringColumns + " FROM recurring_items WHERE user_id = ? ORDER BY id");
    s.bind(1, userId);
    std::vector<RecurringItem> out;
    while (s.step()) out.push_back(readRecurring(s));
    return out;
}

std::optional<RecurringItem> SqliteStorage::getRecurring(Id userId, Id itemId) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kRecurringColumns + " FROM recurring_items WHERE id = ? AND user_id = ?");
    s.bind(1, itemId).bind(2, userId);
    if (!s.step()) return std::nullopt;
    return readRecurring(s);
}

WriteStatus SqliteStorage::createRecurring(Id userId, const RecurringInput& input, std::int64_t limit, Id* createdId) {
    return writeStatus(*writes_, [&](Connection& c) {
        if (rowCount(c, Counted::RecurringItems, userId) >= limit) return WriteStatus::QuotaReached;
        std::string categoryName = input.categoryName;
        if (auto st = resolveReferences(c, userId, input.categoryId, input.bankAccountId, categoryName); st != WriteStatus::Ok)
            return st;
        c.prepare(
             "INSERT INTO recurring_items(user_id, title, category_id, category_name, amount_cents, is_income, "
             "frequency, day_of_month, first_run, next_run, end_date, bank_account_id, is_active) VALUES (?, ?, ?, ?, "
             "?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, userId)
            .bind(2, input.title)
            .bind(3, input.categoryId)
            .bind(4, categoryName)
            .bind(5, input.amountCents)
            .bind(6, input.isIncome)
            .bind(7, input.frequency)
            .bind(8, input.dayOfMonth)
            .bind(9, formatDate(input.firstRun))
            .bind(10, formatDate(input.nextRun))
            .bind(11, optionalDate(input.endDate))
            .bind(12, input.bankAccountId)
            .bind(13, input.isActive)
            .run();
        if (createdId) *createdId = c.lastInsertId();
        return WriteStatus::Ok;
    });
}

WriteStatus SqliteStorage::updateRecurring(Id userId, Id itemId, const RecurringInput& input,
                                           std::int64_t expectedVersion) {
    return writeStatus(*writes_, [&](Connection& c) {
        {
            auto s = c.prepare("SELECT version FROM recurring_items WHERE id = ? AND user_id = ?");
            s.bind(1, itemId).bind(2, userId);
            if (!s.step()) return WriteStatus::NotFound;
            if (s.integer(0) != expectedVersion) return WriteStatus::Changed;
        }
        std::string categoryName = input.categoryName;
        if (auto st = resolveReferences(c, userId, input.categoryId, input.bankAccountId, categoryName); st != WriteStatus::Ok)
            return st;
        c.prepare(
             "UPDATE recurring_items SET title = ?, category_id = ?, category_name = ?, amount_cents = ?, is_income = ?, "
             "frequency = ?, day_of_month = ?, first_run = ?, next_run = ?, end_date = ?, bank_account_id = ?, "
             "is_active = ?, version = version + 1 WHERE id = ? AND user_id = ?")
            .bind(1, input.title)
            .bind(2, input.categoryId)
            .bind(3, categoryName)
            .bind(4, input.amountCents)
            .bind(5, input.isIncome)
            .bind(6, input.frequency)
            .bind(7, input.dayOfMonth)
            .bind(8, formatDate(input.firstRun))
            .bind(9, formatDate(input.nextRun))
            .bind(10, optionalDate(input.endDate))
            .bind(11, input.bankAccountId)
            .bind(12, input.isActive)
            .bind(13, itemId)
            .bind(14, userId)
            .run();
        return WriteStatus::Ok;
    });
}

bool SqliteStorage::deleteRecurring(Id userId, Id itemId) {
    return writeFound(*writes_, [&](Connection& c) {
        c.prepare("DELETE FROM recurring_items WHERE id = ? AND user_id = ?").bind(1, itemId).bind(2, userId).run();
        return c.changes() == 1;
    });
}

std::vector<RecurringItem> SqliteStorage::listDueRecurring(const Date& today) {
    Lease c(*this);
    auto s = c->prepare(std::string("SELECT ") + kRecurringColumns +
                        " FROM recurring_items WHERE is_active = 1 AND next_run <= ? AND (end_date IS NULL OR "
                        "next_run <= end_date) ORDER BY id");
    s.bind(1, formatDate(today));
    std::vector<RecurringItem> out;
    while (s.step()) out.push_back(readRecurring(s));
    return out;
}

ApplyResult SqliteStorage::applyOccurrences(const RecurringItem& item, const OccurrencePlan& plan, std::int64_t lineLimit) {
    ApplyResult result;
    writes_->run([&](Connection& c) {
        result = ApplyResult{};
        // The compare-and-set: a suspension, an edit or another worker that came first wins.
        c.prepare(
             "UPDATE recurring_items SET next_run = ?, version = version + 1 WHERE id = ? AND user_id = ? AND "
             "version = ? AND is_active = 1 AND next_run = ?")
            .bind(1, formatDate(plan.newNextRun))
            .bind(2, item.id)
            .bind(3, item.userId)
            .bind(4, item.version)
            .bind(5, formatDate(item.fields.nextRun))
            .run();
        if (c.changes() != 1) return false;
        RecurringItem current;
        {
            auto s = c.prepare(std::string("SELECT ") + kRecurringColumns + " FROM recurring_items WHERE id = ?");
            s.bind(1, item.id);
            if (!s.step()) return false;
            current = readRecurring(s);
        }
        const auto& f = current.fields;
        const auto writeLine = [&](const std::string& day) {
            c.prepare(
                 "INSERT INTO transactions(user_id, title, category_id, category_name, amount_cents, is_income, "
                 "transaction_date, recurring_id, occurrence_date, bank_account_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                 "?)")
                .bind(1, current.userId)
                .bind(2, f.title)
                .bind(3, f.categoryId)
                .bind(4, f.categoryName)
                .bind(5, f.amountCents)
                .bind(6, f.isIncome)
                .bind(7, day)
                .bind(8, current.id)
                .bind(9, day)
                .bind(10, f.bankAccountId)
                .run();
            return c.lastInsertId();
        };
        for (const Date& d : plan.scheduled) {
            const std::string day = formatDate(d);
            c.prepare("INSERT OR IGNORE INTO recurring_occurrences(recurring_id, occurrence_date) VALUES (?, ?)")
                .bind(1, current.id)
                .bind(2, day)
                .run();
            if (c.changes() == 1) result.written.push_back(writeLine(day));
        }
        std::size_t newLines = result.written.size();
        if (plan.requestedDay) {
            const std::string day = formatDate(*plan.requestedDay);
            c.prepare("INSERT OR IGNORE INTO recurring_occurrences(recurring_id, occurrence_date) VALUES (?, ?)")
                .bind(1, current.id)
                .bind(2, day)
                .run();
            auto s = c.prepare("SELECT id FROM transactions WHERE recurring_id = ? AND occurrence_date = ?");
            s.bind(1, current.id).bind(2, day);
            if (s.step()) {
                result.requestedLine = s.integer(0);
            } else {
                result.requestedLine = writeLine(day);
                ++newLines;
            }
        }
        if (newLines > 0 && rowCount(c, Counted::Lines, current.userId) > lineLimit) {
            result = ApplyResult{ApplyOutcome::QuotaReached, {}, std::nullopt};
            return false;  // undone
        }
        result.outcome = ApplyOutcome::Applied;
        return true;
    });
    return result;
}

}  // namespace mivelo::server::sqlite
