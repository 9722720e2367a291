// SPDX-License-Identifier: GPL-3.0-or-later
// Bank statements read from the files banks give: the values (amounts, dates, labels, encodings),
// the CSV records, each bank's layout from a fixture in its own encoding, the mapping of an
// unknown CSV, QIF and OFX files, and the files that are not statements.

#include <gtest/gtest.h>

#include "server/imports/csv_records.h"
#include "server/imports/statement.h"
#include "server/imports/statement_values.h"
#include "server/imports/text_decoding.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mivelo::server::imports {
namespace {

namespace fs = std::filesystem;

// Checks the statement reader from single values up to whole files. Most tests run a table of
// cases through one call: value parsers directly, files through read(), and files to refuse
// through errorOf, which turns a StatementError into its message so that success and refusal
// compare as text. Input comes from fixtures, literals or the builders longOfx and
// xmlOfxWithPrologue. Mapping tests feed the proposal of a first reading into a second one. The
// last OFX tests also watch sockets, standard output and the temporary folder, and put back the
// process-wide state they change.
std::string fixture(const std::string& name) {
    std::ifstream in(fs::path(MIVELO_STATEMENT_FIXTURES) / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Defaults describe the plainest upload: a .csv name, which hints at neither OFX nor QIF, no
// mapping, so the reader must recognise the layout or propose one, and the reader's own default
// limits.
ReadResult read(std::string_view bytes, std::string_view name = "releve.csv",
                const std::optional<ColumnMapping>& mapping = std::nullopt,
                const ReadLimits& limits = {}) {
    return readStatement(bytes, name, mapping, limits);
}

// The message of the StatementError reading gives, or "(read)" when it reads.
std::string errorOf(std::string_view bytes, std::string_view name = "releve.csv",
                    const std::optional<ColumnMapping>& mapping = std::nullopt,
                    const ReadLimits& limits = {}) {
    try {
        // The result is dropped, as only success or refusal matters here. An exception of another
        // type is not caught and fails the calling test, so it can't pass for a refusal.
        read(bytes, name, mapping, limits);
    } catch (const StatementError& e) {
        return e.what();
    }
    return "(read)";
}

// value() throws when the text is not a date, so a mistyped expected date fails the test instead
// of comparing as an empty optional.
Date date(const char* text) { return parseDate(text).value(); }

// --- Values.

TEST(StatementValuesTest, FoldsLabelsForComparing) {
    struct Case {
        const char* label;
        const char* folded;
    };
    // Folding keeps letters and digits alone, in upper case and without accents; spaces,
    // punctuation and currency signs vanish, so "12,50 €" gives "1250". Ligatures and ß open into
    // two letters: œ becomes OE and ß becomes SS. The result is a key for comparing, not a text to
    // show, and a label with nothing to keep folds to an empty key.
    const Case cases[] = {
        {"Prlv SEPA Crédit  Agricole", "PRLVSEPACREDITAGRICOLE"},
        {"PRLV SEPA CREDIT AGRICOLE", "PRLVSEPACREDITAGRICOLE"},
        {"Cœur d’Alène", "COEURDALENE"},
        {"12,50\u00A0€", "1250"},
        {"Caf\xE9 \xFF\x80ok", "CAFOK"},  // stray bytes dropped, not letters
        {"Ærø straße", "AEROSTRASSE"},
        {"  \t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldLabel(c.label), c.folded) << c.label;
    // Compares the two results with each other, so the rule that both spellings share one key is
    // checked apart from the exact form of that key.
    EXPECT_EQ(foldLabel("Prlv SEPA Crédit  Agricole"), foldLabel("PRLV SEPA CREDIT AGRICOLE"));
}

TEST(StatementValuesTest, ReadsAmountsToTheCentExactly) {
    struct Case {
        const char* text;
        // A value of 0 leaves the mark to be worked out from the text. In "1,234.56" the last
        // mark, the point, is the decimal one. A single point in "1.5" is decimal too, giving 150
        // cents, while the repeated point in "1.234.567" can only group thousands, giving
        // 123456700.
        char decimal;
        // Empty means the text must be refused. Zero cents would be a readable amount, so the two
        // outcomes have to stay distinct.
        std::optional<std::int64_t> cents;
    };
    // Cents are whole numbers, with no rounding. "12,500" reads as 1250 because its third decimal
    // is zero, while "12,345" is refused. Thousands must come in groups of three, so "1 234,56"
    // reads and "1 2345,00" does not. The sign may lead, trail or be written as parentheses, but
    // only once: "-12-" and "(-12)" are refused. The largest amount is inclusive: 1000000000,00
    // reads, and one cent more does not.
    const Case cases[] = {
        {"-12,50", ',', -1250},
        {"1 234,56", ',', 123456},
        {"1\u00A0234,56", ',', 123456},
        {"1\u202F234\u202F567,89", ',', 123456789},
        {"1.234,56", ',', 123456},
        {"12,50-", ',', -1250},
        {"+3,5", ',', 350},
        {"(12,00)", ',', -1200},
        {"12,50 €", ',', 1250},
        {"EUR -7,00", ',', -700},
        {"\u22124,20", ',', -420},
        {"1'234.50", '.', 123450},
        {"1,234.56", '.', 123456},
        {"12", ',', 1200},
        {",50", ',', 50},
        {"12,500", ',', 1250},
        {"4,35", ',', 435},  // 4.35 * 100 is 434.99999... in binary floating point
        {"0,29", ',', 29},
        {"1.15", '.', 115},
        {"1000000000,00", ',', 100'000'000'000},
        // Nothing read rather than a wrong amount.
        {"12.50", ',', std::nullopt},  // a decimal point where a comma is expected
        {"1,5", '.', std::nullopt},
        {"12,345", ',', std::nullopt},  // a fraction of a cent
        {"1.23,45", ',', std::nullopt},
        {"12,50,00", ',', std::nullopt},
        {"1 2345,00", ',', std::nullopt},
        {"", ',', std::nullopt},
        {"-", ',', std::nullopt},
        {"abc", ',', std::nullopt},
        {"--12", ',', std::nullopt},
        {"-12-", ',', std::nullopt},
        {"(-12)", ',', std::nullopt},
        {"1e5", '.', std::nullopt},
        {"0x10", '.', std::nullopt},
        {"1000000000,01", ',', std::nullopt},
        {"99999999999999999999", ',', std::nullopt},
        // The decimal mark not given: the last of comma and point, or the only one once.
        {"-12,50", 0, -1250},
        {"1234.56", 0, 123456},
        {"1.234,56", 0, 123456},
        {"1,234.56", 0, 123456},
        {"1 234 567", 0, 123456700},
        {"1.234.567", 0, 123456700},
        {"1.5", 0, 150},
        {"+2500.00", 0, 250000},
    };
    // A decimal of 0 is printed as '?', since streaming it as a character would put an invisible
    // NUL byte in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(parseCents(c.text, c.decimal), c.cents)
            << "«" << c.text << "» decimal " << (c.decimal ? c.decimal : '?');
}

TEST(StatementValuesTest, ReadsOnlyRealDatesInTheGivenOrder) {
    struct Case {
        const char* text;
        DateOrder order;
        const char* date;  // nullptr: no date
    };
    constexpr auto dmy = DateOrder::DayMonthYear;
    constexpr auto mdy = DateOrder::MonthDayYear;
    constexpr auto ymd = DateOrder::YearMonthDay;
    // The caller gives the order and the text can't change it: "01/02/2026" is 1 February under
    // dmy, 2 January under mdy and nothing under ymd. Eight digits without separators are cut by
    // the same order, so "01022026" gives 01, 02 and 2026. Years have two or four digits, with 26
    // meaning 2026, and days and months at most two. A time after the date is ignored, whereas a
    // stray or doubled separator refuses the text.
    const Case cases[] = {
        {"01/02/2026", dmy, "2026-02-01"},
        {"1/2/26", dmy, "2026-02-01"},
        {"1/ 2'26", dmy, "2026-02-01"},
        {" 3.12.2025 ", dmy, "2025-12-03"},
        {"01.02.2026 10:30", dmy, "2026-02-01"},
        {"01022026", dmy, "2026-02-01"},
        {"01/02/2026", mdy, "2026-01-02"},
        {"2026-02-01", ymd, "2026-02-01"},
        {"20260201", ymd, "2026-02-01"},
        {"2026-02-01T10:00:00", ymd, "2026-02-01"},
        {"29/02/2024", dmy, "2024-02-29"},
        {"29/02/2025", dmy, nullptr},
        {"31/04/2026", dmy, nullptr},
        {"01/13/2026", dmy, nullptr},
        {"00/01/2026", dmy, nullptr},
        {"2026-02-01", dmy, nullptr},
        {"01/02/2026", ymd, nullptr},
        {"01//02/2026", dmy, nullptr},
        {"/01/02/2026", dmy, nullptr},
        {"01/02/2026/", dmy, nullptr},
        {"001/02/2026", dmy, nullptr},
        {"01/02/202", dmy, nullptr},
        {"01/02", dmy, nullptr},
        {"", dmy, nullptr},
        {"Solde", dmy, nullptr},
    };
    for (const auto& c : cases) {
        const auto read = parseDateInOrder(c.text, c.order);
        // The failure message dereferences the optional, which is sound because GoogleTest
        // evaluates the streamed part only when the expectation fails, and it fails only when a
        // date was read. The local name read hides the read() function inside this loop.
        if (c.date)
            EXPECT_EQ(read, date(c.date)) << c.text;
        else
            EXPECT_FALSE(read.has_value()) << c.text << " read as " << formatDate(*read);
    }

    struct FormatCase {
        const char* format;
        std::optional<DateOrder> order;
    };
    // Only the order comes out of a format; its separator and year width are not part of the
    // result, so "dd/MM/yyyy" and "dd.MM.yy" both give dmy. The French letters j and a stand for
    // day and year. A missing or repeated part, a doubled or trailing separator, and the order
    // year, day, month all give no result.
    const FormatCase formats[] = {
        {"dd/MM/yyyy", dmy},
        {"jj/mm/aaaa", dmy},
        {"dd.MM.yy", dmy},
        {"yyyy-MM-dd", ymd},
        {"MM/dd/yy", mdy},
        {"dd/MM", std::nullopt},
        {"dd/dd/yyyy", std::nullopt},
        {"yyyy/dd/MM", std::nullopt},
        {"", std::nullopt},
        {"dd//MM/yyyy", std::nullopt},
        {"dd/MM/yyyy/", std::nullopt},
    };
    for (const auto& c : formats) EXPECT_EQ(parseDateFormat(c.format), c.order) << c.format;
}

TEST(StatementValuesTest, PutsTitlesOnOneCleanLine) {
    struct Case {
        std::string text;
        std::string title;
    };
    // Line ends, tabs, no-break spaces and U+2028 count as spacing, and a run of them becomes one
    // space, trimmed at both ends. Control, direction and zero-width characters disappear without
    // leaving a space, as do bytes that are not UTF-8. Some literals are split in two because a
    // hex escape takes every hex digit after it: "\x01B" in one piece would be a single escape,
    // not byte 01 followed by B.
    const Case cases[] = {
        {"PAIEMENT\r\nCARTE\n BOULANGERIE", "PAIEMENT CARTE BOULANGERIE"},
        {"  A \t B  ", "A B"},
        {"A\x01"
         "B\x7F",
         "AB"},
        {"A\u202EB\u2066C\u200BD", "ABCD"},
        {"A\u00A0\u00A0\u202FB", "A B"},
        {"A\u2028B", "A B"},
        {"Café « crème » d’été", "Café « crème » d’été"},
        {"A\xFF"
         "B\xC3",
         "AB"},
        {std::string(300, 'x'), std::string(kMaxTitleLength, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanTitle(c.text), c.title) << c.text;
    // Cut on a character, never inside one.
    std::string accents;
    // Each é takes two bytes, so the text has 250 characters in 500 bytes. The limit counts
    // characters, hence a result of twice kMaxTitleLength bytes. The count of 250 must not fall
    // below that limit, or nothing would be cut.
    for (int i = 0; i < 250; ++i) accents += "é";
    const auto cut = cleanTitle(accents);
    EXPECT_EQ(cut.size(), kMaxTitleLength * 2);
    // Half an é at the end would make the text invalid UTF-8 and fail here.
    EXPECT_TRUE(isValidUtf8(cut));

    struct Pair {
        const char* first;
        const char* second;
        const char* title;
    };
    // When one label starts with the other, ignoring case, the longer stands alone, in its own
    // spelling and whichever argument it is. Labels that share no start are joined with a space,
    // first one first. An empty label adds neither text nor space, and the result is cleaned like
    // any title, so "  MEMO\n" becomes "MEMO".
    const Pair pairs[] = {
        {"CARTE X1234", "CARTE X1234 BOULANGERIE DU PORT", "CARTE X1234 BOULANGERIE DU PORT"},
        {"Carte boulangerie du marché", "CARTE BOULANGERIE", "Carte boulangerie du marché"},
        {"PRLV SEPA", "EDF FACTURE 12", "PRLV SEPA EDF FACTURE 12"},
        {"VIR SALAIRE", "", "VIR SALAIRE"},
        {"", "  MEMO\n", "MEMO"},
    };
    for (const auto& p : pairs) EXPECT_EQ(combineLabels(p.first, p.second), p.title) << p.first;
}

TEST(StatementValuesTest, DecodesTheEncodingsBanksWrite) {
    struct Case {
        std::string bytes;
        // Used when the bytes have no byte-order mark and are not valid UTF-8. Valid UTF-8 wins
        // over it, as the second case shows.
        TextEncoding fallback;
        std::string text;
        // The encoding actually used, which the reader reports and which may differ from the
        // fallback.
        TextEncoding encoding;
    };
    using E = TextEncoding;
    // The UTF-16 inputs are built with an explicit length, since a plain literal would end at its
    // first NUL. In little-endian order the bytes AC 20 are U+20AC, the euro sign. The same byte
    // A4 is € in Latin-9 but ¤ in Latin-1, which is why the fallback matters. Byte 80 still gives
    // € under the Latin-1 fallback. Overlong forms and surrogates look like UTF-8 but break its
    // rules, so such bytes go to the fallback.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         E::Windows1252, "café", E::Utf8},
        {"caf\xC3\xA9 \xE2\x82\xAC", E::Windows1252, "café €", E::Utf8},
        // Windows-1252 0x80..0x9F: the euro sign, the typographic apostrophe, œ, Œ, the dash.
        {"caf\xE9 \x80 \x92 \x9C \x8C \x96", E::Windows1252, "café € ’ œ Œ –", E::Windows1252},
        {"\xA4 \xBC \xBD \xE9", E::Latin9, "€ Œ œ é", E::Latin9},
        {"\xA4 \xE9 \x80", E::Latin1, "¤ é €", E::Latin1},
        {"a\x81"
         "b\x8D"
         "c",
         E::Windows1252, "abc", E::Windows1252},  // no character there
        {std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0\xAC\x20",
                     12),
         E::Windows1252, "café€", E::Utf16Le},
        {std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), E::Windows1252, "café", E::Utf16Be},
        {"\xEF\xBB\xBF"
         "a\xFF"
         "b",
         E::Windows1252, "ab", E::Utf8},                               // the mark decides
        {"\xC0\xAF", E::Windows1252, "À¯", E::Windows1252},            // overlong: not UTF-8
        {"\xED\xA0\x80", E::Windows1252, "í\u00A0€", E::Windows1252},  // a surrogate: not UTF-8
    };
    for (const auto& c : cases) {
        // Decoding takes two steps: openSource sees the bytes alone, and the fallback comes in
        // with decodeSource. A fallback can thus be chosen after the source has been opened.
        const SourceText source = openSource(c.bytes);
        const DecodedText decoded = decodeSource(source, c.fallback);
        EXPECT_EQ(decoded.text, c.text) << c.text;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.text;
    }
}

// --- CSV records.

TEST(CsvRecordsTest, SplitsQuotedFieldsOverSeveralLinesAndEveryLineEnd) {
    struct Case {
        std::string text;
        char delimiter;
        std::vector<std::vector<std::string>> records;
        // Numbers count records from 1, not lines of text. The quoted cell holding a line break
        // spans two lines, yet the next record is number 2. A blank line is a record with one
        // empty cell and uses up a number, so the record after it is 3.
        std::vector<int> rows;
        bool unterminated = false;
    };
    // A quote opens a quoted cell only at its start; in ab"c it is an ordinary character. Inside
    // quotes a doubled quote stands for one. The ="000123" form, which keeps leading zeros in
    // spreadsheets, is unwrapped even when the whole cell is quoted again. A final delimiter adds
    // an empty cell, but a final line end adds no record. An unclosed quote swallows the rest of
    // the text and sets the flag.
    const Case cases[] = {
        {"a;b\r\nc;d\r\n", ';', {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"a;b\nc;d", ';', {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"a;b\rc;d\r", ';', {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"\"x;y\";\"say \"\"hi\"\"\"\n", ';', {{"x;y", "say \"hi\""}}, {1}},
        {"\"line1\r\nline2\";z\nnext;w\n", ';', {{"line1\r\nline2", "z"}, {"next", "w"}}, {1, 2}},
        {"a;b;\n", ';', {{"a", "b", ""}}, {1}},
        {"=\"000123\";\"=\"\"000456\"\"\"\n", ';', {{"000123", "000456"}}, {1}},
        {"a\tb,c\n", '\t', {{"a", "b,c"}}, {1}},
        {"a;b\n\nc;d\n", ';', {{"a", "b"}, {""}, {"c", "d"}}, {1, 2, 3}},
        {"ab\"c;d\n", ';', {{"ab\"c", "d"}}, {1}},
        {"\"abc\nd", ';', {{"abc\nd"}}, {1}, true},
    };
    for (const auto& c : cases) {
        // The cap of 100 is well above the records of any case, so truncated must stay false here;
        // the cap has its own checks below.
        const auto split = splitCsv(c.text, c.delimiter, 100);
        std::vector<std::vector<std::string>> records;
        std::vector<int> rows;
        for (const auto& record : split.records) {
            records.push_back(record.cells);
            rows.push_back(record.row);
        }
        EXPECT_EQ(records, c.records) << c.text;
        EXPECT_EQ(rows, c.rows) << c.text;
        EXPECT_EQ(split.unterminatedQuote, c.unterminated) << c.text;
        EXPECT_FALSE(split.truncated) << c.text;
    }
    // Three records against a cap of 2 keep two and set truncated. Exactly two records leave it
    // unset, even with a final line end, so reaching the cap is not enough: there must be
    // something beyond it.
    const auto limited = splitCsv("a\nb\nc\n", ';', 2);
    EXPECT_EQ(limited.records.size(), 2u);
    EXPECT_TRUE(limited.truncated);
    EXPECT_FALSE(splitCsv("a\nb\n", ';', 2).truncated);
}

// --- The files of each bank.

struct ExpectedLine {
    // Position as the reader reports it. For CSV it is the record number, with the header and the
    // lines above it counted. QIF numbers leap (2, 8, 14) because an entry takes several lines.
    // For OFX it is the transaction's place in its statement, starting again at 1 for each
    // account.
    int row;
    const char* date;
    std::int64_t cents;
    const char* title;
    // With nullptr, here and for externalId, the reader must report no value at all; the field is
    // still checked.
    const char* category = nullptr;
    const char* externalId = nullptr;
};

struct ExpectedStatement {
    // Empty when the file does not say which account it is about.
    const char* account;
    std::vector<ExpectedLine> lines;
};

struct FileCase {
    const char* file;
    StatementFormat format;
    const char* layout;  // nullptr: none
    const char* encoding;
    std::vector<ExpectedStatement> statements;
    // Compared whole and in order, so an empty list means that no warning is allowed.
    std::vector<std::string> warnings;
};

void expectStatements(const ReadResult& result, const FileCase& c) {
    EXPECT_EQ(result.format, c.format) << c.file;
    // Absent values compare through the text "(none)" on both sides, so a missing layout matches
    // nullptr and an unexpected one shows its name in the failure. Categories and external ids are
    // compared the same way below.
    EXPECT_EQ(result.layout.value_or("(none)"), c.layout ? c.layout : "(none)") << c.file;
    EXPECT_EQ(result.encoding, c.encoding) << c.file;
    EXPECT_FALSE(result.needsMapping) << c.file;
    EXPECT_EQ(result.warnings, c.warnings) << c.file;
    // Sizes are asserted before anything is indexed. A fatal assertion returns from this helper
    // only, so the caller's loop still goes on to the next file.
    ASSERT_EQ(result.statements.size(), c.statements.size()) << c.file;
    for (std::size_t s = 0; s < c.statements.size(); ++s) {
        const auto& statement = result.statements[s];
        const auto& expected = c.statements[s];
        EXPECT_EQ(statement.accountNumber, expected.account) << c.file;
        ASSERT_EQ(statement.lines.size(), expected.lines.size())
            << c.file << " " << expected.account;
        for (std::size_t i = 0; i < expected.lines.size(); ++i) {
            const auto& line = statement.lines[i];
            const auto& want = expected.lines[i];
            // Names the file and the expected row, because the loop index says little when a
            // fixture holds several statements.
            const std::string where = std::string(c.file) + " line " + std::to_string(want.row);
            EXPECT_EQ(line.row, want.row) << where;
            EXPECT_EQ(line.date, date(want.date)) << where;
            EXPECT_EQ(line.cents, want.cents) << where;
            EXPECT_EQ(line.title, want.title) << where;
            EXPECT_EQ(line.bankCategory.value_or("(none)"),
                      want.category ? want.category : "(none)")
                << where;
            EXPECT_EQ(line.externalId.value_or("(none)"),
                      want.externalId ? want.externalId : "(none)")
                << where;
        }
    }
}

TEST(StatementLayoutTest, ReadsEachBanksFileInItsOwnEncoding) {
    using F = StatementFormat;
    // Each entry gives the whole expected result of one fixture: format, layout, encoding,
    // statements, warnings. Editing a fixture means updating its entry, row numbers included.
    // Amounts are signed cents whatever the file writes, so a debit column holding 1002.00 without
    // a sign must come out as -100200. Titles are already cleaned and combined, so labels spread
    // over several lines or columns appear as one.
    const FileCase cases[] = {
        // An account line above the header; a short and a long label.
        {"bnp_paribas.csv",
         F::Csv,
         "bnp_paribas",
         "Windows-1252",
         {{"300040123400012345678",
           {{3, "2026-02-03", -1250,
             "FACTURE CARTE DU 020226 L’ÉPICERIE DU MARCHÉ CARTE 4974XXXXXXXX1234"},
            {4, "2026-02-02", 123456, "VIR SEPA RECU DE: SOCIÉTÉ ÉNERGIE MOTIF: REMBOURSEMENT"},
            {5, "2026-02-01", -8990, "PRLV SEPA ÉLECTRICITÉ ÉCHÉANCE 02/2026 €"}}}},
         {}},
        // The account number as ="000…", lines above the header.
        {"societe_generale.csv",
         F::Csv,
         "societe_generale",
         "Windows-1252",
         {{"00050123456",
           {{5, "2026-02-03", -2310, "CARTE X1234 02/02 PHARMACIE DU CŒUR"},
            {6, "2026-02-02", 15000, "VIR RECU 1234567 DE: MME BÉATRICE MARTIN"}}}},
         {}},
        // Ten lines above the header, labels over several lines, debit and credit both positive.
        {"credit_agricole.csv",
         F::Csv,
         "credit_agricole",
         "Windows-1252",
         {{"12345678901",
           {{11, "2026-02-03", -1250, "PAIEMENT PAR CARTE BOULANGERIE ÉTOILE 02/02"},
            {12, "2026-02-02", 234567, "VIREMENT EN VOTRE FAVEUR SALAIRE JANVIER"},
            {13, "2026-01-31", -100200, "PRELEVEMENT ASSURANCE HABITATION"}}}},
         {}},
        // The operation's date (the booking date when it is missing), negative debits, categories.
        {"caisse_epargne.csv",
         F::Csv,
         "caisse_epargne",
         "UTF-8",
         {{"",
           {{2, "2026-02-02", -420, "CB BOULANGERIE DU PORT FACT 020226", "Alimentation"},
            {3, "2026-02-02", 210000, "VIR SEPA SALAIRE JANVIER", "Revenus"},
            {4, "2026-01-31", -3500, "CHÈQUE 1234567"}}}},
         {}},
        // ISO-8859-15 (€ and Œ where Windows-1252 has ¤ and ¼), CRLF, the balance left aside.
        {"credit_mutuel.csv",
         F::Csv,
         "credit_mutuel",
         "ISO-8859-15",
         {{"",
           {{2, "2026-02-03", -4500, "PAIEMENT CB 0202 LIBRAIRIE DU CŒUR 45 €"},
            {3, "2026-02-02", 150000, "VIR SALAIRE ÉTÉ"}}}},
         {}},
        // label;value lines and a blank one above the header, francs left aside, newest first.
        {"banque_postale.csv",
         F::Csv,
         "banque_postale",
         "Windows-1252",
         {{"0123456A020",
           {{9, "2026-02-03", -1250, "CARTE X1234 02/02/26 BOULANGERIE"},
            {10, "2026-02-02", -2999, "PRELEVEMENT DE TÉLÉCOM"},
            {11, "2026-02-01", 10000, "VIREMENT DE M. DUPONT"}}}},
         {}},
        // A byte-order mark, ISO dates, thousands spaced three ways, a balance with a point, one
        // statement per account number.
        {"boursobank.csv",
         F::Csv,
         "boursobank",
         "UTF-8",
         {{"00040123456",
           {{2, "2026-02-03", -420, "CARTE 02/02/26 BOULANGERIE CB*1234", "Alimentation"},
            {3, "2026-02-02", 171870, "VIR SEPA SALAIRE", "Salaire"}}},
          {"00040999999",
           {{4, "2026-02-01", 250000, "VIR LIVRET", "Épargne"},
            {5, "2026-01-30", 100000000, "PRIME", "Revenus"}}}},
         {}},
        // ISO-8859-1, an empty last column.
        {"fortuneo.csv",
         F::Csv,
         "fortuneo",
         "ISO-8859-1",
         {{"",
           {{2, "2026-02-03", -350, "CARTE 02/02 CAFÉ DE LA GARE"},
            {3, "2026-02-01", 210000, "VIR SALAIRE"}}}},
         {}},
        // OFX 1: CHARSET:1252, a decimal comma, a date with a time zone (the bank's day), two
        // statements, names and memos.
        {"sgml_1252.ofx",
         F::Ofx,
         nullptr,
         "Windows-1252",
         {{"00012345678",
           {{1, "2026-02-02", -1250, "CARTE 0202 L’ÉPICERIE DU MARCHÉ", nullptr, "2026020200001"},
            {2, "2026-01-31", 123456, "VIR SEPA SALAIRE Janvier 2026 €", nullptr, "2026013100007"},
            {3, "2026-01-30", -150, "FRAIS", nullptr, "2026013000003"}}},
          {"4974000011112222",
           {{1, "2026-02-01", -4000, "STATION SERVICE CARBURANT", nullptr, "CB0001"}}}},
         {}},
        // UTF-8 under a header that says CHARSET:1252.
        {"sgml_utf8_under_1252.ofx",
         F::Ofx,
         nullptr,
         "UTF-8",
         {{"00020401201",
           {{1, "2026-02-03", -780, "CAFÉ DES ÉCOLES Café crème €", nullptr, "X-1"}}}},
         {}},
        // OFX 2: an IBAN longer than libofx keeps, a character reference, entities in the FITID.
        {"ofx2.ofx",
         F::Ofx,
         nullptr,
         "UTF-8",
         {{"FR7617515900000812345678901",
           {{1, "2026-02-03", -890, "LIBRAIRIE ÉTOILE Livres & papeterie", nullptr, "A&B-0001"},
            {2, "2026-02-01", 250000, "VIREMENT SALAIRE", nullptr, "A&B-0002"}}}},
         {}},
        // QIF: day first (13/01 says so), 1/2'26, categories (not a transfer), an entry without
        // amount.
        {"bank.qif",
         F::Qif,
         nullptr,
         "Windows-1252",
         {{"",
           {{2, "2026-01-13", -123456, "LOYER JANVIER Agence Dupont & Fils", "Logement"},
            {8, "2026-02-01", -1250, "BOULANGERIE Pain de campagne, croissants €", "Alimentation"},
            {14, "2026-02-02", 210000, "VIREMENT SALAIRE"}}}},
         {"1 ligne sans montant lisible a été ignorée (ligne 19)."}},
        // QIF account blocks: one statement each; month first (02/13 says so), US amounts.
        {"accounts.qif",
         F::Qif,
         nullptr,
         "UTF-8",
         {{"Compte joint",
           {{16, "2026-02-13", -2500, "PHARMACIE"}, {20, "2026-02-01", -123456, "LOYER"}}},
          {"Livret A", {{29, "2026-02-03", 50000, "VIREMENT INTERNE"}}}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ReadResult result = read(fixture(c.file), c.file);
        expectStatements(result, c);
        // Only CSV cases have a layout. Its key must also have a name to show, so a layout added
        // without one fails here.
        if (c.layout) {
            EXPECT_FALSE(layoutName(c.layout).empty());
        }
    }
    EXPECT_EQ(layoutName("caisse_epargne"), "Caisse d’Épargne / Banque Populaire");
    // An unknown key gives an empty name rather than an exception, and the check in the loop above
    // relies on that.
    EXPECT_EQ(layoutName("nope"), "");
}

TEST(StatementLayoutTest, ReadsTheFileNameOnlyAsAHint) {
    // Content decides: an OFX named .csv is an OFX, a QIF named .txt a QIF.
    EXPECT_EQ(read(fixture("ofx2.ofx"), "export.csv").format, StatementFormat::Ofx);
    EXPECT_EQ(read(fixture("bank.qif"), "export.txt").format, StatementFormat::Qif);
    // A QIF without its header line is recognised by its name.
    EXPECT_EQ(read("D01/02/2026\nT-1,00\nPA\n^\n", "export.qif").format, StatementFormat::Qif);
}

TEST(StatementLayoutTest, LeavesOutLinesWithoutDateOrAmountWithAWarning) {
    // The header is row 1. Rows 3 ("Total") and 8 (31 February) have no usable date, rows 4 and 5
    // no readable amount, and row 6 a zero amount. Row 7 has nothing but empty cells and is
    // skipped without a warning. That leaves rows 2 and 9, the latter without any label.
    const std::string file =
        "Date operation;Libelle court;Type operation;Libelle operation;Montant operation en euro\n"
        "03/02/2026;CARTE;Carte;BOULANGERIE;-1,20\n"
        "Total;;;;-1,20\n"
        "02/02/2026;CARTE;Carte;SANS MONTANT;\n"
        "02/02/2026;CARTE;Carte;ILLISIBLE;douze\n"
        "01/02/2026;INFO;Info;RIEN;0,00\n"
        ";;;;\n"
        "31/02/2026;CARTE;Carte;DATE IMPOSSIBLE;-3,00\n"
        "30/01/2026;;;;-4,00\n";
    const auto result = read(file);
    ASSERT_EQ(result.statements.size(), 1u);
    const auto& lines = result.statements[0].lines;
    ASSERT_EQ(lines.size(), 2u);
    // The short label CARTE and the operation label are combined; neither starts with the other,
    // so both are kept.
    EXPECT_EQ(lines[0].title, "CARTE BOULANGERIE");
    EXPECT_EQ(lines[1].title, kUntitled);  // a line with no label keeps its amount
    EXPECT_EQ(lines[1].cents, -400);
    // One warning per reason, not per line, in the order date, amount, zero. The numbers are those
    // of the file, and the sentence changes between singular and plural.
    const std::vector<std::string> warnings = {
        "2 lignes sans date lisible ont été ignorées (lignes 3 et 8).",
        "2 lignes sans montant lisible ont été ignorées (lignes 4 et 5).",
        "1 ligne au montant nul a été ignorée (ligne 6).",
    };
    EXPECT_EQ(result.warnings, warnings);
}

// --- A CSV of unknown layout.

ColumnMapping mappingOf(char delimiter, char decimal, const char* format, int header,
                        int dateColumn, int label, std::optional<int> amount,
                        std::optional<int> debit = {}, std::optional<int> credit = {}) {
    // Rows and columns count from 0 here, and a header of -1 means that the file has none. A
    // mapping names either the amount column or the debit and credit columns; giving amount and
    // debit together is refused.
    ColumnMapping m;
    m.delimiter = delimiter;
    m.decimal = decimal;
    m.dateFormat = format;
    m.headerRow = header;
    m.dateColumn = dateColumn;
    m.labelColumn = label;
    m.amountColumn = amount;
    m.debitColumn = debit;
    m.creditColumn = credit;
    return m;
}

TEST(StatementMappingTest, ListsTheColumnsOfAnUnknownFileAndProposesAMapping) {
    // Without a mapping an unknown layout is not an error: the reader asks for one through
    // needsMapping, returns no statement, and gives columns, samples and a proposal to choose
    // from.
    const auto result = read(fixture("unknown_bank.csv"), "unknown_bank.csv");
    EXPECT_TRUE(result.needsMapping);
    EXPECT_FALSE(result.layout.has_value());
    EXPECT_TRUE(result.statements.empty());
    ASSERT_EQ(result.columns.size(), 4u);
    EXPECT_EQ(result.columns[0].name, "Date");
    EXPECT_EQ(result.columns[1].name, "Description");
    EXPECT_EQ(result.columns[3].name, "Solde");
    // Samples are the cells under the header, in file order, so neither the title line nor the
    // column names appear among them.
    EXPECT_EQ(result.columns[0].samples,
              (std::vector<std::string>{"15/01/2026", "16/01/2026", "17/01/2026"}));
    EXPECT_EQ(result.columns[1].samples,
              (std::vector<std::string>{"Loyer, janvier", "Courses", "Remboursement"}));
    // Asserted, because the optional is dereferenced just after and again for the second reading.
    ASSERT_TRUE(result.proposedMapping.has_value());
    // The balance is not the amount; the title line is not the header.
    EXPECT_EQ(*result.proposedMapping, mappingOf(',', '.', "dd/MM/yyyy", 1, 0, 1, 2));

    const auto mapped =
        read(fixture("unknown_bank.csv"), "unknown_bank.csv", *result.proposedMapping);
    EXPECT_FALSE(mapped.needsMapping);
    ASSERT_EQ(mapped.statements.size(), 1u);
    const auto& lines = mapped.statements[0].lines;
    ASSERT_EQ(lines.size(), 3u);
    // Reported rows count from 1 while headerRow counts from 0: header 1 is the file's second
    // record, so the first operation is row 3.
    EXPECT_EQ(lines[0].row, 3);
    EXPECT_EQ(lines[0].date, date("2026-01-15"));
    EXPECT_EQ(lines[0].cents, -65000);
    // The label contains the delimiter, so splitting on commas without respecting quotes would
    // break it and shift the amount's column.
    EXPECT_EQ(lines[0].title, "Loyer, janvier");
    EXPECT_EQ(lines[2].cents, 3000);
}

TEST(StatementMappingTest, ProposesWhatTheValuesSay) {
    struct Case {
        // Holds the text of the file itself, not a name or a path.
        const char* file;
        ColumnMapping mapping;
    };
    // The proposal comes from values as well as names. A 13 in the first place can't be a month,
    // so the first file is day first; a 13 in the second place makes the third one month first.
    // The tab-separated file starts straight with data, hence a header of -1. In the last file the
    // label stands before the date, so the columns can't be assumed to come in a fixed order.
    const Case cases[] = {
        {"Date;Libellé;Débit;Crédit\n01/02/2026;A;12,50;\n13/02/2026;B;;100,00\n",
         mappingOf(';', ',', "dd/MM/yyyy", 0, 0, 1, std::nullopt, 2, 3)},
        {"2026-02-01\tCARTE A\t-12.50\n2026-02-02\tCARTE B\t-3.10\n",
         mappingOf('\t', '.', "yyyy-MM-dd", -1, 0, 1, 2)},
        {"Date,Payee,Amount\n02/13/2026,A,-1.00\n02/14/2026,B,-2.00\n",
         mappingOf(',', '.', "MM/dd/yyyy", 0, 0, 1, 2)},
        {"Datum;Text;Betrag\n01.02.26;Miete;-1,00\n03.02.26;Brot;-2,50\n",
         mappingOf(';', ',', "dd.MM.yy", 0, 0, 1, 2)},
        // Two amount columns never filled together, without names: debit, then credit.
        {"Op;Quand;Sortie;Entree\nCARTE;01/02/2026;5,00;\nVIR;02/02/2026;;7,00\nCB;03/02/"
         "2026;1,00;\n",
         mappingOf(';', ',', "dd/MM/yyyy", 0, 1, 0, std::nullopt, 2, 3)},
    };
    for (const auto& c : cases) {
        const auto result = read(c.file);
        ASSERT_TRUE(result.proposedMapping.has_value()) << c.file;
        EXPECT_EQ(*result.proposedMapping, c.mapping) << c.file;
        // The proposal reads the file.
        const auto mapped = read(c.file, "releve.csv", result.proposedMapping);
        // A proposal that looks right but reads nothing would make the reader throw, so this
        // second reading ties the mapping to its use.
        ASSERT_EQ(mapped.statements.size(), 1u) << c.file;
        EXPECT_GE(mapped.statements[0].lines.size(), 1u) << c.file;
    }
}

TEST(StatementMappingTest, ReadsDebitsWrittenPositiveOrNegativeAsMoneyOut) {
    // A debit is money out whatever its sign: 12.50 gives -1250 and -7.25 gives -725. The credit
    // 1,000.00 gives 100000, its comma grouping thousands. A line with both columns filled gives
    // credit minus debit: 3.00 - 1.00 is 200 cents.
    const std::string file =
        "Quand|Quoi|Debit|Credit\n"
        "01/02/2026|POSITIF|12.50|\n"
        "02/02/2026|NEGATIF|-7.25|\n"
        "03/02/2026|ENTREE||1,000.00\n"
        "04/02/2026|LES DEUX|1.00|3.00\n";
    const auto result =
        read(file, "releve.csv", mappingOf('|', '.', "dd/MM/yyyy", 0, 0, 1, std::nullopt, 2, 3));
    ASSERT_EQ(result.statements.size(), 1u);
    std::vector<std::int64_t> cents;
    for (const auto& line : result.statements[0].lines) cents.push_back(line.cents);
    EXPECT_EQ(cents, (std::vector<std::int64_t>{-1250, -725, 100000, 200}));
}

TEST(StatementMappingTest, RefusesAMappingThatDoesNotFitTheFile) {
    const std::string file = fixture("unknown_bank.csv");
    const ColumnMapping good = mappingOf(',', '.', "dd/MM/yyyy", 1, 0, 1, 2);
    struct Case {
        const char* what;
        ColumnMapping mapping;
        const char* message;
    };
    // Copies the good mapping and changes one thing in the copy, so a refusal can only come from
    // that change and the cases don't affect each other.
    auto with = [&](auto change) {
        ColumnMapping m = good;
        change(m);
        return m;
    };
    const Case cases[] = {
        {"column beyond", with([](ColumnMapping& m) { m.dateColumn = 9; }),
         "Le choix des colonnes ne convient pas à ce fichier : il n’a pas de colonne 10."},
        {"header beyond", with([](ColumnMapping& m) { m.headerRow = 50; }),
         "Le choix des colonnes ne convient pas à ce fichier : il n’a pas de ligne 51."},
        {"date format", with([](ColumnMapping& m) { m.dateFormat = "dd/yyyy"; }),
         "Le format de date « dd/yyyy » n’est pas reconnu (par exemple jj/mm/aaaa : dd/MM/yyyy)."},
        {"no amount", with([](ColumnMapping& m) { m.amountColumn.reset(); }),
         "Le choix des colonnes ne convient pas à ce fichier : il faut la colonne des dates et "
         "celle des montants (ou celles des débits et des crédits)."},
        {"amount and debit", with([](ColumnMapping& m) { m.debitColumn = 3; }),
         "Le choix des colonnes ne convient pas à ce fichier : il faut la colonne des dates et "
         "celle des montants (ou celles des débits et des crédits)."},
        {"delimiter", with([](ColumnMapping& m) { m.delimiter = 'x'; }),
         "Le choix des colonnes ne convient pas à ce fichier : le séparateur doit être un "
         "point-virgule, une virgule, une tabulation ou une barre."},
        {"decimal", with([](ColumnMapping& m) { m.decimal = ';'; }),
         "Le choix des colonnes ne convient pas à ce fichier : les décimales sont séparées par "
         "une virgule ou un point."},
        {"wrong columns", with([](ColumnMapping& m) { m.dateColumn = 1; }),
         "Aucune ligne n’a pu être lue avec ce choix de colonnes : vérifiez la colonne des dates, "
         "celle des montants et le format de date."},
        {"wrong decimal", with([](ColumnMapping& m) { m.decimal = ','; }),
         "Aucune ligne n’a pu être lue avec ce choix de colonnes : vérifiez la colonne des dates, "
         "celle des montants et le format de date."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(file, "releve.csv", c.mapping), c.message) << c.what;
    // The unchanged mapping must read; otherwise the refusals above would prove nothing about the
    // changes.
    EXPECT_EQ(errorOf(file, "releve.csv", good), "(read)");
}

TEST(StatementMappingTest, KnownLayoutWinsOverAMapping) {
    // The mapping is wrong on purpose: another delimiter, another date order, and column 3 for
    // everything. Getting both operations shows that it was ignored, not merged with the layout.
    const auto result = read(fixture("fortuneo.csv"), "fortuneo.csv",
                             mappingOf(',', '.', "yyyy-MM-dd", 0, 3, 3, 3));
    EXPECT_EQ(result.layout, "fortuneo");
    ASSERT_EQ(result.statements.size(), 1u);
    EXPECT_EQ(result.statements[0].lines.size(), 2u);
}

// --- QIF.

TEST(QifStatementTest, DecidesTheOrderOfDayAndMonthOnceForTheWholeFile) {
    struct Case {
        const char* what;
        std::vector<const char*> dates;
        std::vector<const char*> read;  // nullptr: left out
    };
    // A single telling date settles the whole file. With 02/13 present, 01/02 becomes 2 January;
    // with 13/02 it is 1 February. When the dates contradict each other, day first wins and 02/13
    // is left out. A date with its year first shows its own order and does not disturb the others.
    const Case cases[] = {
        {"nothing tells: day first", {"01/02/2026", "03/04/2026"}, {"2026-02-01", "2026-04-03"}},
        {"a 13th month would be: month first",
         {"01/02/2026", "02/13/2026"},
         {"2026-01-02", "2026-02-13"}},
        {"a 13th month: day first", {"01/02/2026", "13/02/2026"}, {"2026-02-01", "2026-02-13"}},
        {"both ways: day first, the other left out",
         {"13/02/2026", "02/13/2026"},
         {"2026-02-13", nullptr}},
        {"years first for some", {"2026-02-03", "01/02/26"}, {"2026-02-03", "2026-02-01"}},
    };
    for (const auto& c : cases) {
        // The entries differ only by date, so a missing line can only be due to its date.
        std::string file = "!Type:Bank\n";
        for (const char* d : c.dates) file += std::string("D") + d + "\nT-1,00\nPX\n^\n";
        const auto result = read(file, "releve.qif");
        std::vector<std::string> got;
        for (const auto& line : result.statements.at(0).lines) got.push_back(formatDate(line.date));
        std::vector<std::string> want;
        // Dates expected to be left out are skipped here, which makes want shorter than c.read;
        // the warning check below uses that difference.
        for (const char* d : c.read)
            if (d) want.push_back(d);
        EXPECT_EQ(got, want) << c.what;
        // No warning when each date was read, and a single one otherwise, however many lines were
        // left out.
        EXPECT_EQ(result.warnings.size(), want.size() == c.read.size() ? 0u : 1u) << c.what;
    }
}

TEST(QifStatementTest, LeavesInvestmentAndListBlocksOut) {
    // The blocks follow each other with no separator but their !Type lines. The category list is
    // skipped silently, since it holds no operations, while the investment block leaves a warning
    // because operations were dropped.
    const std::string file =
        "!Type:Cat\nNAlimentation\nE\n^\n"
        "!Type:Invst\nD01/02/2026\nNBuy\nT-100,00\n^\n"
        "!Type:Bank\nD02/02/2026\nT-5,00\nPCAFE\n^\n";
    const auto result = read(file, "releve.qif");
    ASSERT_EQ(result.statements.size(), 1u);
    ASSERT_EQ(result.statements[0].lines.size(), 1u);
    EXPECT_EQ(result.statements[0].lines[0].title, "CAFE");
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{
                  "Les opérations de placement de ce fichier ont été laissées de côté."});
}

// --- OFX.

// An OFX 1 file of `count` lines on one account (or two, alternately), each with its own FITID,
// amount and date.
std::string longOfx(int count, bool xml, bool twoAccounts) {
    // In the SGML form a value ends where the next tag begins, so its end tag is left out; XML
    // needs it. End tags of the enclosing elements are written out in both forms.
    auto close = [&](const char* tag) {
        return xml ? std::string("</") + tag + ">" : std::string();
    };
    std::string out = xml ? "<?xml version=\"1.0\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\"?>\n"
                          : "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n";
    out += "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0" + close("CODE") + "<SEVERITY>INFO" +
           close("SEVERITY") + "</STATUS><DTSERVER>20260203" + close("DTSERVER") + "<LANGUAGE>FRA" +
           close("LANGUAGE") + "</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1>\n";
    for (int account = 0; account < (twoAccounts ? 2 : 1); ++account) {
        out += "<STMTTRNRS><TRNUID>" + std::to_string(account) + close("TRNUID") +
               "<STATUS><CODE>0" + close("CODE") + "<SEVERITY>INFO" + close("SEVERITY") +
               "</STATUS><STMTRS><CURDEF>EUR" + close("CURDEF") + "<BANKACCTFROM><BANKID>1" +
               close("BANKID") + "<ACCTID>ACC" + std::to_string(account) + close("ACCTID") +
               "<ACCTTYPE>CHECKING" + close("ACCTTYPE") +
               "</BANKACCTFROM>\n<BANKTRANLIST><DTSTART>2026" + close("DTSTART") + "<DTEND>2026" +
               close("DTEND") + "\n";
        // With two accounts the numbers alternate: account 0 takes 0, 2, 4 and account 1 takes 1,
        // 3, 5. Each line can then be traced to its account by its number alone.
        for (int i = account; i < count; i += twoAccounts ? 2 : 1) {
            // Date, amount and FITID all derive from i, so a reader of the result can recompute
            // them. For i = 234 the month is 234 % 12 + 1 = 7, the day 234 % 28 + 1 = 11 and the
            // amount -3,34. Days stop at 28 so that they exist in every month, and the added zeros
            // keep the fixed width of the date and the cents.
            out += "<STMTTRN>\n<TRNTYPE>DEBIT" + close("TRNTYPE") + "\n<DTPOSTED>2025" +
                   (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + (i % 28 < 9 ? "0" : "") +
                   std::to_string(i % 28 + 1) + close("DTPOSTED") + "\n<TRNAMT>-" +
                   std::to_string(i / 100 + 1) + "," + (i % 100 < 10 ? "0" : "") +
                   std::to_string(i % 100) + close("TRNAMT") + "\n<FITID>F" + std::to_string(i) +
                   close("FITID") + "\n<NAME>LIGNE " + std::to_string(i) + close("NAME") +
                   "\n</STMTTRN>\n";
        }
        out += "</BANKTRANLIST><LEDGERBAL><BALAMT>1" + close("BALAMT") + "<DTASOF>2026" +
               close("DTASOF") + "</LEDGERBAL></STMTRS></STMTTRNRS>\n";
    }
    out += "</BANKMSGSRSV1></OFX>\n";
    return out;
}

TEST(OfxStatementTest, ReadsLongStatementsWholeAndInOrder) {
    struct Case {
        int count;
        bool xml;
        bool twoAccounts;
    };
    // The odd totals split unevenly between two accounts, 1201 and 1200 lines for 2401, so a lost
    // or misplaced last line shows.
    const Case cases[] = {{2345, false, false}, {2401, true, true}, {999, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.xml ? " xml" : " sgml")
                                        << (c.twoAccounts ? " two accounts" : ""));
        const auto result = read(longOfx(c.count, c.xml, c.twoAccounts), "long.ofx");
        ASSERT_EQ(result.statements.size(), c.twoAccounts ? 2u : 1u);
        for (std::size_t s = 0; s < result.statements.size(); ++s) {
            const auto& statement = result.statements[s];
            EXPECT_EQ(statement.accountNumber, "ACC" + std::to_string(s));
            const int step = c.twoAccounts ? 2 : 1;
            // Rounds up the share of each account: for 2401 lines, (2401 - 0 + 1) / 2 is 1201 for
            // the first and (2401 - 1 + 1) / 2 is 1200 for the second.
            ASSERT_EQ(statement.lines.size(),
                      static_cast<std::size_t>((c.count - static_cast<int>(s) + step - 1) / step));
            for (std::size_t k = 0; k < statement.lines.size(); ++k) {
                // Goes back from the place in the statement to the number longOfx used; the
                // expected values below repeat its formulas and must change with them.
                const int i = static_cast<int>(s) + static_cast<int>(k) * step;
                const auto& line = statement.lines[k];
                // Fatal checks stop at the first wrong line; one lost line would otherwise report
                // a failure for each line after it.
                ASSERT_EQ(line.externalId, "F" + std::to_string(i));
                ASSERT_EQ(line.row, static_cast<int>(k) + 1);
                ASSERT_EQ(line.cents, -((i / 100 + 1) * 100 + i % 100));
                ASSERT_EQ(line.date, (Date{2025, i % 12 + 1, i % 28 + 1}));
                ASSERT_EQ(line.title, "LIGNE " + std::to_string(i));
            }
        }
    }
}

TEST(OfxStatementTest, KeepsNamesAndMemosWholeWithTheirEntities) {
    // Longer than the 96 bytes libofx keeps of a name, accents (two bytes each) near the end.
    std::string name;
    // Each round adds 9 characters in 10 bytes, so with FIN the name has 111 characters in 123
    // bytes, past the point where the parser would cut it.
    for (int i = 0; i < 12; ++i) name += "ÉPICERIE ";
    name += "FIN";
    // The bytes are UTF-8 although the header says CHARSET:1252, so the accents in the name, the
    // memo and the FITID also depend on valid UTF-8 winning over the header.
    const std::string file =
        "OFXHEADER:100\nDATA:OFXSGML\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>"
        "<BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20260101"
        "<TRNAMT>-3,00<FITID>É-1<NAME>" +
        name +
        "<MEMO>Mémo &laquo;cité&raquo; &amp; suite&xxe;</STMTTRN></BANKTRANLIST></STMTRS>"
        "</STMTTRNRS></BANKMSGSRSV1></OFX>";
    const auto result = read(file, "releve.ofx");
    ASSERT_EQ(result.statements.size(), 1u);
    ASSERT_EQ(result.statements[0].lines.size(), 1u);
    const auto& line = result.statements[0].lines[0];
    // Name and memo are joined with a space and entities are resolved once: &laquo; gives « and
    // &amp; gives &. The title is 131 characters long, so this holds only while kMaxTitleLength is
    // at least that.
    EXPECT_EQ(line.title, name + " Mémo «cité» & suite");  // an unknown entity dropped
    EXPECT_EQ(line.externalId, "É-1");
}

TEST(OfxStatementTest, ReadsFromSeveralThreadsAtOnce) {
    const std::string file = fixture("sgml_1252.ofx");
    const auto expected = read(file, "a.ofx");
    std::vector<std::thread> threads;
    // One counter per thread, so the threads write to separate elements and need no lock. The
    // vector has its final size before the first thread starts and must not grow while they run.
    std::vector<std::size_t> lines(4, 0);
    for (std::size_t t = 0; t < lines.size(); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k) {
                const auto result = read(file, "a.ofx");
                // at() would throw if a statement were missing, and an exception leaving a thread
                // ends the process, so such a loss can't go unnoticed.
                lines[t] +=
                    result.statements.at(0).lines.size() + result.statements.at(1).lines.size();
            }
        });
    for (auto& thread : threads) thread.join();
    // Five readings of 3 + 1 lines make 20 per thread. Counts are checked after the joins, when no
    // thread writes any more.
    for (std::size_t count : lines) EXPECT_EQ(count, 5 * 4u);
    EXPECT_EQ(expected.statements.at(0).lines.size(), 3u);
}

// A folder of the test's own, removed at the end.
struct TempFolder {
    TempFolder() {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string and not a
        // literal. The folder goes where temp_directory_path points, which follows TMPDIR.
        std::string pattern = (fs::temp_directory_path() / "statement-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    // Deletes the folder with whatever is left in it, also when a fatal assertion ends the test
    // early.
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

std::string xmlOfxWithPrologue(const std::string& prologue, const std::string& name) {
    // The prologue goes between the processing instructions and the root element, the one place
    // where XML allows a DOCTYPE. The name is inserted unescaped, so "&xxe;" reaches the parser as
    // an entity reference and not as text.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\"?>\n" +
           prologue +
           "<OFX><BANKMSGSRSV1><STMTTRNRS><TRNUID>1</TRNUID><STMTRS><CURDEF>EUR</CURDEF>"
           "<BANKACCTFROM><BANKID>1</BANKID><ACCTID>999</ACCTID><ACCTTYPE>CHECKING</ACCTTYPE>"
           "</BANKACCTFROM><BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20260105"
           "</DTPOSTED><TRNAMT>-1.00</TRNAMT><FITID>X1</FITID><NAME>" +
           name + "</NAME></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
}

TEST(OfxSafetyTest, ResolvesNoExternalEntityAndNoEntityExpansion) {
    const TempFolder folder;
    const fs::path secret = folder.path / "secret.txt";
    // The temporary stream is destroyed at the end of the statement, so the marker is on disk
    // before any case is read.
    std::ofstream(secret) << "SECRET-MARKER";

    // A loopback listener that a parser fetching a DTD or an entity would connect to.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname below reads it back for
    // the URL.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections into this queue without an accept, so one attempted during
    // a reading would still be found afterwards.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.dtd";

    // The same file is offered both as a file URL and as a plain path, since a parser may accept
    // one form and refuse the other.
    const std::string file = "file://" + secret.string();
    // Entity b holds eight copies of a and c eight of b, so a full expansion of c would put this
    // text 64 times into the name.
    const std::string lol = "lollollollollollollollollollollollollollollollollollollollol";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"external entity",
         xmlOfxWithPrologue("<!DOCTYPE OFX [<!ENTITY xxe SYSTEM \"" + file + "\">]>\n",
                            "A &xxe; B")},
        {"entity by path",
         xmlOfxWithPrologue("<!DOCTYPE OFX [<!ENTITY xxe SYSTEM \"" + secret.string() + "\">]>\n",
                            "A &xxe; B")},
        {"external DTD", xmlOfxWithPrologue("<!DOCTYPE OFX SYSTEM \"" + url + "\">\n", "A B")},
        {"entity over the network",
         xmlOfxWithPrologue("<!DOCTYPE OFX [<!ENTITY net SYSTEM \"" + url + "\">]>\n",
                            "A &net; B")},
        {"parameter entity",
         xmlOfxWithPrologue("<!DOCTYPE OFX [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]>\n", "A B")},
        {"expansion",
         xmlOfxWithPrologue("<!DOCTYPE OFX [<!ENTITY a \"" + lol +
                                "\"><!ENTITY b \"&a;&a;&a;&a;"
                                "&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n",
                            "A &c; B")},
        {"declaration in the body",
         "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><!ENTITY xxe SYSTEM \"" + secret.string() +
             "\"><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>9</BANKACCTFROM>"
             "<BANKTRANLIST><STMTTRN><DTPOSTED>20260105<TRNAMT>-1,00<NAME>A &xxe; B</STMTTRN>"
             "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>"},
    };
    for (const auto& c : cases) {
        // Declared outside the try block because the checks after it need the result.
        ReadResult result;
        try {
            result = read(c.bytes, "releve.ofx");
        } catch (const StatementError&) {
            continue;  // refusing the file is safe too
        }
        for (const auto& statement : result.statements)
            for (const auto& line : statement.lines) {
                // Both markers are looked for in every case that reads, whichever one the case
                // plants. They are searched as substrings because the title may hold other text
                // around them.
                EXPECT_EQ(line.title.find("SECRET"), std::string::npos) << c.what;
                EXPECT_EQ(line.title.find("lollol"), std::string::npos) << c.what;
            }
        // Reading is synchronous: a connection it made would be waiting here.
        const int accepted = ::accept(listener, nullptr, nullptr);
        EXPECT_LT(accepted, 0) << c.what;
        // The listener is non-blocking, so an empty queue returns at once with one of these errors
        // instead of hanging. Checking errno tells that outcome apart from an accept that failed
        // for another reason.
        EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << c.what;
        if (accepted >= 0) ::close(accepted);
    }
    ::close(listener);
}

// Runs `body` with the process's standard output and error going to files; answers what was
// written to them.
template <typename F>
std::string captureOutput(F body) {
    const TempFolder folder;
    // Text already buffered is flushed first, or it would be written to the file later and counted
    // as output of the body.
    std::fflush(stdout);
    std::fflush(stderr);
    // The duplicates keep the real outputs open while descriptors 1 and 2 point to the file.
    // Redirecting descriptors rather than streams also catches code that writes to them directly.
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const std::string path = (folder.path / "out.txt").string();
    const int sink = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(sink, 1);
    ::dup2(sink, 2);
    // The body must not let an exception out: the outputs are restored by the plain statements
    // after it, not by a destructor. Output of GoogleTest printed inside it would land in the
    // capture too.
    body();
    // Flushed again before the outputs return, or text still buffered would go to the real output
    // and be missing from the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(sink);
    // Read back while the folder still exists; it is deleted when the function returns, after the
    // text has been copied out.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Read, though the parser has much to say about it: no sign-on, elements it does not know, an
// amount it cannot read, text after the end.
const std::string kBrokenOfx =
    "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><FOO>bar"
    "<BANKACCTFROM><ACCTID>9</BANKACCTFROM><BANKTRANLIST><STMTTRN><TRNAMT>-1,00<DTPOSTED>20260101"
    "<NAME>X<WHAT>ever</STMTTRN><STMTTRN><TRNAMT>abc<DTPOSTED>2026</STMTTRN></BANKTRANLIST>"
    "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>garbage & < >\n";

TEST(OfxSafetyTest, KeepsTheParsersMessagesOffTheServersOutput) {
    std::size_t lines = 0;
    const std::string output = captureOutput([&] {
        try {
            // A well-formed file comes first, so messages the parser gives on ordinary input would
            // be caught as well.
            read(fixture("ofx2.ofx"), "a.ofx");
            const auto result = read(kBrokenOfx, "b.ofx");
            for (const auto& statement : result.statements) lines += statement.lines.size();
        } catch (const StatementError&) {}
    });
    EXPECT_EQ(output, "");
    // The entry with amount -1,00 is kept and the one with abc is dropped. The count also shows
    // that the broken file was read and not refused beforehand, in which case silence would prove
    // nothing.
    EXPECT_EQ(lines, 1u);
}

TEST(OfxSafetyTest, RemovesItsTemporaryFilesWhateverHappens) {
    // Made before TMPDIR changes, so the folder sits in the usual place and contains only what the
    // readings put there.
    const TempFolder folder;
    const char* previous = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv. Later
    // on, previous serves only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", folder.path.c_str(), 1);
    // These take different ways out: a normal statement, one the parser complains about, a long
    // one, and one that is refused with an exception.
    const std::string files[] = {fixture("sgml_1252.ofx"), kBrokenOfx, longOfx(1500, false, false),
                                 "OFXHEADER:100\n\n<OFX><STMTTRN><TRNAMT>1</OFX>"};
    for (const auto& file : files) {
        try {
            read(file, "a.ofx");
        } catch (const StatementError&) {}
        // Checked after each file, refusals included, so what is left behind is blamed on the
        // right input.
        EXPECT_TRUE(fs::is_empty(folder.path)) << file.substr(0, 60);
    }
    // TMPDIR belongs to the whole process and TempFolder depends on it, so the old state comes
    // back exactly: its value, or no variable at all.
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// --- Files that are not statements.

TEST(StatementErrorTest, RefusesWhatIsNotAStatementInFrench) {
    const std::string ofxWithoutLines =
        "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    struct Case {
        const char* what;
        std::string bytes;
        // No more than a hint: the web page named releve.xls is still reported as a web page.
        const char* name;
        const char* message;
    };
    // Messages are compared whole, so rewording one means changing it here too. Blank text and a
    // lone byte-order mark count as empty. Inputs containing NUL bytes are given an explicit
    // length, as a literal would stop at the first one. For OFX, a transaction list with nothing
    // in it has no operations, while a transaction outside a statement, or before its account,
    // makes the file malformed.
    const Case cases[] = {
        {"empty", "", "releve.csv", "Le fichier est vide."},
        {"blank", " \r\n\n\t", "releve.csv", "Le fichier est vide."},
        {"only a mark", "\xEF\xBB\xBF", "releve.csv", "Le fichier est vide."},
        {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "releve.pdf",
         "Ce fichier est un PDF : téléchargez plutôt le relevé au format CSV, OFX ou QIF sur le "
         "site de votre banque."},
        {"spreadsheet", std::string("PK\x03\x04\x14\0\x06\0", 8), "releve.xlsx",
         "Ce fichier est un classeur ou une archive, pas un relevé : enregistrez-le au format CSV, "
         "ou téléchargez le relevé au format CSV, OFX ou QIF."},
        {"binary",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "releve.csv", "Ce fichier n’est pas un relevé de compte : ce n’est pas du texte."},
        {"web page", "<!DOCTYPE html><html><body>Relevé</body></html>", "releve.xls",
         "Ce fichier est une page web, pas un relevé de compte."},
        {"other xml", "<?xml version=\"1.0\"?><facture/>", "releve.xml",
         "Ce fichier XML n’est pas un relevé OFX."},
        {"camt",
         "<?xml version=\"1.0\"?><Document "
         "xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">",
         "releve.xml",
         "Les relevés CAMT.053 ne sont pas encore pris en charge : téléchargez le relevé au "
         "format OFX, QIF ou CSV."},
        {"no dates", "Nom;Prénom;Ville\nDupont;Jean;Lyon\nMartin;Anne;Caen\n", "releve.csv",
         "Ce fichier n’est pas un relevé de compte : aucune de ses colonnes ne contient de dates."},
        {"no amounts", "Date;Libellé\n01/02/2026;A\n02/02/2026;B\n", "releve.csv",
         "Ce fichier n’est pas un relevé de compte : aucune de ses colonnes ne contient de "
         "montants."},
        {"one column", "Bonjour\nce n'est qu'un texte\n", "notes.txt",
         "Ce fichier n’est pas un relevé de compte : ses colonnes n’ont pas pu être distinguées."},
        {"layout without lines",
         "Date operation;Libelle court;Type operation;Libelle operation;Montant operation en "
         "euro\n",
         "releve.csv", "Ce relevé ne contient aucune opération."},
        {"ofx without lines", ofxWithoutLines, "releve.ofx",
         "Ce relevé OFX ne contient aucune opération."},
        {"ofx line outside a statement", "OFXHEADER:100\n\n<OFX><STMTTRN><TRNAMT>1</OFX>",
         "releve.ofx", "Ce fichier OFX est mal formé : ses opérations n’ont pas pu être lues."},
        {"ofx line before its account",
         "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN>"
         "<DTPOSTED>20260105<TRNAMT>-1,00</STMTTRN></BANKTRANLIST><BANKACCTFROM><ACCTID>9"
         "</BANKACCTFROM></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>",
         "releve.ofx", "Ce fichier OFX est mal formé : ses opérations n’ont pas pu être lues."},
        {"ofx without body", "OFXHEADER:100\nDATA:OFXSGML\n\n", "releve.ofx",
         "Ce fichier n’est pas un relevé OFX lisible : il n’a pas d’élément <OFX>."},
        {"qif without entries", "!Type:Bank\n^\n", "releve.qif",
         "Ce relevé ne contient aucune opération."},
        {"qif of investments", "!Type:Invst\nD01/02/2026\nT1\n^\n", "releve.qif",
         "Ce relevé ne contient aucune opération."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.bytes, c.name), c.message) << c.what;
}

TEST(StatementErrorTest, RefusesOfxFilesTheParserWouldLoseLinesOf) {
    // Each of these made the parser lose a line, or a statement, and the memory it held.
    const char* const files[] = {
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM<ACCTID>1</BANKACCTFROM><BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20260101<TRNAMT>1</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>"
        "</BANKMSGSRSV1></OFX>",
        "<OFX><STMTRS><ACCTID><BANKTRANLIST><STMTTRN></STMTTRN></BANKTRANLIST></STMTRS></OFX>",
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS></><BANKACCTFROM><ACCTID></BANKACCTFROM>"
        "<BANKTRANLIST><STMTTRN></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></"
        "OFX>",
        "<OFX><BANKMSGSRSV1><STMTTRNRS>D<STMTRS></TRNUID><BANKACCTFROM><ACCTID></BANKACCTFROM>"
        "<BANKTRANLIST><STMTTRN></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></"
        "OFX>",
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS></STMTTRNRS></BANKMSGSRSV1><CREDITCARDMSGSRSV1>"
        "<CCSTMTTRNRS><CCSTMTRS><CCACCTFROM><ACCTID></CCACCTFROM><BANKTRANLIST><STMTTRN>"
        "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>",
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS></STMTRS></STMTTRNRS></BANKMSGSRSV1>"
        "<CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CCACCTFROM><ACCTID></CCACCTFROM><BANKTRANLIST>"
        "<STMTTRN></STMTTRN></BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>",
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20260101<TRNAMT>1<!-- </STMTTRN> --></STMTTRN></BANKTRANLIST></STMTRS>"
        "</STMTTRNRS></BANKMSGSRSV1></OFX>",
    };
    // The faults vary: a tag left unfinished, an end tag with no name or no matching start, a
    // missing or empty account, a statement left open, an end tag inside a comment. All get the
    // same message, since a partial reading would hide the loss from the user.
    for (const char* file : files)
        EXPECT_EQ(errorOf(file, "releve.ofx"),
                  "Ce fichier OFX est mal formé : ses opérations n’ont pas pu être lues.")
            << file;
    // The same statement well formed reads, in SGML and in XML with an empty element.
    const std::string sgml =
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20260101<TRNAMT>1<NAME>A</STMTTRN></BANKTRANLIST></STMTRS>"
        "</STMTTRNRS></BANKMSGSRSV1></OFX>";
    const std::string xml =
        "<?xml version=\"1.0\"?><OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1"
        "</ACCTID></BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20260101</DTPOSTED><TRNAMT>1"
        "</TRNAMT><NAME>A</NAME><MEMO/></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>"
        "</BANKMSGSRSV1></OFX>";
    for (const auto& file : {sgml, xml}) {
        const auto result = read(file, "releve.ofx");
        ASSERT_EQ(result.statements.size(), 1u) << file;
        ASSERT_EQ(result.statements[0].lines.size(), 1u) << file;
        // The empty MEMO of the XML form must add nothing, not even a trailing space.
        EXPECT_EQ(result.statements[0].lines[0].title, "A") << file;
        // The amount 1 has no decimals and still means one whole unit, that is 100 cents.
        EXPECT_EQ(result.statements[0].lines[0].cents, 100) << file;
    }
}

TEST(StatementErrorTest, KeepsToTheLimits) {
    ReadLimits limits;
    limits.maxBytes = 2 * 1024 * 1024;
    limits.maxLines = 10;
    // The header counts as a line, so the loop starts at 1: csv(11) is a header and ten
    // operations, one record over the limit of 10, and csv(10) just fits.
    auto csv = [](int lines) {
        std::string s = "Date;Libellé;Montant\n";
        for (int i = 1; i < lines; ++i) s += "01/02/2026;CARTE;-1,00\n";
        return s;
    };
    // Here the argument counts entries alone; neither the !Type line nor the four lines of text in
    // each entry count towards the limit.
    auto qif = [](int entries) {
        std::string s = "!Type:Bank\n";
        for (int i = 0; i < entries; ++i) s += "D01/02/2026\nT-1,00\nPCARTE\n^\n";
        return s;
    };
    // Kept in a named string because the cases store only its c_str() pointer, which must stay
    // valid until the loop ends. The 10 in the text comes from maxLines above.
    const std::string tooLong = "Le fichier a trop de lignes : un relevé en compte au plus 10.";
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        std::optional<ColumnMapping> mapping;
        const char* message;
    };
    // Each format is tried just over the limit and exactly at it, so being off by one in either
    // direction fails. The mapped CSV has its own case because a mapping is another way into the
    // reader and must respect the same limit.
    const Case cases[] = {
        {"bytes", std::string(limits.maxBytes + 1, 'a'), "releve.csv", std::nullopt,
         "Le fichier est trop volumineux : un relevé fait au plus 2 Mo."},
        {"csv records", csv(11), "releve.csv", std::nullopt, tooLong.c_str()},
        {"csv records, mapped", csv(11), "releve.csv",
         mappingOf(';', ',', "dd/MM/yyyy", 0, 0, 1, 2), tooLong.c_str()},
        {"csv within", csv(10), "releve.csv", mappingOf(';', ',', "dd/MM/yyyy", 0, 0, 1, 2),
         "(read)"},
        {"qif entries", qif(11), "releve.qif", std::nullopt, tooLong.c_str()},
        {"qif within", qif(10), "releve.qif", std::nullopt, "(read)"},
        {"ofx lines", longOfx(11, false, false), "releve.ofx", std::nullopt, tooLong.c_str()},
        {"ofx within", longOfx(10, false, false), "releve.ofx", std::nullopt, "(read)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.bytes, c.name, c.mapping, limits), c.message) << c.what;
    // Exactly maxBytes passes the size check, so the blank content is what gets reported; one byte
    // more, as in the first case, is too large.
    EXPECT_EQ(errorOf(std::string(limits.maxBytes, ' '), "a.csv", std::nullopt, limits),
              "Le fichier est vide.");
}

}  // namespace
}  // namespace mivelo::server::imports
