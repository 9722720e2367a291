// SPDX-License-Identifier: GPL-3.0-or-later
// The files of a period: each format's rules (quoting, byte-order mark, line ends, decimal marks),
// the OFX file as libofx reads it, each file read back by the statement readers, and the file
// names proposed for any account name.

#include <gtest/gtest.h>

#include <libofx/libofx.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "server/common/money.h"
#include "server/exports/export_writers.h"
#include "server/imports/statement.h"
#include "server/imports/statement_values.h"

namespace mivelo::server::exports {
namespace {

// Feeds small, hand-made periods to the CSV, QIF and OFX writers, then either compares the text
// exactly or has it parsed again and compares what comes back. Test data starts from line() and
// oneAccount(); a test adds accounts, balances or bank ids to the returned data before it calls a
// writer. OFX text passes through a temporary file to libofx, whose callbacks fill an OfxRead,
// while the read-back tests pass the bytes to imports::readStatement(). Amounts are given as
// signed cents and split here into a magnitude and a direction. libofx's message flags are global
// and its temporary file has one name per process, so those reads must follow one another.
Transaction line(Id id, const char* day, std::string title, std::int64_t cents,
                 std::string category = "Alimentation") {
    Transaction t;
    t.id = id;
    // The result is unwrapped without a check, so a day has to be a real date written
    // year-month-day, as in "2026-01-03".
    t.fields.date = parseDate(day).value();
    t.fields.title = std::move(title);
    t.fields.categoryName = std::move(category);
    // The sign lives in isIncome and the magnitude in amountCents: -320 becomes an expense of 320,
    // 150000 an income of 150000. Zero would count as an expense.
    t.fields.isIncome = cents > 0;
    t.fields.amountCents = cents < 0 ? -cents : cents;
    return t;
}

ExportData oneAccount(std::vector<Transaction> lines, std::string name = "Courant") {
    ExportData data;
    data.from = Date{2026, 1, 1};
    // The end of the period is also the date the OFX test expects on each ledger balance, so
    // changing it here changes what that test must ask for.
    data.to = Date{2026, 1, 31};
    data.today = Date{2026, 2, 3};
    // Id 7 is what the OFX test finds again as MIVELO-7, and the 0 is the closing balance in
    // cents. allAccounts is not set here: a test that adds further accounts sets it itself.
    data.accounts.push_back(ExportAccount{7, std::move(name), 0, std::move(lines)});
    return data;
}

// The records of a CSV file after its byte-order mark and header, each without its CRLF.
std::vector<std::string> csvRecords(const std::string& csv, const std::string& separator) {
    std::vector<std::string> out;
    // The first CRLF is taken as the end of the header, so a header cell must not hold a line
    // break.
    std::size_t at = csv.find("\r\n") + 2;
    while (at < csv.size()) {
        // The last record needs its separator too: stepping past it brings `at` to the size of the
        // text, which ends the loop. A quoted cell holding the separator would be cut in two, so
        // this suits titles without line breaks.
        const auto end = csv.find(separator, at);
        out.push_back(csv.substr(at, end - at));
        at = end + separator.size();
    }
    return out;
}

// ---- CSV

TEST(CsvExportTest, IsAFrenchSpreadsheetFile) {
    // The amounts cover the edges of the format: 5 cents must be padded to 0,05, 150000 must carry
    // no thousands separator, and the largest amount allowed must come out in full, not in
    // exponent form.
    ExportData data =
        oneAccount({line(1, "2026-01-03", "CB BOULANGERIE", -320),
                    line(2, "2026-01-05", "VIR SALAIRE", 150000, "Revenus"),
                    line(3, "2026-01-06", "TICKET", -5), line(4, "2026-01-07", "REMBOURSEMENT", 1),
                    line(5, "2026-01-31", "VOITURE", -kMaxAmountCents)});
    const std::string csv = writeCsv(data);
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // Positions count from the start of the file, so the length is the place of the CRLF, plus its
    // two bytes, less the three of the byte-order mark already compared.
    EXPECT_EQ(csv.substr(3, csv.find("\r\n") + 2 - 3),
              "Date;Libellé;Catégorie;Compte;Montant;Note\r\n");
    // Each record ends in a semicolon because the sixth column, Note, is there but empty for these
    // lines.
    EXPECT_EQ(
        csvRecords(csv, "\r\n"),
        (std::vector<std::string>{"03/01/2026;CB BOULANGERIE;Alimentation;Courant;-3,20;",
                                  "05/01/2026;VIR SALAIRE;Revenus;Courant;1500,00;",
                                  "06/01/2026;TICKET;Alimentation;Courant;-0,05;",
                                  "07/01/2026;REMBOURSEMENT;Alimentation;Courant;0,01;",
                                  "31/01/2026;VOITURE;Alimentation;Courant;-1000000000,00;"}));
    // Every line end is a CRLF.
    for (std::size_t i = 0; i < csv.size(); ++i) {
        // No title in this test holds a line break, so each '\n' ends the header or a record. The
        // mark and header stand before the first of them, so there is a byte at i - 1 to look at.
        if (csv[i] == '\n') {
            EXPECT_EQ(csv[i - 1], '\r') << i;
        }
    }
}

// Two separate rules meet here. A semicolon, a double quote, a CR or an LF puts the cell in
// quotes, with inner quotes doubled; a first character among = + - @ tab and CR puts an apostrophe
// in front. The apostrophe is added inside the quotes, so a cell needing both starts with a quote
// and then the apostrophe.
TEST(CsvExportTest, QuotesAndDefusesTextCells) {
    struct Case {
        const char* text;
        const char* cell;
    };
    // Some cases show where the rules stop: the decimal comma in "12,50 €" needs no quotes, a tab
    // gets the apostrophe but no quotes, and the equals sign in "Total = 3" is harmless because it
    // is not the first character.
    const std::vector<Case> cases = {
        {"Épicerie « Chez Léa »", "Épicerie « Chez Léa »"},
        {"PRLV; SEPA", "\"PRLV; SEPA\""},
        {"Dit \"oui\"", "\"Dit \"\"oui\"\"\""},
        {"Deux\nlignes", "\"Deux\nlignes\""},
        {"Deux\r\nlignes", "\"Deux\r\nlignes\""},
        {"12,50 €", "12,50 €"},
        {"=SOMME(A1:A9)", "'=SOMME(A1:A9)"},
        {"+33 6 12", "'+33 6 12"},
        {"-remise", "'-remise"},
        {"@lien", "'@lien"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
        {"Total = 3", "Total = 3"},
    };
    for (const auto& c : cases) {
        // The same text as title, category and account name: every text cell follows the rules.
        ExportData data = oneAccount({line(1, "2026-01-03", c.text, -1250, c.text)}, c.text);
        const std::string csv = writeCsv(data);
        // The body is compared whole instead of through csvRecords(), because one of the cells
        // holds a CRLF of its own and would be split there.
        const std::string body = csv.substr(csv.find("\r\n") + 2);
        const std::string cell = c.cell;
        // The amount stays -12,50 without an apostrophe although it starts with a minus sign: the
        // rule for first characters is for text cells, and a number must remain a number.
        EXPECT_EQ(body, "03/01/2026;" + cell + ";" + cell + ";" + cell + ";-12,50;\r\n") << c.text;
    }
}

// Two lines share 2 January: id 3 of the second account must come before id 4 of the first. The
// order of the accounts therefore does not decide between lines of one day.
TEST(CsvExportTest, PutsEveryAccountsLinesTogetherOldestFirst) {
    ExportData data =
        oneAccount({line(4, "2026-01-02", "A1", -100), line(9, "2026-01-20", "A2", -200)});
    data.allAccounts = true;
    data.accounts.push_back(ExportAccount{
        8, "Livret", 0, {line(3, "2026-01-02", "B1", 300), line(5, "2026-01-10", "B2", 400)}});
    data.accounts.push_back(
        ExportAccount{std::nullopt, "", 0, {line(2, "2026-01-15", "C1", -500)}});
    // The line of no account keeps its place by date and has an empty account cell, so the number
    // of columns stays the same.
    EXPECT_EQ(
        csvRecords(writeCsv(data), "\r\n"),
        (std::vector<std::string>{
            "02/01/2026;B1;Alimentation;Livret;3,00;", "02/01/2026;A1;Alimentation;Courant;-1,00;",
            "10/01/2026;B2;Alimentation;Livret;4,00;", "15/01/2026;C1;Alimentation;;-5,00;",
            "20/01/2026;A2;Alimentation;Courant;-2,00;"}));
}

// ---- QIF

TEST(QifExportTest, WritesBankEntriesOneFieldALine) {
    // The entry is the expected text from the D line to the closing ^; the file's opening line is
    // added in the loop, being the same for each case.
    struct Case {
        const char* title;
        std::int64_t cents;
        const char* entry;
    };
    // Amounts take a point here, not the comma of the CSV file, and quotes and semicolons pass
    // unchanged since fields end at the line end. CR and LF each become one space, so
    // "Deux\nLignes\r\n^" turns into "Deux Lignes  ^" with two spaces before the ^, which would
    // otherwise stand alone on a line and close the entry.
    const std::vector<Case> cases = {
        {"CB BOULANGERIE", -320,
         "D03/01/2026\r\nT-3.20\r\nPCB BOULANGERIE\r\nLAlimentation\r\n^\r\n"},
        {"VIR SALAIRE", 150000,
         "D03/01/2026\r\nT1500.00\r\nPVIR SALAIRE\r\nLAlimentation\r\n^\r\n"},
        {"Ticket", -5, "D03/01/2026\r\nT-0.05\r\nPTicket\r\nLAlimentation\r\n^\r\n"},
        {"Titre; \"cité\"", -1,
         "D03/01/2026\r\nT-0.01\r\nPTitre; \"cité\"\r\nLAlimentation\r\n^\r\n"},
        // A line break would end the field, and start another one from what follows it.
        {"Deux\nLignes\r\n^", -100,
         "D03/01/2026\r\nT-1.00\r\nPDeux Lignes  ^\r\nLAlimentation\r\n^\r\n"},
    };
    // A file of a single account opens directly with !Type:Bank: the !Account block appears when
    // allAccounts is set.
    for (const auto& c : cases)
        EXPECT_EQ(writeQif(oneAccount({line(1, "2026-01-03", c.title, c.cents)})),
                  std::string("!Type:Bank\r\n") + c.entry)
            << c.title;
}

// An account without lines must still have its block and type line, and lines of no account go
// under the name "Sans compte" instead of an empty N field.
TEST(QifExportTest, EveryAccountHasItsAccountBlock) {
    ExportData data = oneAccount({line(1, "2026-01-03", "A", -100)});
    data.allAccounts = true;
    data.accounts.push_back(ExportAccount{8, "Livret A", 0, {}});
    data.accounts.push_back(
        ExportAccount{std::nullopt, "", 0, {line(2, "2026-01-04", "C", 200, "Revenus")}});
    // Blocks follow the order in which the accounts were added, each one closed by ^ before its
    // own !Type:Bank line.
    EXPECT_EQ(writeQif(data),
              "!Account\r\nNCourant\r\nTBank\r\n^\r\n!Type:Bank\r\n"
              "D03/01/2026\r\nT-1.00\r\nPA\r\nLAlimentation\r\n^\r\n"
              "!Account\r\nNLivret A\r\nTBank\r\n^\r\n!Type:Bank\r\n"
              "!Account\r\nNSans compte\r\nTBank\r\n^\r\n!Type:Bank\r\n"
              "D04/01/2026\r\nT2.00\r\nPC\r\nLRevenus\r\n^\r\n");
}

// ---- OFX

struct OfxRead {
    // Starting at -1 keeps a reading that never took place from looking like a success.
    int status = -1;  // libofx's: 0 when its parser found nothing wrong
    struct Statement {
        std::string account;
        double ledger = 0;
        // Kept beside the amount because 0 is a possible balance: without the flag a missing
        // balance and an empty account would look alike.
        bool ledgerValid = false;
        std::time_t ledgerDate = 0;
    };
    struct Line {
        std::string account;
        double amount = 0;
        std::time_t posted = 0;
        std::string fitid;
    };
    // Both lists keep the order in which libofx calls back, and the tests compare them by index
    // with the order written.
    std::vector<Statement> statements;
    std::vector<Line> lines;
};

// Called by libofx while it parses. The sink is the OfxRead given when the callback was
// registered, and the account id is copied into a string because `data` lasts no longer than the
// call.
int onStatement(const OfxStatementData data, void* sink) {
    static_cast<OfxRead*>(sink)->statements.push_back(
        {data.account_id_valid ? data.account_id : "", data.ledger_balance,
         data.ledger_balance_valid != 0, data.ledger_balance_date});
    return 0;
}

// Missing values are marked instead of left to chance: an absent amount becomes NAN, which a real
// line of zero cannot be confused with, and an absent id becomes an empty string, which matches no
// expected FITID.
int onLine(const OfxTransactionData data, void* sink) {
    static_cast<OfxRead*>(sink)->lines.push_back(
        {data.account_id_valid ? data.account_id : "", data.amount_valid ? data.amount : NAN,
         data.date_posted, data.fi_id_valid ? data.fi_id : ""});
    return 0;
}

// The file as libofx reads it, from a file of its own.
OfxRead readWithLibofx(const std::string& ofx) {
    // The process id keeps test programs running side by side off each other's file. Within one
    // process the name is the same for each call.
    const auto path = std::filesystem::temp_directory_path() /
                      ("mivelo-export-test-" + std::to_string(::getpid()) + ".ofx");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before libofx opens it. Binary mode leaves the line ends as the writer made them.
    std::ofstream(path, std::ios::binary) << ofx;
    // These are global variables of the library, so they stay set after this function returns and
    // apply to later reads too.
    ofx_PARSER_msg = ofx_DEBUG_msg = ofx_DEBUG1_msg = ofx_DEBUG2_msg = ofx_DEBUG3_msg = 0;
    ofx_DEBUG4_msg = ofx_DEBUG5_msg = ofx_STATUS_msg = ofx_INFO_msg = ofx_WARNING_msg = 0;
    ofx_ERROR_msg = 1;  // what it finds wrong is shown with the failure
    OfxRead read;
    LibofxContextPtr context = libofx_get_new_context();
    // Both callbacks have to be registered before the file is processed, since they run during
    // that call. `read` is a local of this function and outlives the context that points to it.
    ofx_set_statement_cb(context, onStatement, &read);
    ofx_set_transaction_cb(context, onLine, &read);
    // The format is stated as OFX instead of being left to detection, so the status speaks of the
    // file as OFX.
    read.status = libofx_proc_file(context, path.c_str(), OFX);
    libofx_free_context(context);
    std::filesystem::remove(path);
    return read;
}

std::string dayOf(std::time_t t) {
    std::tm tm{};
    // UTC, so that one time value gives the same day whatever the time zone of the machine running
    // the test.
    gmtime_r(&t, &tm);
    // Ten characters and the closing zero fit in 16 bytes for a four-digit year.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// The data mixes what could upset a parser: markup characters in a title, accents in a title too
// long for NAME, an account without lines, negative balances, and lines of no account.
TEST(OfxExportTest, LibofxReadsEveryStatementLineAndBalance) {
    ExportData data =
        oneAccount({line(11, "2026-01-03", "CB BOULANGERIE & FILS <SARL>", -320),
                    line(12, "2026-01-31", "VIR SALAIRE", 150000),
                    line(13, "2026-01-31",
                         "Prélèvement « Électricité » de janvier 2026, échéance 1/12", -8990)});
    data.allAccounts = true;
    data.accounts[0].closingCents = 123456;
    data.accounts[0].lines[1].externalId = "B-0001";  // the bank's own id, from an import
    data.accounts[0].lines[1].isTransfer = true;
    // No lines, yet a statement is still expected for it, with its balance of -0.01.
    data.accounts.push_back(ExportAccount{8, "Livret", -1, {}});
    data.accounts.push_back(ExportAccount{std::nullopt, "", -5, {line(14, "2026-01-15", "X", -5)}});
    const std::string ofx = writeOfx(data);

    const OfxRead read = readWithLibofx(ofx);
    EXPECT_EQ(read.status, 0) << ofx;
    // Stops the test here if the number differs, as the loop below indexes the statements by
    // position.
    ASSERT_EQ(read.statements.size(), 3u);
    const std::vector<std::pair<std::string, double>> balances = {
        {"MIVELO-7", 1234.56}, {"MIVELO-8", -0.01}, {"MIVELO-SANS-COMPTE", -0.05}};
    for (std::size_t i = 0; i < balances.size(); ++i) {
        // Searched for, not compared whole, because libofx builds its account id from the bank and
        // branch ids as well as the account number.
        EXPECT_NE(read.statements[i].account.find(balances[i].first), std::string::npos)
            << read.statements[i].account;
        EXPECT_TRUE(read.statements[i].ledgerValid);
        // Balances arrive as doubles, so both sides are rounded to whole cents: 1234.56 times 100
        // may fall a hair beside 123456 and still compares equal.
        EXPECT_EQ(std::llround(read.statements[i].ledger * 100),
                  std::llround(balances[i].second * 100));
        // The balance is dated at the end of the period, 31 January, not at `today`, which is 3
        // February.
        EXPECT_EQ(dayOf(read.statements[i].ledgerDate), "2026-01-31");
    }
    struct Expected {
        const char* account;
        std::int64_t cents;
        const char* day;
        const char* fitid;
    };
    const std::vector<Expected> expected = {{"MIVELO-7", -320, "2026-01-03", "MIVELO-11"},
                                            {"MIVELO-7", 150000, "2026-01-31", "B-0001"},
                                            {"MIVELO-7", -8990, "2026-01-31", "MIVELO-13"},
                                            {"MIVELO-SANS-COMPTE", -5, "2026-01-15", "MIVELO-14"}};
    ASSERT_EQ(read.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NE(read.lines[i].account.find(expected[i].account), std::string::npos) << i;
        EXPECT_EQ(std::llround(read.lines[i].amount * 100), expected[i].cents) << i;
        EXPECT_EQ(dayOf(read.lines[i].posted), expected[i].day) << i;
        EXPECT_EQ(read.lines[i].fitid, expected[i].fitid) << i;
    }
    // The same lines give the same file: nothing in a line's part depends on the moment.
    data.today = Date{2026, 3, 1};
    // The comparison starts at <BANKMSGSRSV1>, leaving out the head of the file, since `today` was
    // changed between the two writes.
    const std::string again = writeOfx(data);
    EXPECT_EQ(again.substr(again.find("<BANKMSGSRSV1>")), ofx.substr(ofx.find("<BANKMSGSRSV1>")));
}

TEST(OfxExportTest, EscapesMarkupAndKeepsLongTitlesWhole) {
    // Its first 32 characters end at the "j" of "janvier" and take 38 bytes in UTF-8, as six of
    // them need two bytes each. Counting bytes would cut the name earlier, possibly inside a
    // letter.
    const std::string longTitle = "Prélèvement « Électricité » de janvier 2026, échéance 1/12";
    const std::string ofx = writeOfx(oneAccount({line(1, "2026-01-03", "A & B <C> \"D\"", -100),
                                                 line(2, "2026-01-04", longTitle, -100),
                                                 line(3, "2026-01-05", "Deux\nlignes\x01", -100)}));
    // Double quotes need no escape between tags. </STMTTRN> following at once shows that a title
    // which fits in NAME gets no MEMO.
    EXPECT_NE(ofx.find("<NAME>A &amp; B &lt;C&gt; \"D\"</NAME>\n</STMTTRN>"), std::string::npos)
        << ofx;
    // NAME holds 32 characters (not bytes), MEMO the whole title.
    EXPECT_NE(
        ofx.find("<NAME>Prélèvement « Électricité » de j</NAME>\n<MEMO>" + longTitle + "</MEMO>"),
        std::string::npos)
        << ofx;
    // The line break becomes a space, while the control character, which XML does not allow, is
    // dropped without leaving one.
    EXPECT_NE(ofx.find("<NAME>Deux lignes</NAME>"), std::string::npos) << ofx;
    EXPECT_EQ(readWithLibofx(ofx).status, 0) << ofx;
}

// A FITID names one line of its statement. Two lines may hold the same bank id: lines of no
// account keep those of the accounts they came from, and a line copied from an exported file holds
// the made-up id of the line it copies, which may be moved into the same account. The first of
// the statement keeps it; another one gets an id of its own.
TEST(OfxExportTest, EveryLineOfAStatementHasItsOwnFitid) {
    // The two lists run in step: the id at a given place is what the line at that place must read
    // back with.
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> bankIds;  // of the lines 11, 12, 13
        std::vector<std::string> fitids;
    };
    const std::vector<Case> cases = {
        {"no bank id",
         {std::nullopt, std::nullopt, std::nullopt},
         {"MIVELO-11", "MIVELO-12", "MIVELO-13"}},
        {"the same bank id twice",
         {"B-0001", "B-0001", std::nullopt},
         {"B-0001", "MIVELO-12", "MIVELO-13"}},
        {"a copy of line 11",
         {std::nullopt, "MIVELO-11", std::nullopt},
         {"MIVELO-11-2", "MIVELO-11", "MIVELO-13"}},
        {"copies of line 13 and of its stand-in",
         {"MIVELO-13", "MIVELO-13-2", std::nullopt},
         {"MIVELO-13", "MIVELO-13-2", "MIVELO-13-3"}},
        {"a bank id with markup three times",
         {"A&B", "A&B", "A&B"},
         {"A&B", "MIVELO-12", "MIVELO-13"}},
    };
    for (const auto& c : cases) {
        std::vector<Transaction> lines = {line(11, "2026-01-03", "CB UN", -1250),
                                          line(12, "2026-01-03", "CB UN", -1250),
                                          line(13, "2026-01-04", "CB DEUX", -300)};
        for (std::size_t i = 0; i < lines.size(); ++i) lines[i].externalId = c.bankIds[i];
        const std::string ofx = writeOfx(oneAccount(lines));
        const OfxRead read = readWithLibofx(ofx);
        EXPECT_EQ(read.status, 0) << c.what << "\n" << ofx;
        ASSERT_EQ(read.lines.size(), c.fitids.size()) << c.what;
        // Compared after libofx has undone the escapes, hence "A&B" and not the escaped form the
        // file holds.
        for (std::size_t i = 0; i < c.fitids.size(); ++i)
            EXPECT_EQ(read.lines[i].fitid, c.fitids[i]) << c.what << " line " << i;
    }
}

// ---- Read back by the statement readers

struct ReadLine {
    std::string day;
    std::string title;
    // Signed, unlike the amount of a Transaction: an expense is negative.
    std::int64_t cents;
    std::string category;
    // Empty when the reader gives none, as is the category, so that plain equality covers formats
    // which do not carry them.
    std::string externalId;
    bool operator==(const ReadLine&) const = default;
};

// Found by googletest through the type's namespace, so a failed comparison prints the fields
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadLine& l) {
    return out << l.day << " | " << l.title << " | " << l.cents << " | " << l.category << " | "
               << l.externalId;
}

std::vector<std::vector<ReadLine>> readBack(const std::string& bytes, ExportFormat format) {
    // Left empty for OFX and QIF, whose fields name themselves. A CSV file needs its columns
    // pointed out: 0, 1 and 4 are date, title and amount. The category column is not mapped, so it
    // does not come back.
    std::optional<imports::ColumnMapping> mapping;
    if (format == ExportFormat::Csv)
        mapping = imports::ColumnMapping{.delimiter = ';',
                                         .decimal = ',',
                                         .dateFormat = "dd/MM/yyyy",
                                         .headerRow = 0,
                                         .dateColumn = 0,
                                         .labelColumn = 1,
                                         .amountColumn = 4};
    const auto read = imports::readStatement(
        bytes, std::string("export.") + std::string(extensionOf(format)), mapping, {});
    // The warning is read only when the check fails, which is when the list has a first element.
    EXPECT_TRUE(read.warnings.empty()) << read.warnings.front();
    std::vector<std::vector<ReadLine>> out;
    for (const auto& statement : read.statements) {
        // One inner list per statement, added even when it has no lines, so the caller can check
        // the number of statements too.
        auto& lines = out.emplace_back();
        for (const auto& l : statement.lines)
            lines.push_back({formatDate(l.date), l.title, l.cents, l.bankCategory.value_or(""),
                             l.externalId.value_or("")});
    }
    return out;
}

TEST(ExportReadBackTest, EachFormatReadsBackToTheSameLines) {
    // Besides markup and accents, the lines hold two that differ in nothing but their id, a title
    // starting like a formula, one with a line break, and the largest expense. None may be merged,
    // dropped or altered on the way.
    const std::vector<Transaction> lines = {
        line(1, "2026-01-03", "CB BOULANGERIE", -320),
        line(2, "2026-01-03", "CB BOULANGERIE", -320),  // twice the same day
        line(3, "2026-01-05", "VIR SALAIRE", 150000, "Revenus"),
        line(4, "2026-01-06", "Titre ; \"cité\" & <balise>", -1),
        line(5, "2026-01-07", "Prélèvement « Électricité » de janvier 2026, échéance 1/12", -8990,
             "Logement"),
        line(6, "2026-01-08", "Virement vers Livret", -10000, "Transfert bancaire"),
        line(7, "2026-01-09", "=1+2", -700),
        line(8, "2026-01-31", "Deux\nlignes", -kMaxAmountCents),
    };
    for (const auto format : {ExportFormat::Csv, ExportFormat::Ofx, ExportFormat::Qif}) {
        const auto read = readBack(writeExport(format, oneAccount(lines)), format);
        ASSERT_EQ(read.size(), 1u) << extensionOf(format);
        ASSERT_EQ(read[0].size(), lines.size()) << extensionOf(format);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            // The expected title goes through combineLabels() with no second label, so it has the
            // shape the import side gives to labels. Category and id start empty and are filled
            // below for the format that carries them.
            ReadLine want{formatDate(l.fields.date), imports::combineLabels(l.fields.title, ""),
                          signedCents(l), "", ""};
            // A cell a spreadsheet would run keeps the apostrophe that stops it.
            if (format == ExportFormat::Csv && l.fields.title.front() == '=')
                want.title = "'" + want.title;
            // QIF brings the category back through its L field.
            if (format == ExportFormat::Qif) want.category = l.fields.categoryName;
            if (format == ExportFormat::Ofx) want.externalId = "MIVELO-" + std::to_string(l.id);
            EXPECT_EQ(read[0][i], want) << extensionOf(format) << " line " << l.id;
        }
    }
}

// QIF names accounts only by their names, which two accounts may share (and one may be named as the
// block of no account is): each block of a file of every account has a name of its own, so that
// no reader takes two accounts for one.
TEST(ExportReadBackTest, EveryAccountOfAQifFileReadsBackApart) {
    // Names are compared without regard to case or repeated spaces: "livret  a" clashes with
    // "Livret A" and becomes "livret a (2)", and the next "Livret A" gets (3). The account really
    // named "Sans compte" comes first and keeps its name, so the block of no account becomes "Sans
    // compte (2)".
    ExportData data = oneAccount({line(1, "2026-01-03", "A", -100)}, "Livret A");
    data.allAccounts = true;
    data.accounts.push_back(ExportAccount{8, "livret  a", 0, {line(2, "2026-01-04", "B", -200)}});
    data.accounts.push_back(ExportAccount{9, "Sans compte", 0, {line(3, "2026-01-05", "C", -300)}});
    data.accounts.push_back(ExportAccount{10, "Livret A", 0, {line(4, "2026-01-06", "D", -400)}});
    data.accounts.push_back(ExportAccount{std::nullopt, "", 0, {line(5, "2026-01-07", "E", -500)}});
    const std::string qif = writeQif(data);
    const auto read =
        imports::readStatement(qif, "export.qif", std::nullopt, imports::ReadLimits{});
    std::vector<std::pair<std::string, std::string>> got;
    // For QIF the reader's accountNumber holds the name from the account block. Pairing it with
    // the title shows that each line stayed in its own block.
    for (const auto& statement : read.statements)
        for (const auto& l : statement.lines) got.emplace_back(statement.accountNumber, l.title);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Livret A", "A"},
                                                                     {"livret a (2)", "B"},
                                                                     {"Sans compte", "C"},
                                                                     {"Livret A (3)", "D"},
                                                                     {"Sans compte (2)", "E"}}))
        << qif;
}

// ---- File names

TEST(ExportFileNameTest, KeepsOnlyLowerCaseLettersDigitsAndHyphens) {
    struct Case {
        std::string name;
        std::string part;
    };
    // Accents are dropped, ligatures spelled out, and a run of other characters becomes one
    // hyphen, with none kept at the ends; a name with nothing left becomes "compte". The length
    // limit is 60: 59 letters and a hyphen would reach it, but the cut would then end in the
    // hyphen, so 59 remain.
    const std::vector<Case> cases = {
        {"Compte courant", "compte-courant"},
        {"Livret A – Épargne", "livret-a-epargne"},
        {"Mon \"compte\" joint", "mon-compte-joint"},
        {"../../etc/passwd", "etc-passwd"},
        {"..", "compte"},
        {"a/b\\c:d", "a-b-c-d"},
        {"Nom\r\nContent-Type: text/html", "nom-content-type-text-html"},
        {"Œuvres de Noël, ß", "oeuvres-de-noel-ss"},
        {"Compte 2024", "compte-2024"},
        {"  --Joint--  ", "joint"},
        {"日本の口座", "compte"},
        {"", "compte"},
        {std::string("Bad\xFF\xFEUTF"), "bad-utf"},
        {std::string(59, 'a') + " bcd", std::string(59, 'a')},
        {std::string(70, 'x'), std::string(60, 'x')},
    };
    // Words of [a-z0-9] joined by single hyphens, between the fixed parts of the name.
    const auto safe = [](const std::string& file) {
        // The tail fits only the period and format used in the loop below; the two names checked
        // after it have other dates and are compared whole.
        const std::string head = "mivelo-", tail = "-2026-01-01-2026-01-31.qif";
        if (!file.starts_with(head) || !file.ends_with(tail)) return false;
        const std::string part = file.substr(head.size(), file.size() - head.size() - tail.size());
        if (part.empty() || part.front() == '-' || part.back() == '-' ||
            part.find("--") != std::string::npos)
            return false;
        // Checks the complete file name by its alphabet, apart from the expected parts listed
        // above, so a case with a wrong expectation cannot hide a bad character.
        return part.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileNamePart(c.name), c.part) << c.name;
        const std::string file =
            exportFileName(c.name, Date{2026, 1, 1}, Date{2026, 1, 31}, ExportFormat::Qif);
        EXPECT_TRUE(safe(file)) << file;
    }
    // No name at all means every account, which is different from an empty name: that one gives
    // "compte".
    EXPECT_EQ(exportFileName(std::nullopt, Date{2025, 12, 1}, Date{2026, 2, 28}, ExportFormat::Ofx),
              "mivelo-tous-les-comptes-2025-12-01-2026-02-28.ofx");
    // A period of one day still writes both dates, so the names keep one shape.
    EXPECT_EQ(exportFileName("Courant", Date{2026, 1, 1}, Date{2026, 1, 1}, ExportFormat::Csv),
              "mivelo-courant-2026-01-01-2026-01-01.csv");
}

}  // namespace
}  // namespace mivelo::server::exports
