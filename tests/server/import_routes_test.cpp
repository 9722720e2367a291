// SPDX-License-Identifier: GPL-3.0-or-later
// Statement imports through the API: preview, import, list and undo of a real file, each user's
// own, and the requests refused (unreadable content, a file too large, past the line quota).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Sends small statement files, Base64 inside JSON, to a running server over HTTP and checks the
// status, the JSON and the French messages, then lists transactions and imports to see what was
// really kept. body() builds a valid request that tests alter field by field, and postRaw() writes
// the HTTP text by hand for the large ones. ImportRoutesTest works through the ApiTest fixture,
// SmallImportsTest starts a server with low limits, and the last test starts one with a single
// place for large bodies. Tests register users of their own, so what they count is not mixed with
// another test's data. Several send from threads, or leave a request half sent, to see that limits
// and duplicate checks hold when requests overlap.
std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Declared outside the loop because the position where whole groups of three stop tells how
    // many bytes remain.
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for bytes of 0x80 and above, such as accented letters: as a signed char
        // they would be negative and their sign bits would spill over the other two bytes.
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        // Three bytes are 24 bits, read as four groups of six from the highest down.
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    // One byte left gives 8 bits, hence two characters and two signs of padding: "A" becomes
    // "QQ==".
    if (i + 1 == bytes.size()) {
        const auto n = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left give 16 bits, hence three characters and one sign of padding: "AB"
        // becomes "QUI=".
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// A CSV of no bank's layout: its columns are chosen by a mapping.
const std::string kStatement =
    "Date;Libellé;Montant\n"
    "01/02/2026;CB BOULANGERIE;-3,20\n"
    "01/02/2026;CB BOULANGERIE;-3,20\n"
    "02/02/2026;VIR SALAIRE;1500,00\n"
    "03/02/2026;CB CARREFOUR;-45,99\n";

// Rows and columns count from 0, so the header is row 0 and the amount column 2. Tests also
// compare the server's reply with this object as a whole, so it has to keep exactly the keys the
// server returns.
const json kMapping = {{"delimiter", ";"},  {"decimal", ","},   {"date_format", "dd/MM/yyyy"},
                       {"header_row", 0},   {"date_column", 0}, {"label_column", 1},
                       {"amount_column", 2}};

// A null mapping is sent as JSON null and stands for columns not chosen yet; that is also what
// files with a known layout or format are sent with.
json body(const std::string& bank, const std::string& content = kStatement,
          const json& mapping = kMapping) {
    return {{"bank_account_id", bank},
            {"file_name", "releve.csv"},
            {"content_base64", base64(content)},
            {"mapping", mapping}};
}

// "2026-02-03T10:00:00Z": digits where the pattern has 9, the other characters as written.
bool isUtcTime(const std::string& text) {
    const std::string pattern = "9999-99-99T99:99:99Z";
    // Checked before the loop, which walks the pattern and reads the text at the same places.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                              : text[i] != pattern[i])
            return false;
    return true;
}

// A raw POST of `body` with its length, through one connection.
HttpResult postRaw(const HttpClient& http, const std::string& path, const std::string& body,
                   const std::string& token) {
    // Content-Length is taken from the real size of the body in bytes, and Connection: close asks
    // the server to end the connection after its reply.
    return http.raw("POST " + path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: Bearer " +
                    token + "\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
}

class ImportRoutesTest : public ApiTest {
protected:
    // Returns the new account's id as text, ready to be put in a path or a request. The default
    // opening balance of 100 is part of the balance worked out after the import.
    static std::string newBank(const std::string& token, double initial = 100.0) {
        return create("/api/banks",
                      {{"name", "Courant"}, {"bank_name", "Banque"}, {"initial_balance", initial}},
                      token);
    }
};

// Follows one file through its whole life, each step resting on the one before: the import makes
// the next preview show duplicates and propose the mapping, and the undo empties both lists again.
TEST_F(ImportRoutesTest, AFileIsPreviewedImportedListedAndUndone) {
    const auto token = newUser();
    const auto bank = newBank(token);
    // Stays without imports, so that filtering the list by account can be seen to leave something
    // out.
    const auto other = newBank(token, 0.0);

    // Without its mapping, the file's columns are shown to choose from.
    auto r = http().post("/api/imports/preview", body(bank, kStatement, nullptr), token);
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.json();
    // Missing columns are no error at this stage: the reply is a 200 with the columns to choose
    // from and no lines. Importing in that state is refused, as
    // RequestsThatCannotBeImportedAreRefused checks.
    EXPECT_TRUE(j["needs_mapping"].get<bool>());
    EXPECT_TRUE(j["lines"].empty());
    EXPECT_TRUE(j["statements"].empty());
    ASSERT_EQ(j["columns"].size(), 3u);
    EXPECT_EQ(j["columns"][1]["name"], "Libellé");

    r = http().post("/api/imports/preview", body(bank), token);
    ASSERT_EQ(r.status, 200) << r.body;
    j = r.json();
    EXPECT_EQ(j["format"], "csv");
    EXPECT_EQ(j["layout"], nullptr);
    EXPECT_EQ(j["layout_name"], nullptr);
    EXPECT_EQ(j["encoding"], "UTF-8");
    EXPECT_FALSE(j["needs_mapping"].get<bool>());
    EXPECT_EQ(j["mapping"], kMapping);
    // The id is pasted into the JSON without quotes: here it is a number, while transactions carry
    // it as text, which is why the checks further down compare the two differently.
    EXPECT_EQ(j["statements"],
              json::parse(R"([{"statement":0,"account_number":"","bank_account_id":)" + bank +
                          R"(,"lines":4}])"));
    ASSERT_EQ(j["lines"].size(), 4u);
    // Row 2 because rows are counted from 1 and the header is the first. The amount has no sign;
    // is_income carries the direction.
    EXPECT_EQ(j["lines"][0], json::parse(R"({"statement":0,"row":2,"date":"2026-02-01",
        "amount":3.2,"is_income":false,"title":"CB BOULANGERIE","external_id":null,
        "category":"Autre","status":"new","matches_transaction_id":null})"));
    EXPECT_EQ(j["lines"][2]["category"], "Revenus");
    // Two identical bakery lines are both new, since a file's own repeats are separate purchases
    // and not duplicates. Expenses are 3.20 + 3.20 + 45.99 = 52.39.
    EXPECT_EQ(j["totals"], json::parse(R"({"new":4,"duplicate":0,"probable_duplicate":0,
        "recurring":0,"transfer":0,"income_new":1500.0,"expense_new":52.39})"));

    r = http().post("/api/imports", body(bank), token);
    ASSERT_EQ(r.status, 201) << r.body;
    const auto done = r.json();
    EXPECT_EQ(done["added"], 4);
    EXPECT_EQ(done["linked"], 0);
    EXPECT_EQ(done["skipped"], 0);
    const auto importId = done["id"].get<std::int64_t>();

    const auto lines = list("/api/transactions", token);
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        // The import's id is a number in the replies about imports but text in a transaction,
        // hence the conversion.
        EXPECT_EQ(line["import_id"], std::to_string(importId));
        EXPECT_EQ(line["external_id"], nullptr);
        EXPECT_EQ(line["bank_account_id"], bank);
    }
    // The opening 100 plus 1500 less 52.39, that is 1547.61. The comparison leaves room for the
    // last bits, as the sum is made in floating point.
    EXPECT_DOUBLE_EQ(
        http().get("/api/banks/" + bank, token).json()["current_balance"].get<double>(),
        100.0 + 1500.0 - 3.2 - 3.2 - 45.99);

    auto imports = list("/api/imports", token);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0]["id"], importId);
    EXPECT_EQ(imports[0]["bank_account_id"].get<std::int64_t>(), std::stoll(bank));
    EXPECT_EQ(imports[0]["file_name"], "releve.csv");
    EXPECT_EQ(imports[0]["format"], "csv");
    EXPECT_EQ(imports[0]["layout"], nullptr);
    EXPECT_EQ(imports[0]["added"], 4);
    EXPECT_TRUE(isUtcTime(imports[0]["created_at"].get<std::string>())) << imports[0]["created_at"];
    EXPECT_EQ(list("/api/imports?bank_account_id=" + bank, token).size(), 1u);
    EXPECT_EQ(list("/api/imports?bank_account_id=" + other, token).size(), 0u);

    // Again: every line is already there, and the mapping used is proposed for this account.
    j = http().post("/api/imports/preview", body(bank), token).json();
    // Both bakery lines must find a match, so the two equal lines already booked account for the
    // two equal lines of the file.
    for (const auto& line : j["lines"]) {
        EXPECT_EQ(line["status"], "duplicate");
        EXPECT_TRUE(line["matches_transaction_id"].is_number_integer());
    }
    EXPECT_EQ(j["totals"]["duplicate"], 4);
    j = http().post("/api/imports/preview", body(bank, kStatement, nullptr), token).json();
    // The remembered mapping is a proposal and is not applied by itself: the preview still asks
    // for one, with the earlier choice filled in.
    EXPECT_TRUE(j["needs_mapping"].get<bool>());
    EXPECT_EQ(j["mapping"], kMapping);

    r = http().del("/api/imports/" + std::to_string(importId), token);
    ASSERT_EQ(r.status, 200) << r.body;
    // Undoing an import takes its transactions away with it, and the count says how many went.
    EXPECT_EQ(r.json(), json::parse(R"({"removed":4})"));
    EXPECT_TRUE(list("/api/transactions", token).empty());
    EXPECT_TRUE(list("/api/imports", token).empty());
    // Once undone, the import is gone, so a repeated request gets a 404 instead of removing
    // nothing with success.
    r = http().del("/api/imports/" + std::to_string(importId), token);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json().value("error", ""), "Import introuvable.");
}

// A bank's own files: the layout recognised by its header, the encoding, the bank's line ids.
TEST_F(ImportRoutesTest, BankFilesAreKnownByTheirLayoutAndTheirLineIds) {
    const auto token = newUser();
    const auto bank = newBank(token, 0.0);
    // A hex escape in a literal goes on for as long as hex digits follow. No escaped letter here
    // is followed by a digit or a letter from a to f, so each one stops where it should; a new
    // word has to respect that or be split into two literals.
    const std::string bnp =  // Windows-1252: "\xE9" is é, "\xC9" is É
        "Compte de ch\xE8ques ****1234;Compte de ch\xE8ques;30004 01234 00012345678;\r\n"
        "Date operation;Libelle court;Type operation;Libelle operation;Montant operation en "
        "euro\r\n"
        "03/02/2026;FACTURE CARTE;Carte;CB \xC9PICERIE DU MARCH\xC9;-12,50\r\n"
        "01/02/2026;PRLV SEPA;Pr\xE9l\xE8vement;\xC9LECTRICIT\xC9 F\xC9VRIER;-89,90\r\n";
    // No mapping is sent: the header row alone must be enough for the layout to be known.
    auto j = http().post("/api/imports/preview", body(bank, bnp, nullptr), token).json();
    EXPECT_EQ(j["layout"], "bnp_paribas");
    EXPECT_EQ(j["layout_name"], "BNP Paribas");
    EXPECT_EQ(j["encoding"], "Windows-1252");
    EXPECT_EQ(j["mapping"], nullptr);
    ASSERT_EQ(j["lines"].size(), 2u) << j.dump();
    // The file has 3 February before 1 February, and the preview keeps the order of the file
    // instead of sorting by date.
    EXPECT_EQ(j["lines"][1]["date"], "2026-02-01");
    EXPECT_EQ(j["lines"][1]["amount"], 89.9);
    // The text searched for is UTF-8, so it can be found only if the title was converted from the
    // file's Windows-1252.
    EXPECT_NE(j["lines"][1]["title"].get<std::string>().find("ÉLECTRICITÉ"), std::string::npos)
        << j["lines"][1]["title"];

    // The two purchases agree in day, amount and name and differ in FITID alone, so they are kept
    // apart by the bank's ids.
    const std::string ofx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\" "
        "SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n<OFX><SIGNONMSGSRSV1><SONRS>"
        "<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS><DTSERVER>20260203</DTSERVER>"
        "<LANGUAGE>FRA</LANGUAGE></SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS><TRNUID>1"
        "</TRNUID><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS><STMTRS><CURDEF>EUR"
        "</CURDEF><BANKACCTFROM><BANKID>17515</BANKID><BRANCHID>90000</BRANCHID><ACCTID>"
        "FR7617515900000812345678901</ACCTID><ACCTTYPE>CHECKING</ACCTTYPE></BANKACCTFROM>"
        "<BANKTRANLIST><DTSTART>20260101</DTSTART><DTEND>20260203</DTEND>"
        "<STMTTRN><TRNTYPE>POS</TRNTYPE><DTPOSTED>20260203</DTPOSTED><TRNAMT>-8.90</TRNAMT>"
        "<FITID>B-0001</FITID><NAME>LIBRAIRIE DU QUAI</NAME></STMTTRN>"
        "<STMTTRN><TRNTYPE>POS</TRNTYPE><DTPOSTED>20260203</DTPOSTED><TRNAMT>-8.90</TRNAMT>"
        "<FITID>B-0002</FITID><NAME>LIBRAIRIE DU QUAI</NAME></STMTTRN>"
        "</BANKTRANLIST><LEDGERBAL><BALAMT>0</BALAMT><DTASOF>20260203</DTASOF></LEDGERBAL>"
        "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    json request = body(bank, ofx, nullptr);
    // Replaces the .csv name set by body() so that the name agrees with the content.
    request["file_name"] = "releve.ofx";
    j = http().post("/api/imports/preview", request, token).json();
    EXPECT_EQ(j["format"], "ofx");
    ASSERT_EQ(j["lines"].size(), 2u) << j.dump();
    EXPECT_EQ(j["lines"][0]["external_id"], "B-0001");
    EXPECT_EQ(j["statements"][0]["account_number"].get<std::string>().empty(), false);
    auto r = http().post("/api/imports", request, token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json()["added"], 2);
    std::vector<std::string> ids;
    for (const auto& line : list("/api/transactions", token)) ids.push_back(line["external_id"]);
    // Sorted so that the check does not depend on the order in which the server lists lines of the
    // same day.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"B-0001", "B-0002"}));
    j = http().post("/api/imports/preview", request, token).json();
    EXPECT_EQ(j["totals"]["duplicate"], 2);
    // Importing a file already booked is accepted and adds nothing, here because both line ids are
    // known.
    EXPECT_EQ(http().post("/api/imports", request, token).json()["added"], 0);
}

TEST_F(ImportRoutesTest, AnotherUsersAccountsAndImportsGive404AndChangeNothing) {
    const auto owner = newUser();
    const auto intruder = newUser();
    const auto bank = newBank(owner);
    const auto intruderBank = newBank(intruder);
    auto r = http().post("/api/imports", body(bank), owner);
    ASSERT_EQ(r.status, 201) << r.body;
    const auto importId = std::to_string(r.json()["id"].get<std::int64_t>());
    // The owner's whole list kept as text, so that a change to any field would show, not just a
    // different number of lines.
    const std::string before = list("/api/transactions", owner).dump();

    // The main account belongs to the sender, and the owner's account appears only in the list
    // that assigns statements to accounts. The file's one statement is number 0, so the entry for
    // number 1 would receive no lines, and it must be refused all the same.
    json intoOthers = body(intruderBank);
    intoOthers["accounts"] = json::array({{{"statement", 1}, {"bank_account_id", bank}}});
    struct Case {
        const char* method;
        std::string path;
        std::string body;
    };
    // The account is tried in the preview with and without a mapping, in the import and in the
    // list filter, and the import's id in the undo, since each route takes ids from the request.
    const std::vector<Case> cases = {
        {"POST", "/api/imports/preview", body(bank).dump()},
        {"POST", "/api/imports/preview", body(bank, kStatement, nullptr).dump()},
        {"POST", "/api/imports", body(bank).dump()},
        {"POST", "/api/imports", intoOthers.dump()},
        {"DELETE", "/api/imports/" + importId, ""},
        {"GET", "/api/imports?bank_account_id=" + bank, ""},
    };
    for (const auto& c : cases) {
        const auto reply = http().request(c.method, c.path, c.body, intruder);
        // The same 404 an unknown account gets, so the reply does not tell whether the id exists
        // for someone else.
        EXPECT_EQ(reply.status, 404) << c.method << " " << c.path << " " << reply.body;
    }
    EXPECT_TRUE(list("/api/imports", intruder).empty());
    EXPECT_TRUE(list("/api/transactions", intruder).empty());
    // Refusing is not enough: the owner's data must be as it was, and nothing may have been booked
    // for the other user either.
    EXPECT_EQ(list("/api/transactions", owner).dump(), before);
    EXPECT_EQ(list("/api/imports", owner).size(), 1u);
}

TEST_F(ImportRoutesTest, RequestsThatCannotBeImportedAreRefused) {
    const auto token = newUser();
    const auto bank = newBank(token);
    // merge_patch() follows the rules of JSON Merge Patch: a null removes the key, a list replaces
    // the old one, and an object is merged. Thus {"mapping": {"delimiter": "::"}} spoils one
    // setting and keeps the others valid, and {"bank_account_id": null} sends no account at all.
    const auto with = [&](const json& patch) {
        json b = body(bank);
        b.merge_patch(patch);
        return b;
    };
    json withoutContent = body(bank);
    // Taken out of the finished request, so the field is absent and not merely of the wrong type,
    // which ContentNotText covers.
    withoutContent.erase("content_base64");
    json needsMapping = body(bank, kStatement, nullptr);
    struct Case {
        const char* name;
        const char* path;
        json body;
        int status;
        std::string error;  // the reply's error begins so; empty: any
    };
    // Each case breaks one thing in a request that would otherwise work, so its message can come
    // from that fault alone. For UnknownRow the statement's lines are rows 2 to 5, so 99 names
    // none.
    const std::vector<Case> cases = {
        {"NotBase64", "/api/imports/preview", with({{"content_base64", "%%%%"}}), 400,
         "Le fichier envoyé est illisible."},
        {"Base64WithALineBreak", "/api/imports", with({{"content_base64", "QUJD\nQUJD"}}), 400,
         "Le fichier envoyé est illisible."},
        {"ContentNotText", "/api/imports/preview", with({{"content_base64", 12}}), 400,
         "Le fichier envoyé est illisible."},
        {"NoContent", "/api/imports/preview", withoutContent, 400,
         "Le champ « content_base64 » est obligatoire."},
        {"NoAccount", "/api/imports/preview", with({{"bank_account_id", nullptr}}), 400,
         "Le champ « bank_account_id » est obligatoire."},
        {"UnknownAccount", "/api/imports", with({{"bank_account_id", "999999999"}}), 404,
         "Compte bancaire introuvable."},
        {"BadMapping", "/api/imports/preview", with({{"mapping", {{"delimiter", "::"}}}}), 400,
         "Correspondance des colonnes invalide"},
        {"NotAStatement", "/api/imports/preview",
         with({{"content_base64", base64("Bonjour, ceci n’est pas un relevé.")},
               {"mapping", nullptr}}),
         400, ""},
        {"ColumnsNotChosen", "/api/imports", needsMapping, 400,
         "Les colonnes de ce fichier doivent d’abord être choisies."},
        {"LinesNotAList", "/api/imports", with({{"lines", "tout"}}), 400,
         "Le champ « lines » doit être une liste."},
        {"UnknownRow", "/api/imports",
         with({{"lines", json::array({{{"row", 99}, {"include", true}}})}}), 400,
         "Le relevé n’a pas de ligne 99."},
        {"UnknownCategory", "/api/imports",
         with(
             {{"lines", json::array({{{"row", 2}, {"include", true}, {"category", "Vacances"}}})}}),
         400, "Catégorie inconnue : « Vacances »."},
    };
    for (const auto& c : cases) {
        const auto r = http().post(c.path, c.body, token);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        const std::string error = r.json().value("error", "");
        // Needed beside the comparison that follows, which an expected error left empty would pass
        // whatever the reply says.
        EXPECT_FALSE(error.empty()) << c.name;
        // Compares just the beginning, since some messages go on with details of what was wrong.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
    }
    // Looked at once after all the cases: a single line kept by any of the refused imports would
    // show here.
    EXPECT_TRUE(list("/api/transactions", token).empty());
    EXPECT_TRUE(list("/api/imports", token).empty());
}

// Files up to the import limit travel in bodies far larger than the 1 MiB every other route keeps.
TEST_F(ImportRoutesTest, OnlyTheImportRoutesTakeBodiesBeyondOneMebibyte) {
    const auto token = newUser();
    const auto bank = newBank(token);
    // 1.5 MiB of content grows to 2 MiB in Base64, well beyond the ordinary limit of 1 MiB. A 400
    // in reply, not a 413, shows that the body was let through.
    json large = body(bank, std::string(1536 * 1024, 'A'), nullptr);
    auto r = postRaw(http(), "/api/imports/preview", large.dump(), token);
    EXPECT_EQ(r.status, 400) << r.body;  // read, and found to be no statement
    // The JSON is well formed, so its size is what it is refused for.
    const std::string line = "{\"title\":\"" + std::string(1536 * 1024, 'x') + "\"}";
    r = postRaw(http(), "/api/transactions", line, token);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.json().value("error", ""), "Le corps de la requête dépasse 1 Mio.");
    // Without a declared length, the limit holds as the chunks come.
    std::string chunked =
        "POST /api/transactions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/json\r\nAuthorization: Bearer " +
        token + "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 64 KiB is 0x10000 bytes, which is the "10000" written before each chunk, as chunk sizes are
    // in hexadecimal. Changing one means changing the other.
    const std::string chunk(64 * 1024, 'x');
    // 24 chunks make 1.5 MiB. Sixteen of them come to exactly 1 MiB, so the limit is passed during
    // the seventeenth.
    for (int i = 0; i < 24; ++i) chunked += "10000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    r = http().raw(chunked);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.json().value("error", ""), "Le corps de la requête dépasse 1 Mio.");
}

// Runs against its own server because the limits are set on its command line. The tests of the
// suite share that server, so each registers a different address and its quota starts empty.
class SmallImportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // 4096 bytes for a decoded file and three transactions per user: low enough that short
        // requests go past them.
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--max-import-bytes", "4096", "--max-transactions", "3"});
    }
    static void TearDownTestSuite() { server_.reset(); }
    // Static because googletest makes a new object of the class for each test, while the server is
    // started once for the suite.
    static inline std::unique_ptr<ServerProcess> server_;
};

TEST_F(SmallImportsTest, FilesPastTheLimitAndLinesPastTheQuotaAreRefused) {
    const auto http = server_->client();
    const auto token = server_->registerUser("petit@example.com");
    auto bank =
        http.post("/api/banks", {{"name", "C"}, {"bank_name", "B"}, {"initial_balance", 0}}, token);
    ASSERT_EQ(bank.status, 201) << bank.body;
    const std::string account = bank.json()["id"];
    const std::string tooLarge = "Le fichier envoyé dépasse la taille permise (4096 octets).";

    // One byte past the limit, in a body the HTTP limit lets through.
    auto r = http.post("/api/imports/preview", body(account, std::string(4097, 'x')), token);
    // 4097 bytes take 5464 characters in Base64, so the size that counts is that of the decoded
    // file and not that of the text sent.
    EXPECT_EQ(r.status, 413) << r.body;
    EXPECT_EQ(r.json().value("error", ""), tooLarge);
    // A body past what a file of the limit needs is stopped before it is read.
    r = postRaw(http, "/api/imports", body(account, std::string(200 * 1024, 'x')).dump(), token);
    // 200 KiB become about 267 KiB of Base64. Both ways of being too large give the same status
    // and message, so a client has one case to handle.
    EXPECT_EQ(r.status, 413) << r.body;
    EXPECT_EQ(r.json().value("error", ""), tooLarge);

    // Four lines do not fit in three.
    r = http.post("/api/imports", body(account), token);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.json().value("error", ""),
              "Limite atteinte : vous ne pouvez pas avoir plus de 3 transactions.");
    // The import is all or nothing: the three lines that would have fitted are not kept, and no
    // import is recorded.
    EXPECT_TRUE(http.get("/api/transactions", token).json().empty());
    EXPECT_TRUE(http.get("/api/imports", token).json().empty());
}

// The same file sent several times at once (a double click, two windows): booked once.
TEST_F(ImportRoutesTest, TheSameFileImportedSeveralTimesAtOnceIsBookedOnce) {
    const auto token = newUser();
    const auto bank = newBank(token);
    // The older SGML form of OFX, in which simple fields have no closing tag.
    const std::string withIds =
        "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\n"
        "CHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><BANKID>1<ACCTID>42"
        "<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20260201<DTEND>20260228"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260203<TRNAMT>-12.50<FITID>A1<NAME>CB UN</STMTTRN>"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260204<TRNAMT>-7.10<FITID>A2<NAME>CB DEUX</STMTTRN>"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    // The rounds cover two ways of knowing a line again: the CSV has no ids, so its lines are
    // compared by their content, and the OFX file has A1 and A2. The figure at the end is how many
    // lines the file holds.
    for (const auto& [content, name, mapping, lines] :
         {std::tuple{kStatement, "releve.csv", kMapping, 4},
          std::tuple{withIds, "releve.ofx", json(nullptr), 2}}) {
        json request = body(bank, content, mapping);
        request["file_name"] = name;
        // Sized before the threads start and never resized, and each thread writes to its own
        // place, so no lock is needed.
        std::vector<int> statuses(6, 0);
        std::vector<std::int64_t> added(6, 0);
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            senders.emplace_back([&, i] {
                const auto r = http().post("/api/imports", request, token);
                statuses[i] = r.status;
                // A 201 without an "added" number counts as -1, which throws the total off instead
                // of passing for nothing added.
                if (r.status == 201) added[i] = r.json().value("added", std::int64_t{-1});
            });
        // All threads must be done before the results are read, and before the request they hold
        // by reference goes out of scope.
        for (auto& t : senders) t.join();
        std::int64_t total = 0;
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            // The late ones are not errors: they get a 201 too, having found the lines already
            // there.
            EXPECT_EQ(statuses[i], 201) << name;
            total += added[i];
        }
        // The sum is checked, not who added what: the lines may be booked by whichever request
        // comes first, but no more than once. For the CSV this also means that its two equal lines
        // both remain.
        EXPECT_EQ(total, lines) << name;
    }
    // Four lines from the CSV and two from the OFX file, now in the same account.
    EXPECT_EQ(list("/api/transactions", token).size(), 6u);
}

// Two lines fit in the quota of three, but four do not. If the count were taken before another
// import was written, two requests could each see room and pass together.
TEST_F(SmallImportsTest, ImportsAtOnceStayWithinTheLineQuota) {
    const auto http = server_->client();
    const auto token = server_->registerUser("ensemble@example.com");
    auto bank =
        http.post("/api/banks", {{"name", "C"}, {"bank_name", "B"}, {"initial_balance", 0}}, token);
    ASSERT_EQ(bank.status, 201) << bank.body;
    const std::string account = bank.json()["id"];
    std::vector<int> statuses(4, 0);
    std::vector<std::thread> senders;
    // `i` is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and lives until they are joined.
    for (std::size_t i = 0; i < statuses.size(); ++i)
        senders.emplace_back([&, i] {
            // Two lines each, each file its own: three fit, so one import alone goes through.
            const std::string day = (i < 2 ? "0" : "") + std::to_string(1 + 7 * i);
            // Days 01, 08, 15 and 22 and different amounts for each file, so no line can be taken
            // for a duplicate of another file's and escape the quota.
            const std::string two = "Date;Libellé;Montant\n" + day + "/02/2026;A;-" +
                                    std::to_string(10 + i) + ",00\n" + day + "/02/2026;B;-" +
                                    std::to_string(20 + i) + ",00\n";
            const auto r = http.post("/api/imports", body(account, two), token);
            statuses[i] = r.status;
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 3);
    // Two and not three: a refused import does not fill the last free place with one of its lines.
    EXPECT_EQ(http.get("/api/transactions", token).json().size(), 2u);
}

// A large body is held in memory and read before its sender is known: only so many are taken at
// once, the others answered 503 with a delay to try again, and a slot is given back once its
// request is done.
TEST(LargeBodiesTest, OnlySoManyLargeBodiesAreTakenAtOnce) {
    // A single place makes the outcome certain: while one large request is open, the next must be
    // refused.
    ServerProcess server({"--large-bodies-at-once", "1"});
    // Announces 2,000,000 bytes, above the 1 MiB of ordinary routes, so the request counts as
    // large from its head alone. No session is sent, which is why a request that gets read ends in
    // 401.
    const std::string head =
        "POST /api/import/all HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/json\r\nConnection: close\r\nContent-Length: 2000000\r\n\r\n";
    const auto sendAll = [](int fd, const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the server into an error return; without it the signal could
            // end the test program.
            const auto n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    };
    const int first = connectLoopback(server.port(), 5s);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(sendAll(first, head + "{\"format"));  // and then nothing more for now
    // Gives the server time to read the first head and take the place. If the second head were
    // handled earlier, the roles of the two requests could be swapped.
    std::this_thread::sleep_for(300ms);

    const int second = connectLoopback(server.port(), 5s);
    ASSERT_GE(second, 0);
    // Nothing but the head is sent, so the refusal has to come without waiting for the body.
    ASSERT_TRUE(sendAll(second, head));
    std::string text;
    // Reads up to the end of the connection, which both sides agreed on through Connection: close.
    readUntilClosed(second, text);
    ::close(second);
    const auto refused = parseReply(text);
    EXPECT_EQ(refused.status, 503) << text;
    // The delay is part of the reply a client relies on to know when to try again.
    EXPECT_NE(text.find("Retry-After: 2"), std::string::npos) << text;

    // The first one sent whole is read and answered (no session: 401), and its slot comes back.
    ASSERT_TRUE(sendAll(first, std::string(2000000 - 7, ' ')));
    // The same string receives each reply, so the previous one has to be emptied first.
    text.clear();
    readUntilClosed(first, text);
    ::close(first);
    // A 401 and not a 503: this request held its place while the second was turned away.
    EXPECT_EQ(parseReply(text).status, 401) << text.substr(0, 200);
    const int third = connectLoopback(server.port(), 5s);
    ASSERT_GE(third, 0);
    // Sent whole at once this time, as nothing else is open. A 401 shows that the place of the
    // first request was given back; had it been kept, the reply would be the 503 seen above.
    ASSERT_TRUE(sendAll(third,
                        "POST /api/import/all HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/json\r\nConnection: close\r\n"
                        "Content-Length: 2000000\r\n\r\n" +
                            std::string(2000000, ' ')));
    text.clear();
    readUntilClosed(third, text);
    ::close(third);
    EXPECT_EQ(parseReply(text).status, 401) << text.substr(0, 200);
}

}  // namespace
}  // namespace mivelo::server::test
