// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/common/api_error.h"
#include "server/common/money.h"
#include "server/common/text.h"
#include "server/exports/all_data.h"
#include "server/http/route_support.h"
#include "server/storage/storage.h"

namespace mivelo::server::exports {

namespace {

using nlohmann::json;

// Sent with status 409 by importAllData when writeDocument finds the account already holds data;
// problems in the document itself go out with status 400.
const char* kNotEmpty =
    "Ce compte contient déjà des données : l’import de toutes vos données ne se fait que dans un "
    "compte vide.";

// The arrays of the document, each required.
const char* const kTables[] = {"categories", "bank_accounts", "transactions", "transfers",
                               "recurring",  "budgets",       "rules",        "imports"};

// Counted with utf8Length, so an accented letter counts once although it takes several bytes.
constexpr std::size_t kTextLength = 1000;  // characters of any text of a row
// Applies to the compact text that readRow dumps from the mapping, so blanks and line breaks in
// the received document do not count towards it.
constexpr std::size_t kMappingBytes = 64 * 1024;
// Counts open containers, the document's own object included. A link of an import sits at level 5:
// top object 1, array of rows 2, row 3, "links" 4, link 5. An import mapping opens at level 4,
// which leaves it four more levels of its own.
constexpr int kMaxDepth = 8;

// Never returns, which lets the readers dereference an optional right after a failed check has
// ended in it. The details carry the machine-style path of the value, such as
// "budgets[2].end_month", beside the French message.
[[noreturn]] void invalid(const std::string& what, const std::string& details = {}) {
    throw ApiError(400, "Document invalide : " + what, details);
}

std::string guillemets(std::string_view name) { return "« " + std::string(name) + " »"; }

// Works byte by byte, so a letter written on several bytes, such as É, is not folded as one
// character. checkDocument and writeDocument must fold names the same way: the first refuses two
// categories that would fold alike, and the second relies on it when it pairs names with the
// account's categories.
std::string asciiLower(std::string text) {
    // The cast to unsigned char is required: tolower has undefined behaviour for a negative char,
    // which is what bytes above 127 are where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One element of an array of the document, read field by field: each reader refuses a missing or
// wrong value with a message that names the array, the element (from 1) and the field.
class Element {
public:
    // Keeps a reference to the JSON value, not a copy, so an Element must not outlive the value it
    // reads. In readRow that value is the one DocumentReader holds until finish() resets it.
    Element(const json& value, std::string where, std::string path)
        : value_(value), where_(std::move(where)), path_(std::move(path)) {
        if (!value_.is_object()) invalid(where_ + " : un objet est attendu.", path_);
    }

    // Each required reader is its optional twin plus a refusal of the empty result, so a missing
    // field and an explicit null get the same "valeur manquante" message, while a wrong type is
    // reported by the twin.
    Id id(const char* field) const {
        const auto value = optionalId(field);
        if (!value) missing(field);
        return *value;
    }
    // Takes an id as a positive JSON number or as a text of digits. Zero, negative numbers,
    // fractions and empty text are refused; only a missing or null field gives nullopt.
    std::optional<Id> optionalId(const char* field) const {
        const json* v = find(field);
        if (!v || v->is_null()) return std::nullopt;
        if (v->is_number_unsigned() && v->get<std::uint64_t>() > 0 &&
            v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<Id>(v->get<std::uint64_t>());
        if (v->is_string()) {
            const auto& s = v->get_ref<const std::string&>();
            Id id = 0;
            // Eighteen digits at most keep the sum below from overflowing: the largest,
            // 999,999,999,999,999,999, is under INT64_MAX. "0042" goes through 0, 0, 4, 42 and
            // gives 42, so it names the same row as the number 42.
            bool digits = !s.empty() && s.size() <= 18;
            for (char c : s) {
                if (c < '0' || c > '9') digits = false;
                if (digits) id = id * 10 + (c - '0');
            }
            if (digits && id > 0) return id;
        }
        bad(field, "un identifiant (un texte de chiffres) est attendu");
    }
    std::string text(const char* field, bool allowEmpty = true) const {
        const auto value = optionalText(field);
        if (!value) missing(field);
        if (!allowEmpty && value->empty()) bad(field, "un texte non vide est attendu");
        return *value;
    }
    // The length is checked in characters, and the result is a copy, so it stays valid once the
    // JSON value is let go. An empty string is a present value here; only text() with allowEmpty
    // false refuses it.
    std::optional<std::string> optionalText(const char* field,
                                            std::size_t maxLength = kTextLength) const {
        const json* v = find(field);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) bad(field, "un texte est attendu");
        const auto& s = v->get_ref<const std::string&>();
        if (utf8Length(s) > maxLength)
            bad(field, "texte trop long (" + std::to_string(maxLength) + " caractères au plus)");
        // The databases keep no NUL inside a text.
        if (s.find('\0') != std::string::npos) bad(field, "caractère nul non permis");
        return s;
    }
    std::int64_t integer(const char* field, std::int64_t min, std::int64_t max) const {
        const auto value = optionalInteger(field, min, max);
        if (!value) missing(field);
        return *value;
    }
    std::optional<std::int64_t> optionalInteger(const char* field, std::int64_t min,
                                                std::int64_t max) const {
        const json* v = find(field);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_number_integer()) bad(field, "un nombre entier est attendu");
        // JSON numbers above INT64_MAX are held unsigned and would turn negative in the conversion
        // to int64_t below: 9223372036854775808 would become the lowest int64_t. They are refused
        // before that conversion, since the range test comes too late to tell.
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            bad(field, "nombre hors limites");
        const auto n = v->get<std::int64_t>();
        if (n < min || n > max)
            bad(field, "nombre hors limites (de " + std::to_string(min) + " à " +
                           std::to_string(max) + ")");
        return n;
    }
    // The fallback covers a missing or null field only; a value of another type, such as 0 or
    // "true", is refused even when a fallback is given.
    bool flag(const char* field, std::optional<bool> fallback = std::nullopt) const {
        const json* v = find(field);
        if (!v || v->is_null()) {
            if (!fallback) missing(field);
            return *fallback;
        }
        if (!v->is_boolean()) bad(field, "true ou false est attendu");
        return v->get<bool>();
    }
    Date date(const char* field) const {
        const auto value = optionalDate(field);
        if (!value) missing(field);
        return *value;
    }
    std::optional<Date> optionalDate(const char* field) const {
        const json* v = find(field);
        if (!v || v->is_null()) return std::nullopt;
        return dateOf(*v, field);
    }
    // A value that is no string becomes nullopt just like a text parseDate cannot read, so both
    // end in the same message.
    Date dateOf(const json& v, const char* field) const {
        const auto day = v.is_string() ? parseDate(v.get_ref<const std::string&>()) : std::nullopt;
        if (!day) bad(field, "une date AAAA-MM-JJ est attendue");
        return *day;
    }
    std::optional<Month> optionalMonth(const char* field) const {
        const json* v = find(field);
        if (!v || v->is_null()) return std::nullopt;
        const auto m = v->is_string() ? parseMonth(v->get_ref<const std::string&>()) : std::nullopt;
        if (!m) bad(field, "un mois AAAA-MM est attendu");
        return *m;
    }
    Month month(const char* field) const {
        const auto value = optionalMonth(field);
        if (!value) missing(field);
        return *value;
    }
    // An array; missing or null: empty.
    const json& array(const char* field) const {
        // Static because the function returns a reference: a local empty array would be gone when
        // the caller loops over it.
        static const json empty = json::array();
        const json* v = find(field);
        if (!v || v->is_null()) return empty;
        if (!v->is_array()) bad(field, "un tableau est attendu");
        return *v;
    }
    // Returns nullptr for an absent key but a pointer to a null value for an explicit null, which
    // is why the readers test both.
    const json* find(const char* field) const {
        const auto it = value_.find(field);
        return it == value_.end() ? nullptr : &*it;
    }

    // The element of an array held by this one.
    Element inner(const char* field, std::size_t index) const {
        return Element((*find(field))[index],
                       where(field) + ", élément n° " + std::to_string(index + 1),
                       path_ + "." + field + "[" + std::to_string(index) + "]");
    }
    // A text of an array held by this one.
    std::string innerText(const char* field, std::size_t index) const {
        const json& v = (*find(field))[index];
        const std::string at = where(field) + ", élément n° " + std::to_string(index + 1);
        const std::string path = path_ + "." + field + "[" + std::to_string(index) + "]";
        if (!v.is_string()) invalid(at + " : un texte est attendu.", path);
        const auto& s = v.get_ref<const std::string&>();
        if (utf8Length(s) > kTextLength || s.find('\0') != std::string::npos)
            invalid(at + " : texte trop long ou contenant un caractère nul.", path);
        return s;
    }
    // Same precondition as inner(): the index comes from a loop over array(field).
    Date innerDate(const char* field, std::size_t index) const {
        const json& v = (*find(field))[index];
        const auto day = v.is_string() ? parseDate(v.get_ref<const std::string&>()) : std::nullopt;
        if (!day)
            invalid(where(field) + ", élément n° " + std::to_string(index + 1) +
                        " : une date AAAA-MM-JJ est attendue.",
                    path_ + "." + field + "[" + std::to_string(index) + "]");
        return *day;
    }

    // Builds the two names of a value: the message counts elements from 1 and the path from 0. A
    // bad date in the third transaction gives "élément n° 3, champ « date »" with the path
    // "transactions[2].date".
    [[noreturn]] void bad(const char* field, const std::string& expected) const {
        invalid(where(field) + " : " + expected + ".", path_ + "." + field);
    }
    [[noreturn]] void missing(const char* field) const { bad(field, "valeur manquante"); }
    std::string where(const char* field) const { return where_ + ", champ " + guillemets(field); }

private:
    const json& value_;
    std::string where_;
    std::string path_;
};

// ---- the document's rows ----

struct DocCategory {
    // The id the document gives the row, here and in the structs below. It serves to resolve
    // references inside the document; writeDocument maps it to the id the row gets when it is
    // inserted.
    Id id = 0;
    std::string name;
    bool starter = false;
};

// A bank account with what is stored beside it: the import mapping as JSON text, absent when the
// document has none, and the statement numbers, which checkDocument keeps unique over all
// accounts.
struct DocAccount {
    Id id = 0;
    BankAccountInput fields;
    std::optional<std::string> mapping;
    std::vector<std::string> numbers;
};

// The references inside row (category, account, transfer, recurring, import) are document ids.
// writeDocument replaces them in a copy, so this struct keeps the document's ids throughout.
struct DocLine {
    Id id = 0;
    LineRow row;
};

struct DocRecurring {
    Id id = 0;
    RecurringInput fields;
    std::vector<Date> occurrences;
};

struct DocBudget {
    Id id = 0;
    BudgetInput fields;
};

struct DocRule {
    Id id = 0;
    CategoryRuleInput fields;
    int position = 0;
};

// The lineId of each link names a transaction of the document, not a stored line, until
// writeDocument translates it in its last pass over the imports.
struct DocImport {
    Id id = 0;
    ImportRecord record;
    std::vector<std::string> keys;
    std::vector<LinkedLine> links;
};

// Everything read from the document, filled by DocumentReader and constant afterwards.
// checkDocument and checkQuotas have to pass before writeDocument uses it, because the latter
// looks references up without handling a failed lookup.
struct Document {
    // Empty until format_version is read, so that checkDocument can tell an absent version from a
    // wrong one, which top() refuses at once.
    std::optional<std::int64_t> version;
    // Names of the known arrays that were opened. Needed because an empty array and an absent one
    // both leave their vector empty, yet only the absent one is refused.
    std::set<std::string> arrays;
    std::vector<DocCategory> categories;
    std::vector<DocAccount> accounts;
    // The long ones grow without moving what they hold.
    std::deque<DocLine> lines;
    std::deque<TransferRow> transfers;
    std::vector<DocRecurring> recurring;
    std::vector<DocBudget> budgets;
    std::vector<DocRule> rules;
    std::vector<DocImport> imports;
};

std::string placeOf(std::string_view table, std::size_t index) {
    return guillemets(table) + ", élément n° " + std::to_string(index + 1);
}
std::string pathOf(std::string_view table, std::size_t index) {
    return std::string(table) + "[" + std::to_string(index) + "]";
}

// One element of an array read into its row.
void readRow(Document& doc, std::string_view table, std::size_t index, const json& value) {
    const Element e(value, placeOf(table, index), pathOf(table, index));
    if (table == "categories") {
        // A braced list is evaluated from left to right, so the id is checked first, then the
        // name, then the flag.
        doc.categories.push_back({e.id("id"), e.text("name", false), e.flag("starter", false)});
    } else if (table == "bank_accounts") {
        DocAccount a;
        a.id = e.id("id");
        a.fields.name = e.text("name", false);
        a.fields.bankName = e.optionalText("bank_name").value_or("");
        a.fields.iban = e.optionalText("iban");
        // The one amount that may be negative. The amounts of transactions, transfers and
        // recurring rows start at 0, and a required is_income flag goes with those of transactions
        // and recurring rows.
        a.fields.initialCents = e.integer("initial_cents", -kMaxAmountCents, kMaxAmountCents);
        if (const json* m = e.find("import_mapping"); m && !m->is_null()) {
            if (!m->is_object()) e.bad("import_mapping", "un objet est attendu");
            // Stored as compact text. The replace handler puts a substitute character in place of
            // invalid UTF-8 where the default handler would throw, and the size limit is tested on
            // this dumped text.
            a.mapping = m->dump(-1, ' ', false, json::error_handler_t::replace);
            if (a.mapping->size() > kMappingBytes) e.bad("import_mapping", "objet trop grand");
        }
        const json& numbers = e.array("statement_numbers");
        for (std::size_t i = 0; i < numbers.size(); ++i)
            a.numbers.push_back(e.innerText("statement_numbers", i));
        doc.accounts.push_back(std::move(a));
    } else if (table == "transactions") {
        DocLine l;
        l.id = e.id("id");
        auto& f = l.row.fields;
        f.title = e.text("title");
        f.categoryId = e.optionalId("category_id");
        f.categoryName = e.text("category_name");
        f.amountCents = e.integer("amount_cents", 0, kMaxAmountCents);
        f.isIncome = e.flag("is_income");
        f.date = e.date("date");
        f.bankAccountId = e.optionalId("bank_account_id");
        l.row.isTransfer = e.flag("is_transfer", false);
        l.row.transferId = e.optionalId("transfer_id");
        l.row.recurringId = e.optionalId("recurring_id");
        l.row.occurrenceDate = e.optionalDate("occurrence_date");
        l.row.importId = e.optionalId("import_id");
        l.row.externalId = e.optionalText("external_id");
        doc.lines.push_back(std::move(l));
    } else if (table == "transfers") {
        TransferRow t;
        t.id = e.id("id");
        t.sourceAccountId = e.optionalId("source_account_id");
        t.destinationAccountId = e.optionalId("destination_account_id");
        t.amountCents = e.integer("amount_cents", 0, kMaxAmountCents);
        t.date = e.date("date");
        t.description = e.optionalText("description");
        doc.transfers.push_back(std::move(t));
    } else if (table == "recurring") {
        DocRecurring r;
        r.id = e.id("id");
        auto& f = r.fields;
        f.title = e.text("title");
        f.categoryId = e.optionalId("category_id");
        f.categoryName = e.text("category_name");
        f.amountCents = e.integer("amount_cents", 0, kMaxAmountCents);
        f.isIncome = e.flag("is_income");
        f.frequency = e.text("frequency");
        // The value is kept as text, so this test is what limits it to the three frequencies.
        if (f.frequency != "monthly" && f.frequency != "weekly" && f.frequency != "yearly")
            e.bad("frequency", "« monthly », « weekly » ou « yearly » est attendu");
        f.dayOfMonth = static_cast<int>(e.integer("day_of_month", 1, 31));
        f.firstRun = e.date("first_run");
        f.nextRun = e.date("next_run");
        f.endDate = e.optionalDate("end_date");
        f.bankAccountId = e.optionalId("bank_account_id");
        f.isActive = e.flag("is_active");
        const json& days = e.array("occurrences");
        for (std::size_t i = 0; i < days.size(); ++i)
            r.occurrences.push_back(e.innerDate("occurrences", i));
        doc.recurring.push_back(std::move(r));
    } else if (table == "budgets") {
        DocBudget b;
        b.id = e.id("id");
        b.fields.categoryId = e.id("category_id");
        b.fields.amountCents = e.integer("amount_cents", 1, kMaxAmountCents);
        b.fields.rollover = e.flag("rollover", false);
        b.fields.startMonth = e.month("start_month");
        b.fields.endMonth = e.optionalMonth("end_month");
        // Equal months are accepted and make a budget of one month. The overlap test in
        // checkDocument relies on the end never coming before the start.
        if (b.fields.endMonth && *b.fields.endMonth < b.fields.startMonth)
            e.bad("end_month", "le mois de fin précède le mois de début");
        doc.budgets.push_back(std::move(b));
    } else if (table == "rules") {
        DocRule r;
        r.id = e.id("id");
        const auto match = parseRuleMatch(e.text("match"));
        if (!match)
            e.bad("match", "« contains », « starts_with », « equals » ou « regex » est attendu");
        r.fields.match = *match;
        r.fields.text = e.text("text", false);
        r.fields.amountMinCents = e.optionalInteger("amount_min_cents", 0, kMaxAmountCents);
        r.fields.amountMaxCents = e.optionalInteger("amount_max_cents", 0, kMaxAmountCents);
        r.fields.categoryId = e.id("category_id");
        r.position = static_cast<int>(e.integer("position", 0, 1'000'000));
        doc.rules.push_back(std::move(r));
    } else if (table == "imports") {
        DocImport i;
        i.id = e.id("id");
        auto& f = i.record.fields;
        f.bankAccountId = e.id("bank_account_id");
        f.fileName = e.text("file_name");
        f.format = e.text("format", false);
        f.layout = e.optionalText("layout");
        const auto created = parseUtcTime(e.text("created_at"));
        if (!created) e.bad("created_at", "une heure AAAA-MM-JJTHH:MM:SSZ est attendue");
        f.createdAt = *created;
        i.record.added = e.integer("added", 0, INT64_MAX);
        i.record.linked = e.integer("linked", 0, INT64_MAX);
        i.record.skipped = e.integer("skipped", 0, INT64_MAX);
        const json& keys = e.array("keys");
        for (std::size_t k = 0; k < keys.size(); ++k) i.keys.push_back(e.innerText("keys", k));
        const json& links = e.array("links");
        for (std::size_t k = 0; k < links.size(); ++k) {
            // A link is an object inside the row, read through its own Element so that an error
            // names both the import and the link.
            const Element link = e.inner("links", k);
            i.links.push_back(
                LinkedLine{link.id("transaction_id"), link.text("title"), link.date("date")});
        }
        doc.imports.push_back(std::move(i));
    }
}

// The document read as it is parsed: the value of each element of an array is built alone, read
// into its row, then let go, so that a document of hundreds of thousands of lines never stands as
// one tree in memory.
class DocumentReader final : public json::json_sax_t {
public:
    // Handles the parser's events with a small state machine. depth_ counts open containers; at
    // any moment the reader is skipping an unknown value (skipping_), building one value in value_
    // (building_), or between values. table_ is set while an array of rows is open. Handlers
    // return true or throw, so parsing never stops quietly halfway.
    explicit DocumentReader(Document& doc) : doc_(doc) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    // Belongs to the interface the parser calls; JSON text has no binary values.
    bool binary(binary_t&) override { return scalar(nullptr); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override {
        // True only for an array that is directly a value of the top object. It is not passed to
        // open(), since building it would hold all of its rows at once.
        if (depth_ == 1 && !skipping_ && !building_) {
            // An array of rows: its elements are built one at a time.
            ++depth_;
            const auto known = std::find(std::begin(kTables), std::end(kTables), topKey_);
            if (known == std::end(kTables)) {
                // Unknown arrays are passed over without an error. skipDepth_ is 2 here, and
                // close() ends the skipping when the depth falls back to 1.
                skipping_ = true;
                skipDepth_ = depth_;
                return true;
            }
            // A second array of the same name would append to the first one's rows while index_
            // restarts at 0, and the places named in messages would no longer match.
            if (!doc_.arrays.insert(topKey_).second)
                invalid("le tableau " + guillemets(topKey_) + " apparaît deux fois.");
            table_ = topKey_;
            index_ = 0;
            return true;
        }
        return open(json::array());
    }
    bool key(string_t& name) override {
        // Keys of the top object go to topKey_, which must survive while the value under it is
        // read; keys inside a value being built go to key_. Keys in skipped values are dropped.
        if (depth_ == 1 && !building_) {
            topKey_ = name;
            return true;
        }
        if (building_) key_ = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override {
        // The end of an array of rows, not of an array inside a row: there building_ is still true
        // and the depth greater. Clearing table_ lets the next top-level value be treated as such
        // by open() and finish().
        if (depth_ == 2 && !table_.empty() && !building_) {
            table_.clear();
            --depth_;
            return true;
        }
        return close();
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        throw ApiError(400, "Le document n’est pas du JSON valide (octet n° " +
                                std::to_string(position) + ").");
    }

private:
    template <class V>
    bool scalar(V&& value) {
        // No container is open yet, so the whole document is a bare value such as 12 or "abc".
        if (depth_ == 0) invalid("le document doit être un objet JSON.");
        if (skipping_) return true;
        if (building_) {
            // Inside an object or array the stack is not empty and the value is only attached to
            // its parent; the element is finished later, by close().
            put(json(std::forward<V>(value)));
            if (stack_.empty()) finish();
            return true;
        }
        if (depth_ == 1) {
            top(json(std::forward<V>(value)));
            return true;
        }
        // An element of an array of rows that is no object: built to be refused by name.
        building_ = true;
        put(json(std::forward<V>(value)));
        finish();
        return true;
    }
    // Handles the start of a container, except arrays directly under the top object, which
    // start_array deals with.
    bool open(json container) {
        if (depth_ == 0) {
            if (!container.is_object()) invalid("le document doit être un objet JSON.");
            ++depth_;
            return true;
        }
        // Tested before the skipping test, so values that are ignored also count towards the
        // limit.
        if (++depth_ > kMaxDepth) invalid("le document est trop imbriqué.");
        if (skipping_) return true;
        if (depth_ == 2 && table_.empty()) {
            // A value of the top object other than a known array (the profile), or an unknown one.
            if (topKey_ != "profile") {
                skipping_ = true;
                skipDepth_ = depth_;
                return true;
            }
        }
        building_ = true;
        stack_.push_back(put(std::move(container)));
        return true;
    }
    // Must mirror open(): one level down and, while building, one container off the stack. An
    // empty stack means the outermost container of the value has just ended.
    bool close() {
        --depth_;
        if (skipping_) {
            // The depth is already lowered here. A skipped value opened at 2 with an object inside
            // goes 2, 3, 2, 1, and skipping stops only at 1.
            if (depth_ < skipDepth_) skipping_ = false;
            return true;
        }
        if (building_) {
            stack_.pop_back();
            if (stack_.empty()) finish();
        }
        return true;
    }
    // Attaches a value to the innermost open container, or makes it the root, and returns where it
    // now lives so that open() can stack it. The stacked pointers stay valid because only the
    // innermost container grows: a push_back may move earlier elements of an array, but those are
    // closed and off the stack.
    json* put(json value) {
        if (stack_.empty()) {
            value_ = std::move(value);
            return &value_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A key repeated in one object overwrites the earlier value, so the last one counts. key_
        // is used before any key of a nested object can replace it.
        return &(parent[key_] = std::move(value));
    }
    // A value complete: an element of an array of rows, or a value of the top object.
    void finish() {
        building_ = false;
        // With table_ set the value is a row; otherwise it belongs to the top object. readRow
        // copies what it needs, so the tree can be released right after.
        if (!table_.empty())
            readRow(doc_, table_, index_++, value_);
        else
            top(std::move(value_));
        value_ = nullptr;
    }
    void top(json value) {
        // Other top-level values, the profile among them, are read and dropped here. The version
        // is checked as soon as it is met, so a document that puts it first is refused before its
        // rows are read.
        if (topKey_ != "format_version") return;
        if (!value.is_number_integer())
            invalid("le champ « format_version » doit être un nombre entier.");
        doc_.version = value.get<std::int64_t>();
        if (*doc_.version != kAllDataFormat)
            throw ApiError(400, "Version du document inconnue : " + std::to_string(*doc_.version) +
                                    " (ce serveur lit la version " +
                                    std::to_string(kAllDataFormat) + ").");
    }

    Document& doc_;
    int depth_ = 0;
    std::string topKey_;
    std::string table_;  // the array of rows being read, if any
    std::size_t index_ = 0;
    bool skipping_ = false;
    int skipDepth_ = 0;
    bool building_ = false;
    json value_;
    std::vector<json*> stack_;
    std::string key_;
};

// ---- what the rows name ----

// The positions of a table's rows by their document id, each id once.
template <class Rows, class IdOf>
std::unordered_map<Id, std::size_t> indexById(const Rows& rows, const char* table, IdOf idOf) {
    std::unordered_map<Id, std::size_t> index;
    index.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!index.emplace(idOf(rows[i]), i).second)
            invalid(placeOf(table, i) + ", champ « id » : l’identifiant « " +
                        std::to_string(idOf(rows[i])) + " » est déjà celui d’un autre élément.",
                    pathOf(table, i) + ".id");
    return index;
}

// A reference that is absent passes, since only a given id has to exist. Passing means the later
// lookups in mapped() and at() will find the id, provided the row's array was indexed.
template <class Index>
void checkReference(const Index& index, const std::optional<Id>& id, const char* table,
                    std::size_t i, const char* field, const char* target,
                    const std::string& inner = {}) {
    if (!id || index.count(*id)) return;
    invalid(placeOf(table, i) + inner + ", champ " + guillemets(field) + " : aucun élément de " +
                guillemets(target) + " ne porte l’identifiant « " + std::to_string(*id) + " ».",
            pathOf(table, i) + "." + field);
}

// Every reference names a row of the document, and the rows keep what the databases hold unique.
void checkDocument(const Document& doc) {
    // An empty array passes, because start_array records the name when the array opens. A table
    // given as null or as an object was never recorded and is refused here.
    for (const char* table : kTables)
        if (!doc.arrays.count(table)) invalid("le tableau " + guillemets(table) + " est absent.");
    if (!doc.version) invalid("le champ « format_version » est absent.");

    const auto categories =
        indexById(doc.categories, "categories", [](const DocCategory& c) { return c.id; });
    const auto accounts =
        indexById(doc.accounts, "bank_accounts", [](const DocAccount& a) { return a.id; });
    const auto transfers =
        indexById(doc.transfers, "transfers", [](const TransferRow& t) { return t.id; });
    const auto recurring =
        indexById(doc.recurring, "recurring", [](const DocRecurring& r) { return r.id; });
    const auto imports = indexById(doc.imports, "imports", [](const DocImport& i) { return i.id; });
    indexById(doc.budgets, "budgets", [](const DocBudget& b) { return b.id; });
    indexById(doc.rules, "rules", [](const DocRule& r) { return r.id; });

    std::unordered_set<std::string> names;
    // Names are compared folded, so "Courses" and "COURSES" clash. writeDocument counts on this:
    // each built-in category is then claimed by one document category at most.
    for (std::size_t i = 0; i < doc.categories.size(); ++i)
        if (!names.insert(asciiLower(doc.categories[i].name)).second)
            invalid(placeOf("categories", i) +
                        ", champ « name » : une autre catégorie porte déjà "
                        "ce nom.",
                    pathOf("categories", i) + ".name");
    std::unordered_set<std::string> numbers;
    for (std::size_t i = 0; i < doc.accounts.size(); ++i)
        for (const auto& n : doc.accounts[i].numbers)
            if (!numbers.insert(n).second)
                invalid(placeOf("bank_accounts", i) +
                            ", champ « statement_numbers » : le numéro « " + n +
                            " » est déjà celui d’un autre compte.",
                        pathOf("bank_accounts", i) + ".statement_numbers");

    // Line ids, sorted, for the links to find theirs.
    std::vector<std::pair<Id, std::size_t>> lineIds;
    lineIds.reserve(doc.lines.size());
    std::set<std::pair<Id, std::string>> externalIds;
    std::set<std::pair<Id, Date>> occurrences;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const auto& l = doc.lines[i];
        lineIds.emplace_back(l.id, i);
        checkReference(categories, l.row.fields.categoryId, "transactions", i, "category_id",
                       "categories");
        checkReference(accounts, l.row.fields.bankAccountId, "transactions", i, "bank_account_id",
                       "bank_accounts");
        checkReference(transfers, l.row.transferId, "transactions", i, "transfer_id", "transfers");
        checkReference(recurring, l.row.recurringId, "transactions", i, "recurring_id",
                       "recurring");
        checkReference(imports, l.row.importId, "transactions", i, "import_id", "imports");
        // An external id is compared only among lines of one account; lines that lack the account
        // or the external id are left out and may repeat.
        if (l.row.fields.bankAccountId && l.row.externalId &&
            !externalIds.emplace(*l.row.fields.bankAccountId, *l.row.externalId).second)
            invalid(placeOf("transactions", i) +
                        ", champ « external_id » : une autre ligne du même compte porte déjà cet "
                        "identifiant bancaire.",
                    pathOf("transactions", i) + ".external_id");
        // A line counts here only with both a recurring id and an occurrence date. Two lines of
        // one recurring row on different dates are fine.
        if (l.row.recurringId && l.row.occurrenceDate &&
            !occurrences.emplace(*l.row.recurringId, *l.row.occurrenceDate).second)
            invalid(placeOf("transactions", i) +
                        ", champ « occurrence_date » : une autre ligne du même prélèvement porte "
                        "déjà cette échéance.",
                    pathOf("transactions", i) + ".occurrence_date");
    }
    std::sort(lineIds.begin(), lineIds.end());
    for (std::size_t k = 1; k < lineIds.size(); ++k)
        if (lineIds[k].first == lineIds[k - 1].first) {
            // The larger position is the later row, which makes the message agree with the one
            // indexById gives for other tables.
            const auto i = std::max(lineIds[k].second, lineIds[k - 1].second);
            invalid(placeOf("transactions", i) + ", champ « id » : l’identifiant « " +
                        std::to_string(lineIds[k].first) + " » est déjà celui d’un autre élément.",
                    pathOf("transactions", i) + ".id");
        }

    for (std::size_t i = 0; i < doc.transfers.size(); ++i) {
        checkReference(accounts, doc.transfers[i].sourceAccountId, "transfers", i,
                       "source_account_id", "bank_accounts");
        checkReference(accounts, doc.transfers[i].destinationAccountId, "transfers", i,
                       "destination_account_id", "bank_accounts");
    }
    for (std::size_t i = 0; i < doc.recurring.size(); ++i) {
        checkReference(categories, doc.recurring[i].fields.categoryId, "recurring", i,
                       "category_id", "categories");
        checkReference(accounts, doc.recurring[i].fields.bankAccountId, "recurring", i,
                       "bank_account_id", "bank_accounts");
    }
    // A category's budgets share no month.
    std::vector<std::size_t> byCategory(doc.budgets.size());
    for (std::size_t i = 0; i < doc.budgets.size(); ++i) {
        byCategory[i] = i;
        checkReference(categories, doc.budgets[i].fields.categoryId, "budgets", i, "category_id",
                       "categories");
    }
    std::sort(byCategory.begin(), byCategory.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = doc.budgets[a].fields;
        const auto& y = doc.budgets[b].fields;
        return std::tie(x.categoryId, x.startMonth) < std::tie(y.categoryId, y.startMonth);
    });
    for (std::size_t k = 1; k < byCategory.size(); ++k) {
        const auto& before = doc.budgets[byCategory[k - 1]].fields;
        const auto& after = doc.budgets[byCategory[k]].fields;
        // Comparing neighbours is enough: sorted by start, if each budget ends before the next one
        // starts, none can reach a later one. January to March followed by a start in March
        // clashes, a start in April does not, and a budget without an end clashes with any later
        // one of its category.
        if (before.categoryId == after.categoryId &&
            (!before.endMonth || *before.endMonth >= after.startMonth))
            invalid(placeOf("budgets", byCategory[k]) +
                        ", champ « start_month » : un autre budget de la même catégorie couvre "
                        "déjà ce mois.",
                    pathOf("budgets", byCategory[k]) + ".start_month");
    }
    for (std::size_t i = 0; i < doc.rules.size(); ++i)
        checkReference(categories, std::optional<Id>(doc.rules[i].fields.categoryId), "rules", i,
                       "category_id", "categories");
    for (std::size_t i = 0; i < doc.imports.size(); ++i) {
        const auto& record = doc.imports[i];
        checkReference(accounts, std::optional<Id>(record.record.fields.bankAccountId), "imports",
                       i, "bank_account_id", "bank_accounts");
        for (std::size_t k = 0; k < record.links.size(); ++k) {
            const Id line = record.links[k].lineId;
            // Position 0 is the smallest possible, so the search lands on the first pair with this
            // id, or on the next greater id when there is none.
            const auto found = std::lower_bound(lineIds.begin(), lineIds.end(),
                                                std::pair<Id, std::size_t>(line, 0));
            if (found == lineIds.end() || found->first != line)
                invalid(placeOf("imports", i) + ", champ « links », élément n° " +
                            std::to_string(k + 1) +
                            ", champ « transaction_id » : aucun élément de « transactions » ne "
                            "porte l’identifiant « " +
                            std::to_string(line) + " ».",
                        pathOf("imports", i) + ".links[" + std::to_string(k) + "].transaction_id");
        }
    }
}

// Comparing the document's own counts is sufficient because writeDocument only writes to an
// account without data. A count equal to the limit passes: with a limit of 100, 100 rows are
// accepted and 101 are not. Transfers and imports are not counted here.
void checkQuotas(const Document& doc, const Quotas& quotas) {
    const auto over = [](std::size_t n, std::int64_t limit) {
        return static_cast<std::int64_t>(n) > limit;
    };
    if (over(doc.categories.size(), quotas.categories))
        quotaReached("catégories", quotas.categories);
    if (over(doc.accounts.size(), quotas.accounts))
        quotaReached("comptes bancaires", quotas.accounts);
    if (over(doc.lines.size(), quotas.transactions))
        quotaReached("transactions", quotas.transactions);
    if (over(doc.recurring.size(), quotas.recurring))
        quotaReached("prélèvements récurrents", quotas.recurring);
    if (over(doc.rules.size(), quotas.rules)) quotaReached("règles", quotas.rules);
    if (over(doc.budgets.size(), quotas.budgets)) quotaReached("budgets", quotas.budgets);
}

// An absent reference stays absent. at() throws for an unknown id, which checkDocument has already
// ruled out for every reference mapped here.
std::optional<Id> mapped(const std::unordered_map<Id, Id>& ids, const std::optional<Id>& id) {
    if (!id) return std::nullopt;
    return ids.at(*id);
}

// The rows written, in one transaction, each reference mapped to the id its row got. False (and
// nothing kept) when the account holds data.
bool writeDocument(WriteRows& rows, Id userId, const Document& doc) {
    // Comes before the first write, and inside the same transaction as the writes that follow.
    if (rows.holdsData(userId)) return false;

    // The account's built-in categories stand for the document's of the same name; those the
    // document does not name were deleted where it comes from.
    std::unordered_map<Id, Id> categories;
    std::unordered_map<std::string, Category> starters;
    for (auto& c : rows.categories(userId)) starters.emplace(asciiLower(c.name), c);
    for (const auto& c : doc.categories) {
        const auto found = starters.find(asciiLower(c.name));
        // With built-in categories Courses and Loisirs and a document that names only "courses",
        // the document's id maps to the existing Courses, which leaves the map, and Loisirs is
        // what the loop below deletes.
        if (found == starters.end()) {
            categories[c.id] = rows.insertCategoryRow(userId, c.name, c.starter);
            continue;
        }
        categories[c.id] = found->second.id;
        if (!c.starter) rows.adoptCategory(found->second.id);
        // Required for the loop below: what remains in the map is deleted, so a category in use
        // has to be taken out.
        starters.erase(found);
    }
    for (const auto& [name, unnamed] : starters)
        rows.deleteOwned(Owned::Category, userId, unnamed.id);

    // Accounts and categories come first because the later rows refer to them. Each loop fills a
    // map from document id to new id, and the order recurring, transfers, imports, then lines
    // means a line finds all of its references already stored.
    std::unordered_map<Id, Id> accounts;
    for (const auto& a : doc.accounts) {
        const Id id = rows.insertBankAccount(userId, a.fields);
        accounts[a.id] = id;
        if (a.mapping) rows.saveImportMapping(id, *a.mapping);
        for (const auto& number : a.numbers) rows.saveStatementAccount(userId, number, id);
    }

    std::unordered_map<Id, Id> recurring;
    for (const auto& r : doc.recurring) {
        // A copy, as the document is constant and its ids are still needed as keys of the maps.
        RecurringInput fields = r.fields;
        fields.categoryId = mapped(categories, fields.categoryId);
        fields.bankAccountId = mapped(accounts, fields.bankAccountId);
        const Id id = rows.insertRecurring(userId, fields);
        recurring[r.id] = id;
        for (const auto& day : r.occurrences) rows.recordOccurrence(id, day);
    }

    std::unordered_map<Id, Id> transfers;
    transfers.reserve(doc.transfers.size());
    for (const auto& t : doc.transfers) {
        TransferRow row = t;
        row.sourceAccountId = mapped(accounts, row.sourceAccountId);
        row.destinationAccountId = mapped(accounts, row.destinationAccountId);
        transfers[t.id] = rows.insertTransferRow(userId, row);
    }

    std::unordered_map<Id, Id> imports;
    for (const auto& i : doc.imports) {
        ImportRecord record = i.record;
        record.fields.bankAccountId = accounts.at(record.fields.bankAccountId);
        const Id id = rows.insertImportRow(userId, record);
        imports[i.id] = id;
        // The keys are recorded under the new account id, already replaced in the record just
        // above, and the new import id.
        rows.recordImported(record.fields.bankAccountId, id, i.keys);
    }

    // Only the lines an import matched are looked up again.
    std::unordered_map<Id, Id> linked;
    for (const auto& i : doc.imports)
        for (const auto& link : i.links) linked.emplace(link.lineId, 0);
    constexpr std::size_t kChunk = 2000;
    std::vector<LineRow> chunk;
    chunk.reserve(std::min(kChunk, doc.lines.size()));
    // Lines go in by blocks so that only one block of copies exists at a time. With 4,500 lines
    // the blocks are 0 to 1999, 2000 to 3999 and 4000 to 4499.
    for (std::size_t start = 0; start < doc.lines.size(); start += kChunk) {
        const std::size_t end = std::min(doc.lines.size(), start + kChunk);
        chunk.clear();
        for (std::size_t k = start; k < end; ++k) {
            LineRow row = doc.lines[k].row;
            row.userId = userId;
            row.fields.categoryId = mapped(categories, row.fields.categoryId);
            row.fields.bankAccountId = mapped(accounts, row.fields.bankAccountId);
            row.transferId = mapped(transfers, row.transferId);
            row.recurringId = mapped(recurring, row.recurringId);
            row.importId = mapped(imports, row.importId);
            chunk.push_back(std::move(row));
        }
        const auto ids = rows.insertLineRows(chunk);
        for (std::size_t k = start; k < end; ++k)
            if (auto found = linked.find(doc.lines[k].id); found != linked.end())
                found->second = ids[k - start];
    }
    // Links need both the import's and the line's new ids, so they are written only after all
    // lines. checkDocument has made sure each linked line exists, so no placeholder is left by
    // now.
    for (const auto& i : doc.imports)
        for (const auto& link : i.links)
            rows.insertImportLink(imports.at(i.id),
                                  LinkedLine{linked.at(link.lineId), link.title, link.date});

    for (const auto& b : doc.budgets) {
        BudgetInput fields = b.fields;
        fields.categoryId = categories.at(fields.categoryId);
        rows.insertBudget(userId, fields);
    }
    for (const auto& r : doc.rules) {
        CategoryRuleInput fields = r.fields;
        // A budget or a rule always has a category, so the id is looked up directly instead of
        // through mapped().
        fields.categoryId = categories.at(fields.categoryId);
        rows.insertRule(userId, fields, r.position);
    }
    return true;
}

}  // namespace

// Runs in four steps: the parser feeds DocumentReader, which fills doc row by row; checkDocument
// tests ids, references and unique values; checkQuotas compares sizes; writeDocument stores the
// rows in one write. The order matters: an error in the first three steps is thrown before the
// storage is touched, and writeDocument depends on the references having been checked.
AllDataCounts importAllData(Storage& storage, Id userId, std::string_view document,
                            const Quotas& quotas) {
    Document doc;
    DocumentReader reader(doc);
    // The result is not needed, as the handlers either return true or throw, and a syntax error
    // reaches parse_error, which throws too.
    json::sax_parse(document.data(), document.data() + document.size(), &reader);
    checkDocument(doc);
    checkQuotas(doc, quotas);
    bool written = false;
    storage.write([&](WriteRows& rows) {
        written = writeDocument(rows, userId, doc);
        // Passes the outcome to storage.write and also keeps it outside the lambda, where it
        // decides between the 409 answer and the counts.
        return written;
    });
    if (!written) throw ApiError(409, kNotEmpty);
    const auto n = [](const auto& rows) { return static_cast<std::int64_t>(rows.size()); };
    // Filled by position, so the order must follow the members of AllDataCounts. The counts are
    // those of the document: a category matched to a built-in one is included, although no new row
    // was inserted for it.
    return AllDataCounts{n(doc.categories), n(doc.accounts), n(doc.lines), n(doc.transfers),
                         n(doc.recurring),  n(doc.budgets),  n(doc.rules), n(doc.imports)};
}

}  // namespace mivelo::server::exports
