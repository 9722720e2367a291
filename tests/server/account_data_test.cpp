// SPDX-License-Identifier: GPL-3.0-or-later
// All of a user's data through the API of the real server: the document of every row, imported on
// the other storage and exported again the same; the imports refused (an account holding data, a
// document that is wrong somewhere, past a quota) writing nothing; the document of a large account
// read slowly or left midway; and the closing of an account, after which no row of it is left in
// any table of the database, read from the database's own catalogue.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>

#include <pqxx/pqxx>

#include "tests/server/support/pg_cluster.h"
#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every account made by fillEveryTable is registered with this password, and the closing tests
// send it back as the right one, so the two must stay the same constant.
const char* kPassword = "motdepasse1";

std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Reads zero past the end, so that a last group of one or two bytes goes through the same
        // shifts as a full one. The cast to unsigned char matters for accented text: where char is
        // signed, a UTF-8 byte of 0x80 or more would otherwise extend its sign over the two other
        // bytes of n.
        const auto at = [&](std::size_t k) {
            return k < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[k]))
                                    : 0u;
        };
        const unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // A position that no input byte reaches becomes "=" rather than the "A" its zero bits
        // would spell, which is how a decoder learns the true length of the last group.
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// The reply's JSON, the test failing (and an empty object given) on another status.
json expect(const HttpResult& r, int status, const std::string& what) {
    // A non-fatal check: the caller goes on after a wrong status, so one run can report several
    // failed steps of a fixture.
    EXPECT_EQ(r.status, status) << what << ": " << r.body;
    // A body that does not parse comes back as a discarded value, on which value() would throw.
    // The empty object put in its place lets callers read with defaults, and serves for a reply
    // without a body such as the 204 of a deletion.
    auto j = r.json();
    return j.is_discarded() ? json::object() : j;
}

// Requires a 201 and gives the new row's id as text, whether the API wrote it as a string or as a
// number. With no id in the reply the result is an empty string, the failed status having been
// reported already by expect.
std::string idOf(const HttpResult& r, const std::string& what) {
    const auto j = expect(r, 201, what);
    return j.contains("id") ? (j["id"].is_string() ? j["id"].get<std::string>()
                                                   : std::to_string(j["id"].get<long long>()))
                            : std::string();
}

// An OFX statement of one account: `lines` of (yyyymmdd, amount with a point, bank id, label).
std::string ofx(const std::vector<std::array<std::string, 4>>& lines) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\" "
        "SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n<OFX><SIGNONMSGSRSV1><SONRS>"
        "<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS><DTSERVER>20260203</DTSERVER>"
        "<LANGUAGE>FRA</LANGUAGE></SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS><TRNUID>1"
        "</TRNUID><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS><STMTRS><CURDEF>EUR"
        "</CURDEF><BANKACCTFROM><BANKID>17515</BANKID><BRANCHID>90000</BRANCHID><ACCTID>"
        "FR7617515900000812345678901</ACCTID><ACCTTYPE>CHECKING</ACCTTYPE></BANKACCTFROM>"
        "<BANKTRANLIST><DTSTART>20000101</DTSTART><DTEND>20991231</DTEND>";
    // The four values go into the XML as they are, without escaping, so a label holding "&" or "<"
    // would break the statement. The type is POS whatever the line is; the sign of the amount is
    // what tells money going out from money coming in.
    for (const auto& [day, amount, id, label] : lines)
        out += "<STMTTRN><TRNTYPE>POS</TRNTYPE><DTPOSTED>" + day + "</DTPOSTED><TRNAMT>" + amount +
               "</TRNAMT><FITID>" + id + "</FITID><NAME>" + label + "</NAME></STMTTRN>";
    return out +
           "</BANKTRANLIST><LEDGERBAL><BALAMT>0</BALAMT><DTASOF>20260203</DTASOF></LEDGERBAL>"
           "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
}

// A user with a row in every table of the database: categories (their own, and the built-in ones),
// accounts (one deleted, leaving a transfer without its side), lines with and without account and
// category, transfers, a recurring item with a booked day, a budget, a rule, two imports (an OFX
// one that matched the booked line and named the bank account number, a CSV one with its column
// mapping), a reset code, a failed sign-in and a session.
struct Filled {
    std::string token;
    std::string email;
};

// Builds the user through the API alone, in an order that the rows impose: accounts and categories
// before the lines naming them, the booked rent before the statement that matches it. The checks
// inside are non-fatal, so a step that fails shows under its own name and may bring later failures
// with it. It can be called several times on one server, with another e-mail each time. A new
// table holding users' data needs a row written here, or the test of the closed account fails.
Filled fillEveryTable(ServerProcess& server, const std::string& email) {
    const HttpClient http = server.client();
    Filled f;
    f.email = email;
    f.token = server.registerUser(email, kPassword, "Camille");
    const std::string& t = f.token;
    const std::string leisure =
        idOf(http.post("/api/categories", {{"name", "Loisirs"}}, t), "category");
    // This category is one of the built-in ones, not created here, so its id is found by name in
    // the user's own list. Together with the category above, the lines cover both kinds.
    const std::string food = [&] {
        for (const auto& c : http.get("/api/categories", t).json())
            if (c.value("name", "") == "Alimentation") return c["id"].get<std::string>();
        return std::string();
    }();
    const auto bank = [&](const char* name, double initial) {
        return idOf(http.post("/api/banks",
                              {{"name", name},
                               {"bank_name", "Banque"},
                               {"initial_balance", initial},
                               {"iban", "FR76 3000 4000 0500 0012 3456 789"}},
                              t),
                    "bank");
    };
    // The third account exists to be deleted further down, once a transfer has left it. Only the
    // first two remain in the exported document, which is why the balances are later expected to
    // be two.
    const std::string current = bank("Courant", 1250.5), savings = bank("Épargne", 0),
                      closed = bank("Ancien", 10);
    // Creates one line and drops its id: idOf serves here for its check of the 201. The account
    // and the category are taken as JSON so that a call can pass nullptr for a line without one.
    const auto line = [&](const char* title, double amount, const char* date, const json& account,
                          bool income, const json& category) {
        idOf(http.post("/api/transactions",
                       {{"title", title},
                        {"category_id", category},
                        {"amount", amount},
                        {"is_income", income},
                        {"transaction_date", date},
                        {"bank_account_id", account}},
                       t),
             "line");
    };
    line("Cinéma « Le Rex »", 9.5, "2026-01-03", current, false, leisure);
    line("Marché", 23.1, "2026-01-03", current, false, food);
    line("Salaire", 2100, "2026-01-28", current, true, nullptr);
    line("Espèces", 40, "2025-12-24", nullptr, false, nullptr);
    // The second transfer leaves the account that is about to be deleted, so it has to be written
    // before the deletion. Its row in the document then has an account on one side only, a case
    // that byPosition and the import must both carry through.
    for (const auto& [from, to, amount] :
         {std::tuple{current, savings, 300.0}, std::tuple{closed, current, 10.0}})
        expect(http.post("/api/transfers",
                         {{"source_bank_account_id", from},
                          {"destination_bank_account_id", to},
                          {"amount", amount},
                          {"transfer_date", "2026-01-15"},
                          {"description", "Mise de côté"}},
                         t),
               201, "transfer");
    expect(http.del("/api/banks/" + closed, t), 204, "account deleted");
    // Booked today by hand; its next run is next year, so that no job books more meanwhile.
    const std::string rent = idOf(http.post("/api/recurring",
                                            {{"title", "Loyer"},
                                             {"category_id", nullptr},
                                             {"amount", 700.0},
                                             {"is_income", false},
                                             {"frequency", "monthly"},
                                             {"day_of_month", 5},
                                             {"first_run", "2099-01-05"},
                                             {"next_run", "2099-01-05"},
                                             {"end_date", nullptr},
                                             {"bank_account_id", current},
                                             {"is_active", true}},
                                            t),
                                  "recurring");
    // The reply is the line just booked, whose date is chosen by the server. That date is read
    // back instead of assumed, because the bank statement below must carry the same day for its
    // rent to match.
    const auto booked =
        expect(http.post("/api/recurring/" + rent + "/run", json::object(), t), 201, "booked");
    // OFX dates have no dashes: "2026-02-05" becomes "20260205". The default date serves only when
    // the reply has none, the failure being reported by the check above.
    std::string day = booked.value("transaction_date", "2026-02-05");
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    // The bank's lines: the rent (matched to the booked line) and a new one.
    json request = {
        {"bank_account_id", current},
        {"file_name", "releve.ofx"},
        {"content_base64", base64(ofx({{day, "-700.00", "B-1", "PRLV LOYER"},
                                       {"20260110", "-54.20", "B-2", "CB LIBRAIRIE"}}))}};
    // The preview takes the same request as the import and lists the lines found in the file. The
    // import then needs that request again, file included, with a choice for each of those lines.
    const auto preview = expect(http.post("/api/imports/preview", request, t), 200, "preview");
    json choices = json::array();
    // Each choice names its line by the statement and row that the preview gave, and all of them
    // are included, so the import writes the new purchase and handles the rent as the preview
    // proposed.
    for (const auto& l : preview.value("lines", json::array()))
        choices.push_back({{"statement", l["statement"]}, {"row", l["row"]}, {"include", true}});
    request["lines"] = choices;
    const auto imported = expect(http.post("/api/imports", request, t), 201, "OFX import");
    // One of the two lines, the rent, must be attached to the line already booked. Should the
    // match fail, the document would hold no link between an import and a line, and the refusal
    // case that edits links[0] would have nothing real to change.
    EXPECT_EQ(imported.value("linked", 0), 1) << imported.dump();
    // Fields are separated by semicolons because the comma is the decimal sign here. The mapping
    // below counts rows and columns from zero: the header is row 0, then the date, the label and
    // the amount are columns 0, 1 and 2.
    const std::string csv =
        "Date;Libellé;Montant\n01/02/2026;CB BOULANGERIE;-3,20\n02/02/2026;VIR REMBOURSEMENT;"
        "15,00\n";
    expect(http.post("/api/imports",
                     {{"bank_account_id", savings},
                      {"file_name", "epargne.csv"},
                      {"content_base64", base64(csv)},
                      {"mapping",
                       {{"delimiter", ";"},
                        {"decimal", ","},
                        {"date_format", "dd/MM/yyyy"},
                        {"header_row", 0},
                        {"date_column", 0},
                        {"label_column", 1},
                        {"amount_column", 2}}}},
                     t),
           201, "CSV import");
    // Two budgets for one category, the first covering 2026-01 to 2026-06 and the second starting
    // at 2026-07 with no end, so that they touch without sharing a month. The case
    // BudgetsSharingAMonth relies on this: moving the second start back to 2026-06 makes both
    // cover June.
    expect(http.post("/api/budgets",
                     {{"category_id", leisure},
                      {"amount", 60.0},
                      {"rollover", true},
                      {"start_month", "2026-01"},
                      {"end_month", "2026-06"}},
                     t),
           201, "budget");
    expect(http.post("/api/budgets",
                     {{"category_id", leisure}, {"amount", 80.0}, {"start_month", "2026-07"}}, t),
           201, "budget");
    expect(http.post("/api/rules",
                     {{"match", "contains"}, {"text", "cinema"}, {"category", "Loisirs"}}, t),
           201, "rule");
    // These two requests go without a token, as from someone not signed in; the e-mail is what
    // ties the reset code and the failed attempt to this user. That is also why rowsNaming looks
    // for the e-mail and not for the id alone.
    expect(http.post("/api/auth/forgot-password", {{"email", email}}), 200, "reset code");
    expect(http.post("/api/auth/login", {{"email", email}, {"password", "pas le bon"}}), 401,
           "failed sign-in");
    return f;
}

// The server's database seen from outside, through its own catalogue.
class Catalogue {
public:
    // Exactly one of the two handles is set: the PostgreSQL connection when the server has a
    // database URI, the SQLite one otherwise. Every query below chooses its dialect by testing
    // pg_. The SQLite file is opened read-only, so that looking at it cannot change what the
    // running server stores.
    explicit Catalogue(const ServerProcess& server) {
        if (!server.databaseUri().empty()) {
            pg_ = std::make_unique<pqxx::connection>(server.databaseUri());
        } else if (sqlite3_open_v2(server.databasePath().c_str(), &sqlite_, SQLITE_OPEN_READONLY,
                                   nullptr) != SQLITE_OK) {
            throw std::runtime_error("the server's database does not open");
        }
    }
    // Only the SQLite handle needs closing by hand; the PostgreSQL connection closes with its
    // unique_ptr. That member also makes the class impossible to copy, so the handle is not closed
    // twice.
    ~Catalogue() {
        if (sqlite_) sqlite3_close(sqlite_);
    }

    // Names come from the database itself rather than from a list kept here, so a table added by a
    // later migration enters the tests unasked. SQLite's internal tables, whose names begin with
    // "sqlite_", are left out, and so are views on both storages.
    std::vector<std::string> tables() {
        return texts(pg_ ? "SELECT table_name FROM information_schema.tables WHERE table_schema "
                           "= 'public' AND table_type = 'BASE TABLE' ORDER BY 1"
                         : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                           "LIKE 'sqlite_%' ORDER BY 1");
    }
    // Each column of the table, and whether it holds text.
    std::vector<std::pair<std::string, bool>> columns(const std::string& table) {
        std::vector<std::pair<std::string, bool>> out;
        // texts() reads a single column, hence one query for the names and another for the types.
        // Both sort by the column's position in the table, which is what allows names[i] and
        // types[i] to be paired below; the two orders must change together.
        const auto names =
            texts(pg_ ? "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                        "'public' AND table_name = '" +
                            table + "' ORDER BY ordinal_position"
                      : "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
        const auto types =
            texts(pg_ ? "SELECT data_type FROM information_schema.columns WHERE table_schema = "
                        "'public' AND table_name = '" +
                            table + "' ORDER BY ordinal_position"
                      : "SELECT upper(type) FROM pragma_table_info('" + table + "') ORDER BY cid");
        // PostgreSQL reports "text" and the SQLite query puts the declared type in capitals, hence
        // the two spellings. A column declared with another character type, such as varchar, would
        // not count as text, and rowsNaming would not search it for the e-mail.
        for (std::size_t i = 0; i < names.size(); ++i)
            out.emplace_back(names[i], types[i] == "text" || types[i] == "TEXT");
        return out;
    }
    // For a query giving one number in its first row. With no row at all at(0) throws, so a lookup
    // that finds nothing stops the test instead of passing for a zero.
    std::int64_t count(const std::string& sql) { return std::stoll(texts(sql).at(0)); }
    std::map<std::string, std::int64_t> counts() {
        std::map<std::string, std::int64_t> out;
        for (const auto& table : tables()) out[table] = count("SELECT COUNT(*) FROM " + table);
        return out;
    }
    // The rows of each table that name the user: by id in a user_id column (or users.id), or by
    // e-mail in any text column (the throttles' keys).
    std::map<std::string, std::int64_t> rowsNaming(std::int64_t userId, const std::string& email) {
        std::map<std::string, std::int64_t> out;
        for (const auto& table : tables()) {
            std::string where;
            for (const auto& [column, isText] : columns(table)) {
                std::string test;
                if (column == "user_id" || (table == "users" && column == "id"))
                    test = column + " = " + std::to_string(userId);
                else if (isText)
                    test = column + " LIKE '%" + email + "%'";
                // A column that is neither the user's id nor text says nothing about the user, and
                // an empty condition would leave a broken OR in the query.
                if (test.empty()) continue;
                where += (where.empty() ? "" : " OR ") + test;
            }
            if (!where.empty())
                out[table] = count("SELECT COUNT(*) FROM " + table + " WHERE " + where);
        }
        return out;
    }
    // Has to be asked while the account exists: once its row is gone the query returns nothing and
    // count throws. The closing test therefore keeps the id from before.
    std::int64_t userId(const std::string& email) {
        return count("SELECT id FROM users WHERE email = '" + email + "'");
    }

private:
    // Runs one query and gives the first column of each row as text, a NULL becoming an empty
    // string. Further columns are ignored. The SQL is built by joining strings, which suits the
    // names read from the catalogue and the fixed e-mails of the tests.
    std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> out;
        if (pg_) {
            // Without a transaction around it, each query sees what the server has committed by
            // then, and nothing stays open between two calls. The counts taken before and after a
            // request on the same Catalogue depend on this.
            pqxx::nontransaction n(*pg_);
            for (const auto& row : n.exec(sql)) out.push_back(row[0].c_str());
            return out;
        }
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(sqlite_));
        while (sqlite3_step(s) == SQLITE_ROW) {
            // SQLite's pointer is valid only until the next step or the finalize, so the text is
            // copied into the result at once.
            const auto* text = sqlite3_column_text(s, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        // Ends the read as well as freeing the statement; a statement left open in the middle of
        // its rows could keep a read lock on the file the server writes to.
        sqlite3_finalize(s);
        return out;
    }

    sqlite3* sqlite_ = nullptr;
    std::unique_ptr<pqxx::connection> pg_;
};

// The password travels in the body of the DELETE, beside the token: being signed in is not enough
// to close an account, as the 403 on a wrong password shows.
HttpResult closeAccount(const HttpClient& http, const std::string& token,
                        const std::string& password) {
    return http.request("DELETE", "/api/me", json{{"password", password}}.dump(), token);
}

// Parses without exceptions, so that a truncated document fails the test with its beginning
// printed rather than throwing. What is printed is cut to 500 or 4000 characters because a
// document may run to several megabytes. Later steps receive an empty object when the parse
// failed.
json exportAll(const HttpClient& http, const std::string& token) {
    const auto r = http.get("/api/export/all", token);
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 500);
    auto doc = json::parse(r.body, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "the document is no JSON:\n" << r.body.substr(0, 4000);
    return doc.is_discarded() ? json::object() : doc;
}

// The document with each id replaced by its row's position, references too, and what belongs to
// the moment and the account (the time, the profile) left out: two documents of the same data
// read the same whatever ids their rows got.
json byPosition(json doc) {
    // For each table, the old id of a row and its place in the array. All the tables are numbered
    // before any reference is followed, because references run both ways: lines name their import,
    // and the links of an import name lines. The document is a copy, so the caller's stays as it
    // was.
    std::map<std::string, std::map<std::string, json>> position;
    for (const char* table : {"categories", "bank_accounts", "transactions", "transfers",
                              "recurring", "budgets", "rules", "imports"}) {
        auto& rows = doc[table];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The third row of a table, whatever its id, becomes 2. The old id has to be recorded
            // before the next statement overwrites it. Comparing by place also means that both
            // documents must list their rows in the same order, so a change of order in the export
            // shows as a difference.
            position[table][rows[i]["id"].get<std::string>()] = static_cast<int>(i);
            rows[i]["id"] = static_cast<int>(i);
        }
    }
    const auto follow = [&](json& row, const char* field, const char* table) {
        // Null is a value of its own here, a line without account or a transfer without one of its
        // sides, and stays null.
        if (row[field].is_null()) return;
        const auto found = position[table].find(row[field].get<std::string>());
        // An id that names no row becomes the word "dangling", which differs from any place in an
        // array. A reference lost by the import thus shows up against a document where it is
        // sound.
        row[field] = found == position[table].end() ? json("dangling") : found->second;
    };
    for (auto& l : doc["transactions"]) {
        follow(l, "category_id", "categories");
        follow(l, "bank_account_id", "bank_accounts");
        follow(l, "transfer_id", "transfers");
        follow(l, "recurring_id", "recurring");
        follow(l, "import_id", "imports");
    }
    for (auto& t : doc["transfers"]) {
        follow(t, "source_account_id", "bank_accounts");
        follow(t, "destination_account_id", "bank_accounts");
    }
    for (auto& r : doc["recurring"]) {
        follow(r, "category_id", "categories");
        follow(r, "bank_account_id", "bank_accounts");
    }
    for (auto& b : doc["budgets"]) follow(b, "category_id", "categories");
    for (auto& r : doc["rules"]) follow(r, "category_id", "categories");
    for (auto& i : doc["imports"]) {
        follow(i, "bank_account_id", "bank_accounts");
        for (auto& link : i["links"]) follow(link, "transaction_id", "transactions");
    }
    doc.erase("exported_at");
    doc.erase("profile");
    return doc;
}

// Balances in whole cents, in the order the API lists the accounts, so that two servers compare
// exactly. Rounding is needed because the API gives decimals: 0.29 * 100 is slightly under 29 in
// floating point, and a plain cast would make it 28.
std::vector<std::int64_t> balances(const HttpClient& http, const std::string& token) {
    std::vector<std::int64_t> out;
    for (const auto& b : http.get("/api/banks", token).json())
        out.push_back(std::llround(b["current_balance"].get<double>() * 100));
    return out;
}

// ---- closing an account ----

TEST(CloseAccountTest, NoRowOfTheUserIsLeftInAnyTableAndNoOtherUsersRowGoes) {
    ServerProcess server;
    const HttpClient http = server.client();
    // The user who stays is filled first and counted before the other one arrives. Whatever the
    // counts gain afterwards belongs to the leaving user, and must disappear with them.
    const Filled keeper = fillEveryTable(server, "reste@example.com");
    Catalogue db(server);
    const auto before = db.counts();
    const auto keeperRows = db.rowsNaming(db.userId(keeper.email), keeper.email);
    const json keeperBefore = byPosition(exportAll(http, keeper.token));

    const Filled leaving = fillEveryTable(server, "part@example.com");
    // Taken now because the id cannot be looked up once the account is closed, while the search
    // for leftover rows still needs it.
    const std::int64_t id = db.userId(leaving.email);
    const auto filled = db.counts();
    // A table this test fills nothing of for the user would go unchecked: the fixture must grow
    // with the schema.
    for (const auto& [table, n] : filled) {
        // This table is left out because its rows belong to the schema and not to a user, so
        // filling an account adds none.
        if (table != "schema_migrations") {
            EXPECT_GT(n, before.at(table)) << "the user holds no row of table " << table;
        }
    }

    // The refusal comes first, on the same account: a wrong password must leave both the account
    // and its session working, which the request to /api/me confirms before the real closing.
    auto r = closeAccount(http, leaving.token, "pas le bon");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json().value("error", ""), "Mot de passe incorrect.");
    EXPECT_EQ(http.get("/api/me", leaving.token).status, 200);
    r = closeAccount(http, leaving.token, kPassword);
    EXPECT_EQ(r.status, 204) << r.body;

    // Looks for rows by the saved id and by e-mail, which finds those still naming the user. The
    // counts further down complete it: they also notice a row left in a table that reaches the
    // user only through another table.
    for (const auto& [table, n] : db.rowsNaming(id, leaving.email))
        EXPECT_EQ(n, 0) << "rows of the closed account left in " << table;
    // Every table as it was before the user came, but for the throttles' entries kept under the
    // client's address alone (which are the address's).
    const auto after = db.counts();
    for (const auto& [table, n] : after) {
        if (table != "auth_attempts") {
            EXPECT_EQ(n, before.at(table)) << table;
        }
    }
    // The counts alone could hide a row of this user removed and another one left in its place, so
    // the rows naming them and their whole document are compared too.
    EXPECT_EQ(db.rowsNaming(db.userId(keeper.email), keeper.email), keeperRows);
    EXPECT_EQ(byPosition(exportAll(http, keeper.token)), keeperBefore);
    EXPECT_EQ(http.get("/api/me", leaving.token).status, 401);
    EXPECT_EQ(
        http.post("/api/auth/login", {{"email", leaving.email}, {"password", kPassword}}).status,
        401);
}

TEST(CloseAccountTest, AWrongPasswordCountsAsAFailedSignInAndIsThrottled) {
    // With a limit of three, the attempts numbered 0 to 2 are each answered 403 and the fourth
    // request is the first to meet the throttle.
    ServerProcess server({"--throttle-per-email", "3"});
    const HttpClient http = server.client();
    const std::string email = "garde@example.com";
    const std::string token = server.registerUser(email, kPassword);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(closeAccount(http, token, "faux").status, 403) << i;
    // Past the limit: refused before the password is read, the right one included, and the
    // sign-in on that e-mail from this address too.
    auto r = closeAccount(http, token, kPassword);
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_EQ(r.json().value("error", ""),
              "Trop de tentatives. Veuillez réessayer dans quelques minutes.");
    EXPECT_EQ(http.post("/api/auth/login", {{"email", email}, {"password", kPassword}}).status,
              429);
    // The throttle stops attempts at the password, not the session: the token still works, and the
    // account was not closed by the right password sent too late.
    EXPECT_EQ(http.get("/api/me", token).status, 200);
}

// ---- the document, on one storage and the other ----

// A server on the storage the suites do not run on: PostgreSQL from SQLite, SQLite from
// PostgreSQL. Null when no PostgreSQL cluster can be had here.
struct OtherServer {
    std::unique_ptr<ServerProcess> server;
    fs::path folder;
    ~OtherServer() {
        // The server stops before its folder is removed, since its database file lives there. The
        // removal takes an error code because an exception leaving a destructor would end the
        // program. On PostgreSQL the folder is empty and nothing is removed.
        server.reset();
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

// The caller owns the server and its folder together, through the returned pointer. A null result
// means that the test should be skipped, with the reason printed from `why`.
std::unique_ptr<OtherServer> serverOnTheOtherStorage(std::string* why) {
    auto other = std::make_unique<OtherServer>();
    if (onPostgres()) {
        // mkdtemp replaces the six X at the end of the string in place, so the path must be a
        // writable string and must end with them.
        std::string pattern = (fs::temp_directory_path() / "mivelo-other-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // Recorded before the server is started, so that the folder is removed by the destructor
        // even when the start throws.
        other->folder = pattern;
        other->server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--database", (other->folder / "other.sqlite3").string()});
        return other;
    }
    PgCluster* cluster = PgCluster::shared(why);
    if (!cluster) return nullptr;
    other->server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--database", cluster->newDatabase()});
    return other;
}

TEST(AllDataTest, ADocumentImportedOnTheOtherStorageExportsTheSameWithTheSameBalances) {
    ServerProcess source;
    const Filled filled = fillEveryTable(source, "source@example.com");
    const json document = exportAll(source.client(), filled.token);
    ASSERT_EQ(document.value("format_version", 0), 1);
    EXPECT_EQ(document["profile"], json({{"email", filled.email}, {"first_name", "Camille"}}));
    // The words are searched in the whole text of the document, values as well as field names. A
    // title in the fixture containing "code", or a new field with such a word in its name, would
    // fail here without any secret being exported.
    for (const char* secret : {"password", "token", "hash", "code"})
        EXPECT_EQ(document.dump().find(secret), std::string::npos) << secret;

    std::string why;
    const auto other = serverOnTheOtherStorage(&why);
    // Skipped only at this point, so the checks on the exported document itself run even where the
    // second storage cannot be had.
    if (!other) GTEST_SKIP() << "no PostgreSQL here: " << why;
    const HttpClient target = other->server->client();
    const std::string token = other->server->registerUser("cible@example.com");
    const auto r = target.request("POST", "/api/import/all", document.dump(), token);
    ASSERT_EQ(r.status, 201) << r.body;
    // The reply counts what was written for each array. Comparing with the sizes in the document
    // catches a row dropped on the way without waiting for the second export.
    EXPECT_EQ(r.json(), json({{"categories", document["categories"].size()},
                              {"bank_accounts", document["bank_accounts"].size()},
                              {"transactions", document["transactions"].size()},
                              {"transfers", document["transfers"].size()},
                              {"recurring", document["recurring"].size()},
                              {"budgets", document["budgets"].size()},
                              {"rules", document["rules"].size()},
                              {"imports", document["imports"].size()}}));
    const json again = exportAll(target, token);
    EXPECT_EQ(byPosition(again), byPosition(document));
    EXPECT_EQ(balances(target, token), balances(source.client(), filled.token));
    // Two empty lists would also be equal above. Two is the number of accounts left by the fixture
    // after its deletion, so this shows that there was something to compare.
    EXPECT_EQ(balances(target, token).size(), 2u);
}

// ---- imports refused ----

class ImportAllTest : public ::testing::Test {
protected:
    // One server and one model document serve all the tests of the suite. They do not disturb each
    // other because each one imports into an account of its own from newUser, and changes a copy
    // of the document, not the shared one.
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>();
        const Filled filled = fillEveryTable(*server_, "modele@example.com");
        document_ = exportAll(server_->client(), filled.token);
    }
    static void TearDownTestSuite() { server_.reset(); }
    static std::string newUser() {
        static int n = 0;
        return server_->registerUser("import" + std::to_string(++n) + "@example.com");
    }
    // Nothing but the built-in categories: what a new account holds.
    static void expectEmpty(const std::string& token) {
        const HttpClient http = server_->client();
        const json doc = exportAll(http, token);
        for (const char* table : {"bank_accounts", "transactions", "transfers", "recurring",
                                  "budgets", "rules", "imports"})
            EXPECT_TRUE(doc[table].empty()) << table << " written: " << doc[table].dump();
        // A new account is not without categories, so the array cannot be expected empty. What
        // tells an untouched account is that each category still carries the starter mark; one
        // written by a refused import as the user's own would not.
        for (const auto& c : doc["categories"]) EXPECT_TRUE(c["starter"].get<bool>()) << c;
    }
    static inline std::unique_ptr<ServerProcess> server_;
    static inline json document_;
};

TEST_F(ImportAllTest, AnAccountHoldingDataBeyondItsBuiltInCategoriesIsRefused) {
    const HttpClient http = server_->client();
    // A way of making an account non-empty, with the name that failures print. Each case writes a
    // single thing, so that a kind of data overlooked by the server's check shows up by itself.
    struct Held {
        const char* name;
        std::function<void(const std::string&)> write;
    };
    const std::vector<Held> cases = {
        {"a category of one's own",
         [&](const std::string& t) {
             http.post("/api/categories", {{"name", "Voyages"}}, t);
         }},
        {"a built-in category made one's own",
         [&](const std::string& t) {
             http.post("/api/categories", {{"name", "Logement"}}, t);
         }},
        {"an account",
         [&](const std::string& t) {
             http.post("/api/banks", {{"name", "Courant"}, {"initial_balance", 0}}, t);
         }},
        {"a line", [&](const std::string& t) {
             http.post("/api/transactions",
                       {{"title", "Pain"},
                        {"amount", 1.2},
                        {"is_income", false},
                        {"transaction_date", "2026-01-02"}},
                       t);
         }}};
    for (const auto& c : cases) {
        const std::string token = newUser();
        c.write(token);
        // Exported after the write and before the attempt, to be compared with the account after
        // the refusal. byPosition drops the time of export, which would make two exports of the
        // same data differ.
        const json held = exportAll(http, token);
        const auto r = http.request("POST", "/api/import/all", document_.dump(), token);
        EXPECT_EQ(r.status, 409) << c.name << ": " << r.body;
        EXPECT_EQ(r.json().value("error", ""),
                  "Ce compte contient déjà des données : l’import de toutes vos données ne se "
                  "fait que dans un compte vide.")
            << c.name;
        EXPECT_EQ(byPosition(exportAll(http, token)), byPosition(held)) << c.name;
    }
}

// One wrong document: the model with one change made to it, or a raw text when the fault lies in
// the JSON itself and cannot be made by editing an object.
struct BadDocument {
    const char* name;
    // Receives a copy of the model. Places count from zero here and from one in the server's
    // messages: a change to budgets[1] is reported as "élément n° 2".
    std::function<void(json&)> change;
    const char* message;        // what the error names
    const char* raw = nullptr;  // sent in place of the document
};

// Takes the server and the document from the fixture above. GoogleTest runs the set-up and
// tear-down of the suite for this class as well, so the static members are filled anew for these
// cases.
class ImportAllRefusalTest : public ImportAllTest,
                             public ::testing::WithParamInterface<BadDocument> {};

TEST_P(ImportAllRefusalTest, AWrongDocumentIsRefusedNamingWhatIsWrongAndNothingIsWritten) {
    const auto& c = GetParam();
    json doc = document_;
    c.change(doc);
    const std::string token = newUser();
    const auto r = server_->client().request("POST", "/api/import/all",
                                             c.raw ? std::string(c.raw) : doc.dump(), token);
    EXPECT_EQ(r.status, 400) << r.body;
    const std::string error = r.json().value("error", "");
    // The expected message is a fragment of the error, so the cases check which table, row and
    // field are named without fixing the whole sentence.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A fault may sit in a late array such as the imports, when the rows before it are sound. The
    // account must be empty all the same: nothing of the valid part may stay.
    expectEmpty(token);
}

// The changes refer to the rows of the model account by their place in their array.
INSTANTIATE_TEST_SUITE_P(
    Documents, ImportAllRefusalTest,
    ::testing::Values(
        BadDocument{"UnknownVersion", [](json& d) { d["format_version"] = 2; },
                    "Version du document inconnue : 2"},
        BadDocument{"NoVersion", [](json& d) { d.erase("format_version"); },
                    "« format_version » est absent"},
        BadDocument{"MissingArray", [](json& d) { d.erase("transfers"); },
                    "le tableau « transfers » est absent"},
        BadDocument{"ArrayOfSomethingElse", [](json& d) { d["rules"] = json::object(); },
                    "le tableau « rules » est absent"},
        BadDocument{"RowNotAnObject", [](json& d) { d["budgets"][1] = 7; },
                    "« budgets », élément n° 2 : un objet est attendu"},
        BadDocument{"AmountAsText", [](json& d) { d["transactions"][2]["amount_cents"] = "12"; },
                    "« transactions », élément n° 3, champ « amount_cents » : un nombre entier"},
        BadDocument{"AmountWithCents", [](json& d) { d["transactions"][0]["amount_cents"] = 9.5; },
                    "« transactions », élément n° 1, champ « amount_cents »"},
        BadDocument{"ImpossibleDate", [](json& d) { d["transfers"][0]["date"] = "2026-02-30"; },
                    "« transfers », élément n° 1, champ « date » : une date AAAA-MM-JJ"},
        BadDocument{"MissingField", [](json& d) { d["bank_accounts"][1].erase("name"); },
                    "« bank_accounts », élément n° 2, champ « name » : valeur manquante"},
        BadDocument{"UnknownFrequency", [](json& d) { d["recurring"][0]["frequency"] = "daily"; },
                    "« recurring », élément n° 1, champ « frequency »"},
        BadDocument{"BadDayOfAnItem", [](json& d) { d["recurring"][0]["occurrences"][0] = "hier"; },
                    "« recurring », élément n° 1, champ « occurrences », élément n° 1"},
        BadDocument{"DanglingCategory",
                    [](json& d) { d["transactions"][1]["category_id"] = "987654"; },
                    "« transactions », élément n° 2, champ « category_id » : aucun élément de "
                    "« categories » ne porte l’identifiant « 987654 »"},
        BadDocument{"DanglingTransferAccount",
                    [](json& d) { d["transfers"][1]["source_account_id"] = "987654"; },
                    "« transfers », élément n° 2, champ « source_account_id » : aucun élément de "
                    "« bank_accounts »"},
        BadDocument{"DanglingLinkedLine",
                    [](json& d) { d["imports"][0]["links"][0]["transaction_id"] = "987654"; },
                    "« imports », élément n° 1, champ « links », élément n° 1, champ "
                    "« transaction_id »"},
        BadDocument{"TwiceTheSameId",
                    [](json& d) { d["bank_accounts"][1]["id"] = d["bank_accounts"][0]["id"]; },
                    "« bank_accounts », élément n° 2, champ « id »"},
        BadDocument{"TwoCategoriesOfOneName",
                    [](json& d) { d["categories"][1]["name"] = "ALIMENTATION"; },
                    "« categories », élément n° 2, champ « name »"},
        BadDocument{"BudgetsSharingAMonth",
                    [](json& d) { d["budgets"][1]["start_month"] = "2026-06"; },
                    "« budgets », élément n° 2, champ « start_month »"},
        BadDocument{"NotJson", [](json&) {}, "n’est pas du JSON valide",
                    R"({"format_version": 1, "categories": [)"},
        BadDocument{"NotAnObject", [](json&) {}, "le document doit être un objet JSON",
                    R"([{"format_version": 1}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportAllQuotaTest, ADocumentPastAQuotaIsRefusedWithTheQuotaAnswer) {
    ServerProcess model;
    const Filled filled = fillEveryTable(model, "quota@example.com");
    const json document = exportAll(model.client(), filled.token);
    const auto lines = document["transactions"].size();
    // Two limits set around one document. The first allows one line fewer than it holds, so the
    // import would pass the quota by a single line. The second leaves 100 bytes above its length,
    // so that this document gets as far as the quota check and a slightly longer one does not.
    ServerProcess server({"--max-transactions", std::to_string(lines - 1), "--max-import-all-bytes",
                          std::to_string(document.dump().size() + 100)});
    const HttpClient http = server.client();
    const std::string token = server.registerUser("plein@example.com");
    auto r = http.request("POST", "/api/import/all", document.dump(), token);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.json().value("error", ""), "Limite atteinte : vous ne pouvez pas avoir plus de " +
                                               std::to_string(lines - 1) + " transactions.");
    EXPECT_TRUE(exportAll(http, token)["transactions"].empty());
    // A document longer than the route's own limit is refused before it is read.
    json longer = document;
    // The field adds 213 bytes, the 200 letters with the name, quotes, colon and comma, which is
    // more than the 100 left by the limit. The document is otherwise the same, so the different
    // status comes from its length.
    longer["padding"] = std::string(200, 'x');
    r = http.request("POST", "/api/import/all", longer.dump(), token);
    EXPECT_EQ(r.status, 413) << r.body;
    EXPECT_NE(r.json().value("error", "").find("dépasse la taille permise"), std::string::npos);
}

// ---- a large account's document ----

// A document of `lines` lines over two accounts and three categories, ids of its own making.
std::string largeDocument(int lines) {
    // Written as text directly, since tens of thousands of rows need no object built for each. The
    // ids are chosen here and mean something only inside the document: lines refer to categories
    // "1" to "3" and accounts "1" and "2", which must stay in step with the remainders used below.
    std::string out =
        R"({"format_version":1,"exported_at":"2026-01-01T00:00:00Z","profile":{},)"
        R"("categories":[{"id":"1","name":"Courses","starter":false},)"
        R"({"id":"2","name":"Sorties","starter":false},{"id":"3","name":"Maison","starter":false}],)"
        R"("bank_accounts":[{"id":"1","name":"Courant","bank_name":"B","iban":null,)"
        R"("initial_cents":0},{"id":"2","name":"Joint","bank_name":"B","iban":null,)"
        R"("initial_cents":100}],"transactions":[)";
    // A row takes about 185 bytes with five-digit ids. snprintf would cut a longer one at the end
    // of the buffer, leaving JSON that does not parse, so the size has to follow if fields are
    // added.
    char row[400];
    // The values vary with remainders, so the same call gives the same document. For i = 29 the
    // row has id "30", category "3", 129 cents, an expense, the date 2024-06-02 and account "2".
    // Days stop at 28 so that each date exists in its month, and one line in seven is income.
    for (int i = 0; i < lines; ++i) {
        std::snprintf(row, sizeof row,
                      R"(%s{"id":"%d","title":"Achat n° %d chez le commerçant","category_id":"%d",)"
                      R"("category_name":"Courses","amount_cents":%d,"is_income":%s,)"
                      R"("date":"20%02d-%02d-%02d","bank_account_id":"%d"})",
                      i ? "," : "", i + 1, i, i % 3 + 1, 100 + i % 9000, i % 7 ? "false" : "true",
                      10 + i % 15, i % 12 + 1, i % 28 + 1, i % 2 + 1);
        out += row;
    }
    return out + R"(],"transfers":[],"recurring":[],"budgets":[],"rules":[],"imports":[]})";
}

// Imports sent at once into one empty account: one is written, the others find it and are refused.
// The document names only built-in categories, so no unique name of its makes them take turns.
TEST(ImportAllRaceTest, ImportsAtOnceIntoOneEmptyAccountWriteItOnce) {
    std::string document = largeDocument(3000);
    // Renames the three categories to built-in ones and marks them as such. Each name is replaced
    // wherever it appears, in the rows of the lines as well as in the list of categories. The
    // search resumes after the inserted text, so a replacement is not examined again.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Courses", "Alimentation"},
                                   {"Sorties", "Logement"},
                                   {"Maison", "Transport"},
                                   {"\"starter\":false", "\"starter\":true"}})
        for (auto at = document.find(from); at != std::string::npos;
             at = document.find(from, at + to.size()))
            document.replace(at, from.size(), to);
    ServerProcess server;
    const std::string token = server.registerUser("course@example.com");
    constexpr int kImports = 6;
    // One slot for each thread, all allocated before the first starts. Every thread writes its own
    // element and only reads the document and the token, so no lock is needed; the results are
    // read after the joins.
    std::vector<int> statuses(kImports, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < kImports; ++i)
        senders.emplace_back([&, i] {
            // Each sender has its own client, and a long timeout because an import may have to
            // wait for another to finish before it gets its answer.
            statuses[static_cast<std::size_t>(i)] =
                HttpClient(server.port(), std::chrono::seconds(120))
                    .request("POST", "/api/import/all", document, token)
                    .status;
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kImports - 1);
    const json doc = exportAll(HttpClient(server.port(), std::chrono::seconds(60)), token);
    // The statuses show who was answered what; these sizes show what was stored. Two accounts and
    // 3000 lines are one import's worth, where a second one slipping in would have added to them.
    EXPECT_EQ(doc["bank_accounts"].size(), 2u);
    EXPECT_EQ(doc["transactions"].size(), 3000u);
}

class LargeExportTest : public ::testing::Test {
protected:
    // Large enough for the document to pass five megabytes, far more than the sockets hold. With a
    // short one the server could hand everything over at once, and neither the slow reading nor
    // the departure midway would be tested.
    static constexpr int kLines = 30000;
    static void SetUpTestSuite() {
        // The server's log is part of what is tested: the case of the client leaving midway waits
        // for a message in it.
        server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--log-level", "info"});
        token_ = server_->registerUser("grand@example.com");
        const auto r = HttpClient(server_->port(), std::chrono::seconds(120))
                           .request("POST", "/api/import/all", largeDocument(kLines), token_);
        ASSERT_EQ(r.status, 201) << r.body;
    }
    static void TearDownTestSuite() { server_.reset(); }

    // A GET of the document on a connection of its own, whose receive buffer is small.
    static int requestDocument() {
        // A raw socket, as these tests decide how fast they read and when they leave. The
        // descriptor belongs to the caller, who closes it; -1 says that the connection failed.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connecting, because the receive window is negotiated at that moment. With
        // little room on this side, the server's writes soon have to wait for the reader.
        const int small = 8192;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Reading gives up after 20 seconds without data, so a reply that stalls fails the test
        // instead of hanging it.
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server_->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
        // HTTP/1.1 keeps the connection open unless told otherwise, and no Connection header is
        // sent. The slow-reading test uses this to send a second request on the same socket.
        const std::string request =
            "GET /api/export/all HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Authorization: Bearer " +
            token_ + "\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        return fd;
    }

    static inline std::unique_ptr<ServerProcess> server_;
    static inline std::string token_;
};

TEST_F(LargeExportTest, ReadSlowlyTheDocumentArrivesWholeAndTheConnectionServesOn) {
    const int fd = requestDocument();
    ASSERT_GE(fd, 0);
    std::string buffer;
    bool complete = false;
    const HttpResult r = readReply(fd, buffer, &complete, 4096, 20us);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(complete);
    // A chunked reply does not announce its length. What tells a whole document from one cut short
    // is the end of the chunks, given by `complete`, and the parse below.
    EXPECT_EQ(r.headers.at("transfer-encoding"), "chunked");
    EXPECT_EQ(
        r.headers.at("content-disposition").rfind("attachment; filename=\"mivelo-donnees-", 0), 0u);
    // More than 5,242,880 bytes, which makes sure that the reply was really a long one and that
    // the slow reading had something to slow down.
    EXPECT_GT(r.body.size(), 5u << 20);
    const auto doc = json::parse(r.body, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "the document is cut or broken";
    ASSERT_EQ(doc["transactions"].size(), static_cast<std::size_t>(kLines));
    // Oldest first.
    EXPECT_LE(doc["transactions"].front()["date"], doc["transactions"].back()["date"]);
    // The same connection answers the next request.
    const std::string next = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, next.data(), next.size(), MSG_NOSIGNAL);
    // An answer here means that the long reply ended exactly where it should: stray bytes or a
    // missing end would be taken for part of this one.
    EXPECT_EQ(readReply(fd, buffer).status, 200);
    ::close(fd);
}

TEST_F(LargeExportTest, AClientLeavingMidwayEndsTheReplyAndTheServerGoesOn) {
    const int fd = requestDocument();
    ASSERT_GE(fd, 0);
    char piece[65536];
    std::size_t read = 0;
    // One megabyte out of more than five: the reply has plainly begun and is far from finished
    // when the client goes.
    while (read < (1u << 20)) {
        const auto n = ::recv(fd, piece, sizeof piece, 0);
        // Zero would mean that the server closed the connection, and a negative value an error or
        // the 20 seconds gone by; in both cases the departure midway could not be tested.
        ASSERT_GT(n, 0);
        read += static_cast<std::size_t>(n);
    }
    // Lingering with a time of zero makes close() reset the connection at once rather than end it
    // in good order, so the server's next write fails instead of filling buffers for a reader who
    // has gone.
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    // The server is another process and notices the departure in its own time, so its log is read
    // again every 20 ms, for ten seconds at most. Past that the check below fails and prints the
    // log.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server_->log().find("réponse interrompue") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(server_->log().find("le client ne lit plus"), std::string::npos) << server_->log();
    // Its snapshot let go: writes go through, and the next document is whole.
    EXPECT_EQ(server_->client().post("/api/categories", {{"name", "Après"}}, token_).status, 201);
    const auto doc = exportAll(HttpClient(server_->port(), std::chrono::seconds(60)), token_);
    EXPECT_EQ(doc["transactions"].size(), static_cast<std::size_t>(kLines));
}

// Documents whose readers keep them waiting (a client reading slowly, or not at all until the
// write timeout) never hold every database connection: the other requests are answered meanwhile.
TEST(SlowExportTest, DocumentsReadSlowlyLeaveConnectionsForTheOtherRequests) {
    // Two database connections for three readers: if each waiting document kept one, none would be
    // left for the requests at the end. The write timeout is far longer than the test, so those
    // requests cannot owe their answer to the readers having been cut off.
    ServerProcess server({"--database-pool", "2", "--write-timeout", "120"});
    const std::string token = server.registerUser("lent@example.com");
    ASSERT_EQ(HttpClient(server.port(), std::chrono::seconds(120))
                  .request("POST", "/api/import/all", largeDocument(30000), token)
                  .status,
              201);
    std::vector<int> readers;
    // Three clients ask for the document and then read nothing, with a receive buffer even smaller
    // than above. Their sockets stay open until the end, so the replies are still pending while
    // the other requests are made.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string request =
            "GET /api/export/all HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Authorization: Bearer " +
            token + "\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        readers.push_back(fd);
    }
    // Long enough for each reply to fill what the sockets hold and wait on its reader.
    std::this_thread::sleep_for(2s);
    // A short timeout, so that a request stuck waiting for a database connection fails here in
    // five seconds.
    const HttpClient quick(server.port(), std::chrono::seconds(5));
    const auto r = quick.get("/api/categories", token);
    EXPECT_EQ(r.status, 200) << r.body;
    // A write as well as a read, since the pending documents must not stand in the way of either.
    EXPECT_EQ(quick.post("/api/categories", {{"name", "Pendant"}}, token).status, 201);
    for (const int fd : readers) ::close(fd);
}

}  // namespace
}  // namespace mivelo::server::test
