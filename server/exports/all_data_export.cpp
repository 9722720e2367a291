// SPDX-License-Identifier: GPL-3.0-or-later
#include <coroutine>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/common/api_error.h"
#include "server/common/log_format.h"
#include "server/exports/all_data.h"
#include "server/storage/user_data.h"

namespace mivelo::server::exports {

namespace {

// Rows read per page, and the size past which the piece written so far is handed out.
constexpr std::size_t kPageRows = 256;
// Tested after rows have been added, so a piece can run past this size.
constexpr std::size_t kPieceBytes = 64 * 1024;

// The document written by a coroutine that pauses each time a piece is ready: the writing reads as
// one pass over the tables while the reply takes it a piece at a time.
class Writing {
public:
    // Carries no data: the text is already in the document's buffer, and yielding this only marks
    // the pause.
    struct PieceReady {};
    struct promise_type {
        std::exception_ptr error;
        Writing get_return_object() {
            return Writing(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Starts paused, so calling the coroutine reads nothing; the first query runs at the first
        // resume().
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Pauses at the end too, which keeps the frame alive for resume() to read `error` and
        // done(). Without it the frame would free itself and the handle would dangle.
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(PieceReady) noexcept { return {}; }
        void return_void() noexcept {}
        // An exception cannot cross the pause by itself, so it is kept here until resume() throws
        // it again to the caller.
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    explicit Writing(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    // Empties the source, so that just one object destroys the frame.
    Writing(Writing&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Writing& operator=(Writing&&) = delete;
    // Also covers a document dropped halfway: destroying a paused frame destroys the locals it
    // holds.
    ~Writing() {
        if (handle_) handle_.destroy();
    }

    // Writes up to the next piece; false once the document is complete. Throws what the writing
    // threw.
    bool resume() {
        // Resuming a finished coroutine is undefined behaviour, so callers must stop once this has
        // returned false.
        handle_.resume();
        if (auto error = std::exchange(handle_.promise().error, nullptr))
            std::rethrow_exception(error);
        return !handle_.done();
    }

private:
    std::coroutine_handle<promise_type> handle_;
};

void text(std::string& out, std::string_view value) { appendJsonString(out, value); }

void optionalText(std::string& out, const std::optional<std::string>& value) {
    if (value)
        text(out, *value);
    else
        out += "null";
}

// Written as a quoted decimal, 42 as "42", so a reader that keeps numbers as doubles does not lose
// digits of large ids.
void id(std::string& out, Id value) {
    out += '"';
    out += std::to_string(value);
    out += '"';
}

void optionalId(std::string& out, const std::optional<Id>& value) {
    if (value)
        id(out, *value);
    else
        out += "null";
}

void integer(std::string& out, std::int64_t value) { out += std::to_string(value); }

void optionalInteger(std::string& out, const std::optional<std::int64_t>& value) {
    if (value)
        integer(out, *value);
    else
        out += "null";
}

void boolean(std::string& out, bool value) { out += value ? "true" : "false"; }

// Goes out without escaping, so it relies on formatDate giving only characters that are plain in
// JSON.
void date(std::string& out, const Date& value) {
    out += '"';
    out += formatDate(value);
    out += '"';
}

void optionalDate(std::string& out, const std::optional<Date>& value) {
    if (value)
        date(out, *value);
    else
        out += "null";
}

void month(std::string& out, const std::optional<Month>& value) {
    if (!value) {
        out += "null";
        return;
    }
    out += '"';
    out += formatMonth(*value);
    out += '"';
}

// `"key":`, after a comma unless it is the row's first.
void key(std::string& out, const char* name, bool first = false) {
    // Names are not escaped either; they must be literals that need none.
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

// Each row of an array on a line of its own.
void rowStart(std::string& out, bool& first) {
    // Opens the row and clears the flag for the next one. The caller sets `first` back to true for
    // each new array and writes the closing brace itself.
    out += first ? "\n{" : ",\n{";
    first = false;
}

// Like the row writers below, it gives only the members between the braces, and passes `true` with
// the first key so that no comma follows the opening brace.
void category(std::string& out, const Category& c) {
    key(out, "id", true);
    id(out, c.id);
    key(out, "name");
    text(out, c.name);
    key(out, "starter");
    boolean(out, c.starter);
}

// What the line says comes from `fields`; its ties to transfers, recurring items and imports come
// from the row around them, null where there is none.
void line(std::string& out, const StoredLine& l) {
    const auto& f = l.row.fields;
    key(out, "id", true);
    id(out, l.id);
    key(out, "title");
    text(out, f.title);
    key(out, "category_id");
    optionalId(out, f.categoryId);
    key(out, "category_name");
    text(out, f.categoryName);
    key(out, "amount_cents");
    integer(out, f.amountCents);
    key(out, "is_income");
    boolean(out, f.isIncome);
    key(out, "date");
    date(out, f.date);
    key(out, "bank_account_id");
    optionalId(out, f.bankAccountId);
    key(out, "is_transfer");
    boolean(out, l.row.isTransfer);
    key(out, "transfer_id");
    optionalId(out, l.row.transferId);
    key(out, "recurring_id");
    optionalId(out, l.row.recurringId);
    key(out, "occurrence_date");
    optionalDate(out, l.row.occurrenceDate);
    key(out, "import_id");
    optionalId(out, l.row.importId);
    key(out, "external_id");
    optionalText(out, l.row.externalId);
}

void transfer(std::string& out, const TransferRow& t) {
    key(out, "id", true);
    id(out, t.id);
    key(out, "source_account_id");
    optionalId(out, t.sourceAccountId);
    key(out, "destination_account_id");
    optionalId(out, t.destinationAccountId);
    key(out, "amount_cents");
    integer(out, t.amountCents);
    key(out, "date");
    date(out, t.date);
    key(out, "description");
    optionalText(out, t.description);
}

// Its days come after, as "occurrences".
void recurringFields(std::string& out, const RecurringItem& item) {
    // The object is left open on purpose, so that the caller can add the array before closing it.
    const auto& f = item.fields;
    key(out, "id", true);
    id(out, item.id);
    key(out, "title");
    text(out, f.title);
    key(out, "category_id");
    optionalId(out, f.categoryId);
    key(out, "category_name");
    text(out, f.categoryName);
    key(out, "amount_cents");
    integer(out, f.amountCents);
    key(out, "is_income");
    boolean(out, f.isIncome);
    key(out, "frequency");
    text(out, f.frequency);
    key(out, "day_of_month");
    integer(out, f.dayOfMonth);
    key(out, "first_run");
    date(out, f.firstRun);
    key(out, "next_run");
    date(out, f.nextRun);
    key(out, "end_date");
    optionalDate(out, f.endDate);
    key(out, "bank_account_id");
    optionalId(out, f.bankAccountId);
    key(out, "is_active");
    boolean(out, f.isActive);
}

void budget(std::string& out, const CategoryBudget& b) {
    const auto& f = b.fields;
    key(out, "id", true);
    id(out, b.id);
    key(out, "category_id");
    id(out, f.categoryId);
    key(out, "amount_cents");
    integer(out, f.amountCents);
    key(out, "rollover");
    boolean(out, f.rollover);
    key(out, "start_month");
    month(out, f.startMonth);
    key(out, "end_month");
    month(out, f.endMonth);
}

void rule(std::string& out, const CategoryRule& r) {
    const auto& f = r.fields;
    key(out, "id", true);
    id(out, r.id);
    key(out, "match");
    text(out, ruleMatchName(f.match));
    key(out, "text");
    text(out, f.text);
    key(out, "amount_min_cents");
    optionalInteger(out, f.amountMinCents);
    key(out, "amount_max_cents");
    optionalInteger(out, f.amountMaxCents);
    key(out, "category_id");
    id(out, f.categoryId);
    key(out, "position");
    integer(out, r.position);
}

// Its keys and links come after.
void importFields(std::string& out, const ImportRecord& r) {
    key(out, "id", true);
    id(out, r.id);
    key(out, "bank_account_id");
    id(out, r.fields.bankAccountId);
    key(out, "file_name");
    text(out, r.fields.fileName);
    key(out, "format");
    text(out, r.fields.format);
    key(out, "layout");
    optionalText(out, r.fields.layout);
    key(out, "created_at");
    // Stored as unix seconds, written as UTC text that parseUtcTime can read back.
    text(out, utcTime(r.fields.createdAt));
    key(out, "added");
    integer(out, r.added);
    key(out, "linked");
    integer(out, r.linked);
    key(out, "skipped");
    integer(out, r.skipped);
}

// The rows of a paged read, one at a time: the next one is looked at before it is taken, so that
// the rows of one parent (an import's keys) are taken while they last.
template <class Row, class Read>
class Paged {
public:
    explicit Paged(Read read) : read_(std::move(read)) {}
    const Row* peek() {
        // Loads a page only when the last one is used up. Only an empty page marks the end, not a
        // short one, and after that no further read is made.
        if (at_ == rows_.size() && !ended_) {
            rows_ = read_(kPageRows);
            at_ = 0;
            ended_ = rows_.empty();
        }
        // The pointer leads into the current page and is good until a later peek() replaces that
        // page.
        return at_ < rows_.size() ? &rows_[at_] : nullptr;
    }
    // Call it only after peek() has returned a row, or the position would run past the page.
    void take() { ++at_; }

private:
    Read read_;
    std::vector<Row> rows_;
    std::size_t at_ = 0;
    bool ended_ = false;
};

// Lets the compiler deduce `Read`, as the type of a lambda cannot be spelled out.
template <class Row, class Read>
Paged<Row, Read> paged(Read read) {
    return Paged<Row, Read>(std::move(read));
}

// Joins the coroutine to the reply: next() lets the writing run to its next pause and hands over
// what it left in the buffer. The coroutine holds a reference to this object, so the object must
// not move while it lives.
class AllDataDocument final : public BodyStream {
public:
    AllDataDocument(std::unique_ptr<UserDataReader> reader, std::int64_t exportedAt)
        : reader_(std::move(reader)), exportedAt_(exportedAt), writing_(write(*this)) {}

    bool next(std::string& out) override {
        if (finished_) return false;
        const bool more = writing_.resume();
        // Appended before `more` is looked at, since the last piece comes along with the false
        // result and the caller must still send it.
        out += buffer_;
        // Emptied for each piece, so the size tests in write() measure only text not yet handed
        // out.
        buffer_.clear();
        if (!more) {
            finished_ = true;
            reader_.reset();  // the snapshot and its connection go as soon as the rows are read
        }
        return more;
    }

private:
    static Writing write(AllDataDocument& doc);

    std::unique_ptr<UserDataReader> reader_;
    std::int64_t exportedAt_;
    std::string buffer_;
    bool finished_ = false;
    Writing writing_;  // last: its frame goes before what it reads
};

Writing AllDataDocument::write(AllDataDocument& doc) {
    UserDataReader& reader = *doc.reader_;
    std::string& out = doc.buffer_;
    const auto user = reader.user();
    // Runs at the first next(), not when the document is made, so that is where the caller meets
    // this error.
    if (!user) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    out += "{\"format_version\":";
    integer(out, kAllDataFormat);
    key(out, "exported_at");
    text(out, utcTime(doc.exportedAt_));
    out += ",\n";
    // The comma and line break were just written by hand, so the key is told it is first; the
    // other top-level keys do the same.
    key(out, "profile", true);
    out += '{';
    key(out, "email", true);
    text(out, user->email);
    key(out, "first_name");
    text(out, user->firstName);
    out += "},\n";

    bool first = true;
    key(out, "categories", true);
    out += '[';
    for (const auto& c : reader.categories()) {
        rowStart(out, first);
        category(out, c);
        out += '}';
    }
    out += "\n],\n";

    // The column mapping and the statement numbers of each account go with it.
    std::map<Id, std::string> mappings;
    for (auto& m : reader.importMappings()) mappings[m.bankAccountId] = std::move(m.mapping);
    // Both maps are filled before the accounts are walked, so that each account finds its own
    // entries by id without another read.
    std::map<Id, std::vector<std::string>> numbers;
    for (auto& s : reader.statementAccounts())
        numbers[s.bankAccountId].push_back(std::move(s.accountNumber));
    first = true;
    key(out, "bank_accounts", true);
    out += '[';
    for (const auto& a : reader.bankAccounts()) {
        rowStart(out, first);
        key(out, "id", true);
        id(out, a.id);
        key(out, "name");
        text(out, a.fields.name);
        key(out, "bank_name");
        text(out, a.fields.bankName);
        key(out, "iban");
        optionalText(out, a.fields.iban);
        key(out, "initial_cents");
        integer(out, a.fields.initialCents);
        // The mapping is JSON text of the server's own making: written as the object it is.
        key(out, "import_mapping");
        const auto mapping = mappings.find(a.id);
        // The text goes into the document as it stands, so one that does not parse would spoil the
        // whole of it; null is written in its place.
        if (mapping != mappings.end() && nlohmann::json::accept(mapping->second))
            out += mapping->second;
        else
            out += "null";
        key(out, "statement_numbers");
        out += '[';
        bool firstNumber = true;
        // Indexing creates an empty list for an account without numbers, which gives [] rather
        // than null.
        for (const auto& n : numbers[a.id]) {
            if (!firstNumber) out += ',';
            firstNumber = false;
            text(out, n);
        }
        out += "]}";
    }
    out += "\n],\n";
    // Sends the small tables off before the first page of transactions is read, whatever their
    // size.
    co_yield Writing::PieceReady{};

    first = true;
    key(out, "transactions", true);
    out += '[';
    // Each call returns the rows after the last page, and an empty page ends the loop.
    for (auto page = reader.lines(kPageRows); !page.empty(); page = reader.lines(kPageRows)) {
        for (const auto& l : page) {
            rowStart(out, first);
            line(out, l);
            out += '}';
        }
        // Tested once per page, so a piece may hold up to a page more than the limit.
        if (out.size() >= kPieceBytes) co_yield Writing::PieceReady{};
    }
    out += "\n],\n";

    first = true;
    key(out, "transfers", true);
    out += '[';
    for (auto page = reader.transfers(kPageRows); !page.empty();
         page = reader.transfers(kPageRows)) {
        for (const auto& t : page) {
            rowStart(out, first);
            transfer(out, t);
            out += '}';
        }
        if (out.size() >= kPieceBytes) co_yield Writing::PieceReady{};
    }
    out += "\n],\n";

    // Each item with the days it was booked on: both read in item order.
    auto occurrences =
        paged<OccurrenceRow>([&reader](std::size_t limit) { return reader.occurrences(limit); });
    first = true;
    key(out, "recurring", true);
    out += '[';
    for (const auto& item : reader.recurring()) {
        rowStart(out, first);
        recurringFields(out, item);
        key(out, "occurrences");
        out += '[';
        bool firstDay = true;
        // Walks two lists in step, so it relies on both having the same order. With items 3, 5, 8
        // and days for 3, 3, 8, item 5 sees a row of 8, writes an empty array and leaves that row
        // for item 8.
        for (auto* o = occurrences.peek(); o && o->recurringId == item.id; o = occurrences.peek()) {
            if (!firstDay) out += ',';
            firstDay = false;
            date(out, o->date);
            occurrences.take();
            // Pausing inside a row is fine, since a piece is just a stretch of text; the position
            // in both lists lives in the coroutine's frame. The row must be taken first, as it has
            // already been written.
            if (out.size() >= kPieceBytes) co_yield Writing::PieceReady{};
        }
        out += "]}";
    }
    out += "\n],\n";

    first = true;
    key(out, "budgets", true);
    out += '[';
    for (const auto& b : reader.budgets()) {
        rowStart(out, first);
        budget(out, b);
        out += '}';
    }
    out += "\n],\n";

    first = true;
    key(out, "rules", true);
    out += '[';
    for (const auto& r : reader.rules()) {
        rowStart(out, first);
        rule(out, r);
        out += '}';
    }
    out += "\n],\n";
    // Empties the buffer ahead of the imports, whose keys may be many.
    co_yield Writing::PieceReady{};

    // Each import with what it recorded and the lines it matched: all read in import order.
    auto keys =
        paged<ImportedKeyRow>([&reader](std::size_t limit) { return reader.importedKeys(limit); });
    auto links =
        paged<ImportLinkRow>([&reader](std::size_t limit) { return reader.importLinks(limit); });
    first = true;
    key(out, "imports", true);
    out += '[';
    for (const auto& record : reader.imports()) {
        rowStart(out, first);
        importFields(out, record);
        key(out, "keys");
        out += '[';
        bool firstKey = true;
        // Same walk in step as for the occurrences. Keys and links have a cursor each, so an
        // import with keys but no links moves only the first.
        for (auto* k = keys.peek(); k && k->importId == record.id; k = keys.peek()) {
            if (!firstKey) out += ',';
            firstKey = false;
            text(out, k->key);
            keys.take();
            if (out.size() >= kPieceBytes) co_yield Writing::PieceReady{};
        }
        out += ']';
        key(out, "links");
        out += '[';
        bool firstLink = true;
        for (auto* k = links.peek(); k && k->importId == record.id; k = links.peek()) {
            // Links follow one another on the import's line, so the comma is placed here rather
            // than by rowStart.
            out += firstLink ? "{" : ",{";
            firstLink = false;
            key(out, "transaction_id", true);
            // The title and date go along with the id, as the link keeps its own record of them.
            id(out, k->line.lineId);
            key(out, "title");
            text(out, k->line.title);
            key(out, "date");
            date(out, k->line.date);
            out += '}';
            links.take();
            if (out.size() >= kPieceBytes) co_yield Writing::PieceReady{};
        }
        out += "]}";
    }
    // Closes the array and the document. The coroutine then ends without another yield, and next()
    // hands over this text with its false result.
    out += "\n]}\n";
}

}  // namespace

std::shared_ptr<BodyStream> allDataDocument(std::unique_ptr<UserDataReader> reader,
                                            std::int64_t exportedAt) {
    // Built in place and shared by pointer, so the address the coroutine keeps stays right.
    return std::make_shared<AllDataDocument>(std::move(reader), exportedAt);
}

std::string utcTime(std::int64_t unixSeconds) {
    // Rounds down for times before 1970 as well: -1 gives (-1 - 86399) / 86400 = day -1, and the
    // seconds below come to 86399, or 23:59:59.
    const std::int64_t days =
        unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
    const std::int64_t seconds = unixSeconds - days * 86400;
    char time[16];
    std::snprintf(time, sizeof time, "T%02d:%02d:%02dZ", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return formatDate(fromDayNumber(days)) + time;
}

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
    // The exact length comes first, so the fixed positions read here and below all exist.
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z')
        return std::nullopt;
    const auto day = parseDate(text.substr(0, 10));
    if (!day) return std::nullopt;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        // The pairs of digits start at 11, 14 and 17, stepping over the colons.
        const char a = text[11 + 3 * i], b = text[12 + 3 * i];
        if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
        parts[i] = (a - '0') * 10 + (b - '0');
    }
    // A leap second written as :60 is refused, as unix time has no place for it.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    // The reverse of utcTime: 1970-01-02T00:01:05Z gives 86400 + 0 + 60 + 5 = 86465.
    return toDayNumber(*day) * 86400 + parts[0] * 3600 + parts[1] * 60 + parts[2];
}

}  // namespace mivelo::server::exports
