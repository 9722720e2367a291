// SPDX-License-Identifier: GPL-3.0-or-later
// The files of a period through the API: the parameters refused, another user's account, the
// headers and the lines of a period, and each format taken back by the statement import (into
// the same account: nothing new; into an empty one: every line).

#include <algorithm>
#include <cmath>
#include <map>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

std::string exportBase64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(buffer >> bits) & 63];
        }
    }
    if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The records of an exported CSV after its header, without their CRLF (no cell holds a line break).
std::vector<std::string> exportedRecords(const std::string& csv) {
    std::vector<std::string> out;
    std::size_t at = csv.find("\r\n") + 2;
    while (at < csv.size()) {
        const auto end = csv.find("\r\n", at);
        out.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class ExportRoutesTest : public ApiTest {
protected:
    static std::string newBank(const std::string& token, const std::string& name,
                               double initial = 0.0) {
        return create("/api/banks",
                      {{"name", name}, {"bank_name", "Banque"}, {"initial_balance", initial}},
                      token);
    }
    static HttpResult exportOf(const std::string& query, const std::string& token) {
        return http().get("/api/export?" + query, token);
    }
    // The statement import's request for an exported file.
    static json importBody(const std::string& bank, const std::string& file,
                           const std::string& format) {
        json body = {{"bank_account_id", bank},
                     {"file_name", "export." + format},
                     {"content_base64", exportBase64(file)}};
        if (format == "csv")
            body["mapping"] = {
                {"delimiter", ";"},  {"decimal", ","},   {"date_format", "dd/MM/yyyy"},
                {"header_row", 0},   {"date_column", 0}, {"label_column", 1},
                {"amount_column", 4}};
        return body;
    }
    static std::string categoryId(const std::string& token, const std::string& name) {
        for (const auto& c : list("/api/categories", token))
            if (c["name"] == name) return c["id"];
        return create("/api/categories", {{"name", name}}, token);
    }
};

TEST_F(ExportRoutesTest, ParametersAreCheckedAndAnotherUsersAccountIsNotFound) {
    const auto token = newUser();
    const auto intruder = newUser();
    const auto bank = newBank(token, "Courant");
    const auto intruderBank = newBank(intruder, "Courant");
    const std::string badDate = " » doit être une date valide au format AAAA-MM-JJ.";
    struct Case {
        std::string query;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", 400, "Le paramètre « format » est obligatoire."},
        {"format=&bank_account_id=all", 400, "Le paramètre « format » est obligatoire."},
        {"format=pdf", 400, "Le paramètre « format » doit valoir csv, ofx ou qif."},
        {"format=CSV", 400, "Le paramètre « format » doit valoir csv, ofx ou qif."},
        {"format=csv&from=2026-13-01", 400, "Le paramètre « from" + badDate},
        {"format=ofx&to=01/02/2026", 400, "Le paramètre « to" + badDate},
        {"format=qif&from=1999-12-31", 400,
         "Le paramètre « from » doit être une date comprise entre 2000-01-01 et 2100-01-01."},
        {"format=csv&from=2026-02-01&to=2026-01-31", 400,
         "La date « from » doit précéder la date « to » ou lui être égale."},
        {"format=csv&bank_account_id=courant", 400,
         "Le paramètre « bank_account_id » doit être l’identifiant d’un compte ou « all »."},
        {"format=csv&bank_account_id=-" + bank, 400,
         "Le paramètre « bank_account_id » doit être l’identifiant d’un compte ou « all »."},
        {"format=csv&bank_account_id=999999999", 404, "Compte introuvable."},
        {"format=csv&bank_account_id=" + intruderBank, 404, "Compte introuvable."},
        {"format=ofx&bank_account_id=" + intruderBank, 404, "Compte introuvable."},
        {"format=qif&bank_account_id=" + intruderBank + "&from=2026-01-01", 404,
         "Compte introuvable."},
    };
    for (const auto& c : cases) {
        const auto r = exportOf(c.query, token);
        EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
        EXPECT_EQ(r.json().value("error", ""), c.error) << c.query;
        EXPECT_EQ(r.headers.count("content-disposition"), 0u) << c.query;
    }
    // The same day at both ends is a period.
    EXPECT_EQ(exportOf("format=csv&from=2026-01-31&to=2026-01-31", token).status, 200);
}

TEST_F(ExportRoutesTest, AFileHoldsTheLinesOfItsPeriodUnderASafeName) {
    const auto token = newUser();
    const std::string name = "Compte \"joint\" / Épargne ..";
    const auto bank = newBank(token, name, 100.0);
    const auto livret = newBank(token, "Livret A", 50.0);
    const auto food = categoryId(token, "Alimentation");
    create("/api/transactions",
           transaction("CB Boulangerie", 12.5, "2026-01-05", bank, false, food), token);
    create("/api/transactions", transaction("VIR SALAIRE", 1500, "2026-02-10", bank, true), token);
    create("/api/transactions", transaction("Loyer", 700, "2026-03-01", bank), token);
    create("/api/transactions", transaction("Espèces", 20, "2026-02-20"), token);  // no account
    auto r = http().post("/api/transfers",
                         {{"source_bank_account_id", bank},
                          {"destination_bank_account_id", livret},
                          {"amount", 100.0},
                          {"transfer_date", "2026-02-15"}},
                         token);
    ASSERT_EQ(r.status, 201) << r.body;

    // One account, its whole history: from its first line to its last.
    r = exportOf("format=csv&bank_account_id=" + bank, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["content-type"], "text/csv; charset=utf-8");
    EXPECT_EQ(r.headers["content-disposition"],
              "attachment; filename=\"mivelo-compte-joint-epargne-2026-01-05-2026-03-01.csv\"");
    const std::string account = "\"Compte \"\"joint\"\" / Épargne ..\"";
    EXPECT_EQ(exportedRecords(r.body),
              (std::vector<std::string>{
                  "05/01/2026;CB Boulangerie;Alimentation;" + account + ";-12,50;",
                  "10/02/2026;VIR SALAIRE;Revenus;" + account + ";1500,00;",
                  "15/02/2026;Virement vers Livret A;Transfert bancaire;" + account + ";-100,00;",
                  "01/03/2026;Loyer;Autre;" + account + ";-700,00;"}));

    // A period: its lines, and the balance at its end.
    r = exportOf("format=ofx&bank_account_id=" + bank + "&from=2026-02-01&to=2026-02-28", token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["content-type"], "application/x-ofx");
    EXPECT_EQ(r.headers["content-disposition"],
              "attachment; filename=\"mivelo-compte-joint-epargne-2026-02-01-2026-02-28.ofx\"");
    EXPECT_EQ(occurrences(r.body, "<STMTTRNRS>"), 1u);
    EXPECT_EQ(occurrences(r.body, "<STMTTRN>"), 2u);
    EXPECT_NE(r.body.find("<DTSTART>20260201</DTSTART>\n<DTEND>20260228</DTEND>"),
              std::string::npos);
    EXPECT_NE(r.body.find("<TRNAMT>-100.00</TRNAMT>"), std::string::npos);
    EXPECT_NE(r.body.find("<BALAMT>1487.50</BALAMT>\n<DTASOF>20260228</DTASOF>"), std::string::npos)
        << r.body;

    // The other side of the transfer is a line of the other account, with its category.
    r = exportOf("format=qif&bank_account_id=" + livret + "&to=2026-12-31", token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["content-type"], "application/qif");
    EXPECT_EQ(r.headers["content-disposition"],
              "attachment; filename=\"mivelo-livret-a-2026-02-15-2026-12-31.qif\"");
    EXPECT_EQ(r.body, "!Type:Bank\r\nD15/02/2026\r\nT100.00\r\nPVirement de " + name +
                          "\r\nLTransfert bancaire\r\n^\r\n");

    // Every account, and the lines of none.
    r = exportOf("format=ofx&bank_account_id=all&to=2026-02-28", token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["content-disposition"],
              "attachment; filename=\"mivelo-tous-les-comptes-2026-01-05-2026-02-28.ofx\"");
    EXPECT_EQ(occurrences(r.body, "<STMTTRNRS>"), 3u);
    EXPECT_EQ(occurrences(r.body, "<STMTTRN>"), 5u);
    EXPECT_NE(r.body.find("<BALAMT>150.00</BALAMT>"), std::string::npos);  // the livret's
    EXPECT_NE(r.body.find("<ACCTID>MIVELO-SANS-COMPTE</ACCTID>"), std::string::npos);
    r = exportOf("format=qif", token);
    EXPECT_EQ(occurrences(r.body, "!Account\r\n"), 3u) << r.body;
    EXPECT_EQ(occurrences(r.body, "^\r\n"), 3u + 6u);
    r = exportOf("format=csv&from=2026-02-12", token);
    EXPECT_EQ(exportedRecords(r.body).size(), 4u) << r.body;
    EXPECT_EQ(r.headers["content-disposition"],
              "attachment; filename=\"mivelo-tous-les-comptes-2026-02-12-2026-03-01.csv\"");
}

// Each format exported from an account and given to the statement import: into that account
// every line is found already there; into an empty account every line comes in as it was.
TEST_F(ExportRoutesTest, EachFormatGoesBackThroughTheStatementImport) {
    const auto token = newUser();
    const auto bank = newBank(token, "Courant");
    const auto livret = newBank(token, "Livret");
    const auto courses = categoryId(token, "Courses");
    const auto housing = categoryId(token, "Logement");
    for (const auto& line : {
             transaction("CB CARREFOUR", 45.99, "2026-01-03", bank, false, courses),
             transaction("CB CARREFOUR", 45.99, "2026-01-03", bank, false, courses),
             transaction("VIR SALAIRE", 1500, "2026-01-05", bank, true),
             transaction("Titre ; \"cité\" & <b>", 3.2, "2026-01-06", bank, false, courses),
             transaction("Prélèvement « Électricité » de janvier 2026, échéance 1/12", 89.9,
                         "2026-01-07", bank, false, housing),
             transaction("Remboursement", 0.01, "2026-01-09", bank, true, courses),
             transaction("Sur le livret", 10, "2026-01-09", livret),
         })
        create("/api/transactions", line, token);
    auto r = http().post("/api/transfers",
                         {{"source_bank_account_id", bank},
                          {"destination_bank_account_id", livret},
                          {"amount", 100.0},
                          {"transfer_date", "2026-01-08"}},
                         token);
    ASSERT_EQ(r.status, 201) << r.body;
    // Lines a bank's file brought in keep the bank's ids: the exported OFX names them by those.
    const std::string bankFile =
        "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\n"
        "CHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><BANKID>1<ACCTID>42"
        "<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20260101<DTEND>20260131"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260110<TRNAMT>-12.50<FITID>B-0001<NAME>CB UN</STMTTRN>"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260110<TRNAMT>-12.50<FITID>B-0002<NAME>CB UN</STMTTRN>"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    r = http().post("/api/imports", importBody(bank, bankFile, "ofx"), token);
    ASSERT_EQ(r.status, 201) << r.body;
    ASSERT_EQ(r.json()["added"], 2);
    json held = json::array();
    for (const auto& line : list("/api/transactions", token))
        if (line["bank_account_id"] == bank) held.push_back(line);
    ASSERT_EQ(held.size(), 9u);
    const auto key = [](const json& line) {
        return line["transaction_date"].get<std::string>() + " " +
               line["title"].get<std::string>() + " " +
               std::to_string(std::llround(line["amount"].get<double>() * 100)) +
               (line["is_income"].get<bool>() ? " in" : " out");
    };

    for (const std::string format : {"csv", "ofx", "qif"}) {
        r = exportOf("format=" + format + "&bank_account_id=" + bank, token);
        ASSERT_EQ(r.status, 200) << format << " " << r.body;
        const std::string file = r.body;

        // Into the same account: every line already there.
        auto preview = http().post("/api/imports/preview", importBody(bank, file, format), token);
        ASSERT_EQ(preview.status, 200) << format << " " << preview.body;
        auto j = preview.json();
        ASSERT_EQ(j["lines"].size(), held.size()) << format << " " << j.dump();
        for (const auto& line : j["lines"])
            EXPECT_EQ(line["status"], "duplicate") << format << " " << line.dump();
        auto done = http().post("/api/imports", importBody(bank, file, format), token);
        ASSERT_EQ(done.status, 201) << format << " " << done.body;
        EXPECT_EQ(done.json()["added"], 0) << format;

        // Into an empty account of someone with the same categories (and no habits of filing
        // that could stand in for the file's): every line with its day, title and amount.
        const auto other = newUser();
        categoryId(other, "Courses");
        categoryId(other, "Logement");
        const auto empty = newBank(other, "Vide");
        done = http().post("/api/imports", importBody(empty, file, format), other);
        ASSERT_EQ(done.status, 201) << format << " " << done.body;
        EXPECT_EQ(done.json()["added"], held.size()) << format;
        std::vector<std::string> want, got;
        std::map<std::string, std::string> categories;  // by key, as the import filed them
        for (const auto& line : held) want.push_back(key(line));
        for (const auto& line : list("/api/transactions", other)) {
            if (line["bank_account_id"] != empty) continue;
            got.push_back(key(line));
            categories[key(line)] = line["category_name"];
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << format;
        if (format == "qif") {
            // The file's categories where the person has them; the transfer category is only
            // ever the one of a transfer made here.
            for (const auto& line : held) {
                const std::string name = line["category_name"];
                EXPECT_EQ(categories[key(line)], name == "Transfert bancaire" ? "Autre" : name)
                    << key(line);
            }
        }
        EXPECT_EQ(
            http().post("/api/imports", importBody(empty, file, format), other).json()["added"], 0)
            << format;
    }
    EXPECT_EQ(list("/api/transactions", token).size(), held.size() + 2);
}

// Lines the storage lets share a bank id within one statement: a copy imported from an exported
// file, then the line it copies moved beside it; the lines of two deleted accounts that came from
// the same bank file. Each file still brings every line into an empty account, and nothing new
// into the account it was exported from.
TEST_F(ExportRoutesTest, LinesSharingABankIdAllComeBack) {
    const auto token = newUser();
    const auto first = newBank(token, "Premier");
    const auto second = newBank(token, "Second");
    const auto line =
        create("/api/transactions", transaction("CB UN", 12.5, "2026-01-10", first), token);
    auto r = http().post(
        "/api/imports",
        importBody(second, exportOf("format=ofx&bank_account_id=" + first, token).body, "ofx"),
        token);
    ASSERT_EQ(r.status, 201) << r.body;
    ASSERT_EQ(r.json()["added"], 1);
    r = http().put("/api/transactions/" + line, transaction("CB UN", 12.5, "2026-01-10", second),
                   token);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto moved = exportOf("format=ofx&bank_account_id=" + second, token).body;
    ASSERT_EQ(occurrences(moved, "<STMTTRN>"), 2u) << moved;
    r = http().post("/api/imports", importBody(second, moved, "ofx"), token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json()["added"], 0) << moved;

    const std::string bankFile =
        "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\n"
        "CHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><BANKID>1<ACCTID>42"
        "<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20260101<DTEND>20260131"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260112<TRNAMT>-3.00<FITID>B-0001<NAME>CB DEUX</STMTTRN>"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    for (const auto& bank : {first, second}) {
        r = http().post("/api/imports", importBody(bank, bankFile, "ofx"), token);
        ASSERT_EQ(r.status, 201) << r.body;
        ASSERT_EQ(r.json()["added"], 1);
        ASSERT_EQ(http().del("/api/banks/" + bank, token).status, 204);
    }
    const auto orphans = exportOf("format=ofx", token).body;
    ASSERT_EQ(occurrences(orphans, "<STMTTRNRS>"), 1u) << orphans;
    ASSERT_EQ(occurrences(orphans, "<STMTTRN>"), 4u) << orphans;

    for (const auto* file : {&moved, &orphans}) {
        const auto other = newUser();
        const auto empty = newBank(other, "Vide");
        r = http().post("/api/imports", importBody(empty, *file, "ofx"), other);
        ASSERT_EQ(r.status, 201) << r.body;
        EXPECT_EQ(r.json()["added"], occurrences(*file, "<STMTTRN>")) << *file;
    }
}

// A file of every account, read by the statement import: one statement per account, each with
// its own lines and its own account number.
TEST_F(ExportRoutesTest, AFileOfEveryAccountIsOneStatementPerAccount) {
    const auto token = newUser();
    const auto bank = newBank(token, "Courant");
    const auto livret = newBank(token, "Livret");
    create("/api/transactions", transaction("Courses", 20, "2026-01-03", bank), token);
    create("/api/transactions", transaction("Intérêts", 1.5, "2026-01-04", livret, true), token);
    create("/api/transactions", transaction("Cinéma", 9, "2026-01-05", livret), token);
    create("/api/transactions", transaction("Espèces", 5, "2026-01-06"), token);
    for (const std::string format : {"ofx", "qif"}) {
        const auto file = exportOf("format=" + format, token).body;
        const auto r = http().post("/api/imports/preview", importBody(livret, file, format), token);
        ASSERT_EQ(r.status, 200) << format << " " << r.body;
        const auto j = r.json();
        ASSERT_EQ(j["statements"].size(), 3u) << j.dump();
        const std::vector<std::pair<std::string, int>> expected =
            format == "ofx" ? std::vector<std::pair<std::string, int>>{{"MIVELO-" + bank, 1},
                                                                       {"MIVELO-" + livret, 2},
                                                                       {"MIVELO-SANS-COMPTE", 1}}
                            : std::vector<std::pair<std::string, int>>{
                                  {"Courant", 1}, {"Livret", 2}, {"Sans compte", 1}};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(j["statements"][i]["account_number"], expected[i].first) << format;
            EXPECT_EQ(j["statements"][i]["lines"], expected[i].second) << format;
        }
    }
}

// The same file imported back: each statement the file names by one of the person's own accounts
// goes to that account, whichever account the import was started from, and finds its lines there;
// the lines of no account go nowhere unless the person says where. Nothing is doubled.
TEST_F(ExportRoutesTest, AFileOfEveryAccountGoesBackToEachAccount) {
    const auto token = newUser();
    const auto bank = newBank(token, "Courant");
    const auto livret = newBank(token, "Livret");
    create("/api/transactions", transaction("Courses", 20, "2026-01-03", bank), token);
    create("/api/transactions", transaction("Intérêts", 1.5, "2026-01-04", livret, true), token);
    create("/api/transactions", transaction("Cinéma", 9, "2026-01-05", livret), token);
    create("/api/transactions", transaction("Espèces", 5, "2026-01-06"), token);
    const auto file = exportOf("format=ofx", token).body;
    const auto preview =
        http().post("/api/imports/preview", importBody(livret, file, "ofx"), token);
    ASSERT_EQ(preview.status, 200) << preview.body;
    const auto statements = preview.json()["statements"];
    ASSERT_EQ(statements.size(), 3u);
    // The preview names accounts by number.
    EXPECT_EQ(statements[0]["bank_account_id"], std::stoll(bank));
    EXPECT_EQ(statements[1]["bank_account_id"], std::stoll(livret));
    EXPECT_TRUE(statements[2]["bank_account_id"].is_null());
    const auto done = http().post("/api/imports", importBody(livret, file, "ofx"), token);
    ASSERT_EQ(done.status, 201) << done.body;
    EXPECT_EQ(done.json()["added"], 0) << done.body;
    EXPECT_EQ(list("/api/transactions", token).size(), 4u);

    // Someone else's file names accounts that are not theirs: its first statement goes where they
    // say, the others nowhere, and the owner's accounts get nothing.
    const auto other = newUser();
    const auto theirs = newBank(other, "Le mien");
    auto r = http().post("/api/imports/preview", importBody(theirs, file, "ofx"), other);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["statements"][0]["bank_account_id"], std::stoll(theirs));
    EXPECT_TRUE(r.json()["statements"][1]["bank_account_id"].is_null());
    r = http().post("/api/imports", importBody(theirs, file, "ofx"), other);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json()["added"], 1) << r.body;
    EXPECT_EQ(list("/api/transactions", token).size(), 4u);

    // A file of one account always goes where the person says, even into another of their own.
    const auto copy = newBank(token, "Copie");
    r = http().post(
        "/api/imports",
        importBody(copy, exportOf("format=ofx&bank_account_id=" + livret, token).body, "ofx"),
        token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json()["added"], 2) << r.body;
    std::size_t copied = 0;
    for (const auto& line : list("/api/transactions", token))
        copied += line["bank_account_id"] == copy;
    EXPECT_EQ(copied, 2u);
}

}  // namespace
}  // namespace mivelo::server::test
