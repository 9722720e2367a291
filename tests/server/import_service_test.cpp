// SPDX-License-Identifier: GPL-3.0-or-later
// Statement imports: how a statement's lines are told apart from what the account already holds,
// and what an import books, links and undoes, on the storage the suites run on.

#include <gtest/gtest.h>

#include <map>

#include "server/common/base64.h"
#include "server/imports/import_service.h"
#include "server/jobs/clock.h"
#include "server/service/budget_service.h"
#include "server/service/rule_service.h"
#include "server/storage/storage.h"
#include "tests/server/support/test_storage.h"

namespace mivelo::server::imports {
namespace {

// Checks statement imports in two layers. The first runs the plain steps on values built by hand:
// a table of cases drives the comparison of a statement's lines with an account's lines and
// recorded keys, and smaller tests cover the preview's filtering, base64 decoding and column
// mappings. The second opens a test database for each test, creates two users and their accounts,
// sends statements through preview, import and undo, then reads the storage back. Every service
// call there uses a new service object, so what one step leaves for the next lies in the storage
// and the order of steps within a test matters.
Date day(const char* text) { return *parseDate(text); }

// A null externalId or bankCategory leaves the field unset, which is how a line without a bank id
// is written. The amount is signed, negative for money going out. The date must be one that
// parses, since day() dereferences the result.
StatementLine bankLine(int row, const char* date, std::int64_t cents, const char* title,
                       const char* externalId = nullptr, const char* bankCategory = nullptr) {
    StatementLine l;
    l.row = row;
    l.date = day(date);
    l.cents = cents;
    l.title = title;
    if (externalId) l.externalId = externalId;
    if (bankCategory) l.bankCategory = bankCategory;
    return l;
}

// ---- the comparison alone ----

struct Held {
    // Chosen by each case and repeated in its expected matches: a line held as 7 is the one a
    // verdict has to name as 7.
    Id id;
    const char* date;
    // Signed, so the direction takes part in the comparison: 4599 held as a refund is no match for
    // -4599 on the statement, even on the same day.
    std::int64_t cents;
    const char* title;
    const char* externalId = nullptr;
    // This flag and the next follow externalId, so a generated line without a bank id has to be
    // written with an explicit nullptr before the true.
    bool generated = false;
    bool transfer = false;
};

// Has no row number, because the test numbers the lines from 1 in the order given. Two equal
// entries are allowed: they stand for two identical payments on one day.
struct Bank {
    const char* date;
    std::int64_t cents;
    const char* title;
    const char* externalId = nullptr;
};

// An empty match beside a duplicate status means the line is known from a recorded key, or repeats
// a bank id met earlier in the same statement, so there is no account line to point at.
struct Expected {
    LineStatus status;
    std::optional<Id> match;
};

struct ClassifyCase {
    // Becomes the suffix of the generated test's name, so it has to be unique in the table and
    // made of characters that googletest accepts there: no spaces, accents or punctuation.
    const char* name;
    std::vector<Held> account;
    // Keys left by earlier imports, whose lines may be gone by now. "x:" is followed by the bank's
    // id; "f:" by the date, the signed cents, the folded label and a final number, 0 for the first
    // of several identical lines. "Tram" and "tram" at -320 on 2026-02-01 fold to the same label,
    // so a recorded f:2026-02-01:-320:TRAM:0 covers the first of them and leaves the second new.
    std::vector<std::string> recorded;
    std::vector<Bank> statement;
    // One entry for each statement line, in the same order; the test stops if the counts differ.
    std::vector<Expected> expected;
};

constexpr auto kNew = LineStatus::New;
constexpr auto kDup = LineStatus::Duplicate;
constexpr auto kProbable = LineStatus::ProbableDuplicate;
constexpr auto kRecurring = LineStatus::Recurring;
constexpr auto kTransfer = LineStatus::Transfer;

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ClassifyCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ClassifyCase& c, std::ostream* out) { *out << c.name; }

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

// Builds both sides of the comparison from the case, runs classifyLines without any storage, and
// checks status and match position by position. A new rule can thus be covered by a new entry in
// the table alone.
TEST_P(ClassifyTest, EachLineGetsItsStatusAndTheLineItMatches) {
    const auto& c = GetParam();
    Statement statement;
    int row = 0;
    for (const auto& b : c.statement)
        statement.lines.push_back(bankLine(++row, b.date, b.cents, b.title, b.externalId));
    ImportCandidates account;
    for (const auto& h : c.account) {
        AccountLine l;
        l.id = h.id;
        l.date = day(h.date);
        l.signedCents = h.cents;
        l.title = h.title;
        if (h.externalId) l.externalId = h.externalId;
        l.generated = h.generated;
        l.isTransfer = h.transfer;
        account.lines.push_back(l);
    }
    account.recordedKeys = c.recorded;
    // The keys are worked out from the whole statement rather than line by line, because the last
    // part of a fingerprint depends on the identical lines that came before.
    const auto verdicts = classifyLines(statement, lineKeys(statement), account);
    // Has to be fatal: the loop below indexes the expected entries with positions taken from the
    // verdicts.
    ASSERT_EQ(verdicts.size(), c.expected.size());
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        // Compares the names rather than the enum values, so that a failure shows words such as
        // "duplicate" instead of numbers.
        EXPECT_EQ(statusName(verdicts[i].status), statusName(c.expected[i].status))
            << "line " << i + 1;
        EXPECT_EQ(verdicts[i].match, c.expected[i].match) << "line " << i + 1;
    }
}

// The cases fix which match wins. A bank id on both sides decides alone, whatever the date or
// label. A generated line within five days is preferred to a typed one nearer in date: rent
// generated on 2026-03-05 matches -70000 on 2026-03-10 as recurring, but on 2026-03-11, six days
// off, the line is new. A typed line of the same amount under another label is a probable
// duplicate up to three days away, nearest date first. An account line matched once is used up, so
// a second -70000 in the same statement is new.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"TheSameLinesAgain",
                     {{1, "2026-02-01", -320, "Tram"}, {2, "2026-02-02", 150000, "Salaire"}},
                     {},
                     {{"2026-02-01", -320, "Tram"}, {"2026-02-02", 150000, "Salaire"}},
                     {{kDup, 1}, {kDup, 2}}},
        // Two tram tickets on one day are two lines: one booked leaves the other new.
        ClassifyCase{"TwoTicketsOfOneDayOneBooked",
                     {{1, "2026-02-01", -170, "TRAM TICKET"}},
                     {},
                     {{"2026-02-01", -170, "Tram ticket"}, {"2026-02-01", -170, "Tram ticket"}},
                     {{kDup, 1}, {kNew, {}}}},
        ClassifyCase{
            "TwoTicketsOfOneDayBothBooked",
            {{1, "2026-02-01", -170, "Tram ticket"}, {2, "2026-02-01", -170, "Tram ticket"}},
            {},
            {{"2026-02-01", -170, "Tram ticket"}, {"2026-02-01", -170, "Tram ticket"}},
            {{kDup, 1}, {kDup, 2}}},
        ClassifyCase{"LabelsComparedFolded",
                     {{4, "2026-02-03", -5200, "Prlv SEPA Crédit  Agricole"}},
                     {},
                     {{"2026-02-03", -5200, "PRLV SEPA CREDIT AGRICOLE"}},
                     {{kDup, 4}}},
        ClassifyCase{"TheBankIdDecidesWhateverTheLabelOrDate",
                     {{5, "2026-01-20", -999, "Autre libellé", "FIT1"}},
                     {},
                     {{"2026-02-01", -999, "CB X", "FIT1"}},
                     {{kDup, 5}}},
        // The person deleted the line after it was imported: it is not brought back.
        ClassifyCase{"ABankIdImportedBeforeAndDeletedSince",
                     {},
                     {"x:FIT2"},
                     {{"2026-02-01", -999, "CB X", "FIT2"}},
                     {{kDup, {}}}},
        ClassifyCase{"AFingerprintImportedBeforeAndDeletedSince",
                     {},
                     {"f:2026-02-01:-320:TRAM:0"},
                     {{"2026-02-01", -320, "Tram"}, {"2026-02-01", -320, "tram"}},
                     {{kDup, {}}, {kNew, {}}}},
        // The bank's id is the line's identity: a line bearing one is known by it alone.
        ClassifyCase{"ARecordedFingerprintDoesNotHideALineWithItsOwnBankId",
                     {},
                     {"f:2026-02-01:-320:TRAM:0"},
                     {{"2026-02-01", -320, "Tram", "FIT3"}},
                     {{kNew, {}}}},
        ClassifyCase{"ALineWithAnotherBankIdIsAnotherLine",
                     {{1, "2026-02-01", -320, "Tram", "FIT-A"}},
                     {},
                     {{"2026-02-01", -320, "Tram", "FIT-B"}},
                     {{kNew, {}}}},
        ClassifyCase{"ALineWithoutBankIdMatchesOneImportedWithIt",
                     {{1, "2026-02-01", -320, "Tram", "FIT-A"}},
                     {},
                     {{"2026-02-01", -320, "TRAM"}},
                     {{kDup, 1}}},
        ClassifyCase{"SameAmountWithinThreeDaysAnotherLabel",
                     {{7, "2026-02-01", -4599, "Courses"}},
                     {},
                     {{"2026-02-04", -4599, "CB CARREFOUR"}},
                     {{kProbable, 7}}},
        ClassifyCase{"FourDaysApartIsAnotherLine",
                     {{7, "2026-02-01", -4599, "Courses"}},
                     {},
                     {{"2026-02-05", -4599, "CB CARREFOUR"}},
                     {{kNew, {}}}},
        ClassifyCase{"TheOtherDirectionIsAnotherLine",
                     {{7, "2026-02-01", 4599, "Remboursement"}},
                     {},
                     {{"2026-02-01", -4599, "CB CARREFOUR"}},
                     {{kNew, {}}}},
        ClassifyCase{"AGeneratedLineWithinFiveDays",
                     {{8, "2026-03-05", -70000, "Loyer", nullptr, true}},
                     {},
                     {{"2026-03-10", -70000, "PRLV SEPA AGENCE"}},
                     {{kRecurring, 8}}},
        ClassifyCase{"AGeneratedLineSixDaysApart",
                     {{8, "2026-03-05", -70000, "Loyer", nullptr, true}},
                     {},
                     {{"2026-03-11", -70000, "PRLV SEPA AGENCE"}},
                     {{kNew, {}}}},
        ClassifyCase{"AGeneratedLineLinkedBeforeIsNoLongerOffered",
                     {{8, "2026-03-05", -70000, "PRLV", "FIT9", true}},
                     {},
                     {{"2026-03-06", -70000, "PRLV SEPA AGENCE"}},
                     {{kProbable, 8}}},
        ClassifyCase{"TheGeneratedLineComesBeforeANearerTypedOne",
                     {{12, "2026-03-05", -70000, "Loyer payé"},
                      {13, "2026-03-07", -70000, "Loyer", nullptr, true}},
                     {},
                     {{"2026-03-05", -70000, "PRLV SEPA AGENCE"}},
                     {{kRecurring, 13}}},
        ClassifyCase{"TheOtherSideOfATransfer",
                     {{9, "2026-02-10", -20000, "Virement vers Livret", nullptr, false, true}},
                     {},
                     {{"2026-02-11", -20000, "VIR LIVRET A"}},
                     {{kTransfer, 9}}},
        ClassifyCase{"EachLineOfTheAccountIsMatchedOnce",
                     {{8, "2026-03-05", -70000, "Loyer", nullptr, true}},
                     {},
                     {{"2026-03-05", -70000, "PRLV A"}, {"2026-03-06", -70000, "PRLV B"}},
                     {{kRecurring, 8}, {kNew, {}}}},
        ClassifyCase{"TheNearestDateFirst",
                     {{10, "2026-02-01", -500, "X"}, {11, "2026-02-03", -500, "Y"}},
                     {},
                     {{"2026-02-03", -500, "Z"}},
                     {{kProbable, 11}}},
        ClassifyCase{"OneBankIdTwiceInAFileIsOneLine",
                     {},
                     {},
                     {{"2026-02-01", -500, "A", "FIT7"}, {"2026-02-01", -500, "A", "FIT7"}},
                     {{kNew, {}}, {kDup, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls previewStatements with stand-alone callbacks for the account lookup and the category, so
// the filtering is seen without a database. Of seven lines three survive: rows 4 and 5 of the
// first statement and the single line of the second.
TEST(PreviewStatementsTest, LinesNoTransactionCouldHoldAreLeftOutWithAWarning) {
    ReadResult read;
    read.warnings = {"Avertissement du lecteur."};
    Statement s;
    // One line for each limit. Rows 1 and 6 have no amount, row 2 falls one day before 2000, and
    // row 3 is one cent over a billion euros, which is 100'000'000'000 cents. Rows 4 and 5 are
    // kept after a repair: an empty label gets a stock one, and 250 characters are cut to 200.
    s.lines = {bankLine(1, "2026-02-01", 0, "Solde"),
               bankLine(2, "1999-12-31", -100, "Trop tôt"),
               bankLine(3, "2026-02-01", -100'000'000'001, "Trop grand"),
               bankLine(4, "2026-02-01", -100, ""),
               bankLine(5, "2026-02-01", -100, std::string(250, 'a').c_str()),
               bankLine(6, "2026-02-02", 0, "Solde")};
    // The second statement's line is numbered 1 again: rows count within a statement, so a line is
    // identified by statement index and row together.
    read.statements = {s, Statement{"0002", {bankLine(1, "2026-02-03", 500, "Ailleurs")}}};
    int lookups = 0;
    // The account list has a single entry for two statements. The second statement is therefore
    // left without an account, its line is still previewed, and the lookup must run once rather
    // than twice.
    const auto preview = previewStatements(
        read, {Id{3}},
        [&](Id, const ImportProbe&) {
            ++lookups;
            return ImportCandidates{};
        },
        [](std::string_view, std::int64_t, const std::optional<std::string>&) {
            return std::string("Autre");
        });
    ASSERT_EQ(preview.lines.size(), 3u);
    EXPECT_EQ(preview.lines[0].line.title, "Opération sans libellé");
    EXPECT_EQ(preview.lines[1].line.title, std::string(200, 'a'));
    EXPECT_EQ(preview.lines[2].statement, 1);
    ASSERT_EQ(preview.statements.size(), 2u);
    EXPECT_EQ(preview.statements[0].accountId, Id{3});
    EXPECT_EQ(preview.statements[1].accountId, std::nullopt);  // compared with no account
    EXPECT_EQ(preview.statements[1].accountNumber, "0002");
    EXPECT_EQ(lookups, 1);
    // The reader's own warning stays first. The others are grouped by reason and not by row: the
    // amount over the limit in row 3 is reported before the date in row 2, and the two empty
    // amounts share one counted sentence in the plural.
    EXPECT_EQ(preview.warnings,
              (std::vector<std::string>{
                  "Avertissement du lecteur.", "2 lignes sans montant ont été ignorées.",
                  "1 ligne d’un montant de plus d’un milliard d’euros a été ignorée.",
                  "1 ligne datée d’avant 2000 ou d’après 2100 a été ignorée."}));
}

// ---- base64 and mappings, as the routes read them ----

TEST(Base64Test, OnlyCanonicalBase64IsRead) {
    // An empty optional means the text is refused. "AP8=" needs the string constructor with a
    // length, as its first byte is zero and would otherwise end the text. "QR==" is refused
    // because R is 17, binary 010001, and its last four bits belong to no byte; "QQ==" has zeros
    // there and gives "A".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"w6k=", "\xC3\xA9"},
        {"AP8=", std::string("\x00\xFF", 2)},
        {"QQ=", std::nullopt},     // not a multiple of four
        {"Q===", std::nullopt},    // three of padding
        {"QR==", std::nullopt},    // bits set in the padding's share
        {"QU JD", std::nullopt},   // white space
        {"QUJD\n", std::nullopt},  // a line break
        {"QU=D", std::nullopt},    // padding inside
        {"QUJ*", std::nullopt},    // outside the alphabet
        {"QUJ-", std::nullopt},    // the URL alphabet is not this one
        {"====", std::nullopt}};
    for (const auto& [text, bytes] : cases) EXPECT_EQ(decodeBase64(text), bytes) << text;
    // Four characters for every started group of three bytes: 10'485'760 bytes make 3'495'254
    // groups, the last one partly filled, hence 13'981'016 characters.
    EXPECT_EQ(encodedSize(10 * 1024 * 1024), 13'981'016u);
}

TEST(MappingTest, AMappingIsReadBackAsWrittenAndRefusedWhenIncomplete) {
    // Uses separate debit and credit columns and leaves the amount column unset, the other of the
    // two layouts a mapping can have. The tab and the header row of 3 make sure values other than
    // those of the base below survive the round trip.
    ColumnMapping debitCredit;
    debitCredit.delimiter = '\t';
    debitCredit.decimal = '.';
    debitCredit.dateFormat = "yyyy-MM-dd";
    debitCredit.headerRow = 3;
    debitCredit.dateColumn = 0;
    debitCredit.labelColumn = 2;
    debitCredit.debitColumn = 3;
    debitCredit.creditColumn = 4;
    std::string problem;
    EXPECT_EQ(mappingFromJson(mappingToJson(debitCredit), &problem), debitCredit);

    // A complete mapping with a single amount column. Each refused case below changes one key of
    // it, so a refusal can be traced to that key.
    const nlohmann::json base = {{"delimiter", ";"}, {"decimal", ","},    {"header_row", 0},
                                 {"date_column", 0}, {"label_column", 1}, {"amount_column", 3}};
    EXPECT_EQ(mappingFromJson(base, &problem)->amountColumn, 3);
    nlohmann::json headerless = base;
    headerless["header_row"] = -1;  // every record is a line
    EXPECT_EQ(mappingFromJson(headerless, &problem)->headerRow, -1);
    // Each entry pairs a change with a piece of the message that has to name the cause. Removing
    // amount_column leaves no source for the amount, while adding debit_column beside it gives two
    // competing ones; both are refused.
    const std::vector<std::pair<nlohmann::json, std::string>> refused = {
        {{{"delimiter", ";;"}}, "« delimiter »"},
        {{{"delimiter", "1"}}, "« delimiter »"},
        {{{"delimiter", ":"}}, "« delimiter »"},
        {{{"header_row", -2}}, "« header_row »"},
        {{{"decimal", " "}}, "« decimal »"},
        {{{"date_column", -1}}, "« date_column »"},
        {{{"date_column", nullptr}}, "« date_column » est obligatoire"},
        {{{"label_column", "1"}}, "« label_column »"},
        {{{"amount_column", nullptr}}, "la colonne du montant"},
        {{{"debit_column", 4}}, "ou bien"},
        {{{"header_row", 1.5}}, "« header_row »"},
    };
    for (const auto& [change, reason] : refused) {
        nlohmann::json m = base;
        // A merge patch removes a key whose new value is null, so {"date_column": null} tests a
        // missing column and not a null one.
        m.merge_patch(change);
        // Emptied each time, so that the reason left by the previous case cannot satisfy the
        // search below.
        problem.clear();
        EXPECT_FALSE(mappingFromJson(m, &problem).has_value()) << change.dump();
        EXPECT_NE(problem.find(reason), std::string::npos) << change.dump() << ": " << problem;
    }
    // Valid JSON that is not an object has to give an empty result too, without throwing.
    EXPECT_FALSE(mappingFromJson(nlohmann::json::array(), &problem).has_value());
}

// ---- imports on the storage ----

class ImportDay final : public Clock {
public:
    // Names the same day as nowSeconds() below. Being fixed, it also keeps the dates used in the
    // tests, January and February 2026, in the past whenever the suite runs.
    Date today() const override { return Date{2026, 3, 15}; }
    std::int64_t nowSeconds() const override { return 1'773'576'000; }  // 2026-03-15 12:00 UTC
};

class ImportTest : public ::testing::Test {
protected:
    // The first user owns one category, Alimentation, which tests fetch as the front of the
    // category list; the second owns none. account_ opens with 100000 cents, so its expected
    // balances are written as 100000 plus the signed lines.
    void SetUp() override {
        storage_ = db_.open();
        user_ = storage_->createUser("a@example.com", "A", "hash", {"Alimentation"})->id;
        other_ = storage_->createUser("b@example.com", "B", "hash", {})->id;
        account_ = newAccount(user_, "Courant", 100000);
        savings_ = newAccount(user_, "Livret", 0);
        othersAccount_ = newAccount(other_, "Autre banque", 0);
    }
    // Closes the storage while db_, which opened it, still exists. The member order, db_ before
    // storage_, gives the same sequence on destruction.
    void TearDown() override { storage_.reset(); }

    // Uses EXPECT_EQ because googletest's ASSERT macros return without a value and cannot stand in
    // a function that returns one. A refused creation is therefore reported, but the test goes on.
    Id newAccount(Id user, const char* name, std::int64_t initial) {
        Id id = 0;
        EXPECT_EQ(BudgetService(*storage_).createBankAccount(user, {name, "Banque", {}, initial},
                                                             10, &id),
                  WriteStatus::Ok);
        return id;
    }
    // Returns a new service each time, so a remembered account or mapping can be found again only
    // through the storage. The quota test passes its own limit.
    ImportService service(std::int64_t lineLimit = 1000) {
        return ImportService(*storage_, clock_, lineLimit);
    }
    // Wraps the lines in a single statement marked as OFX. Tests that need several statements push
    // more onto the result, and those about files without bank ids change the format.
    static ReadResult file(std::vector<StatementLine> lines, std::string number = {}) {
        ReadResult r;
        r.format = StatementFormat::Ofx;
        r.encoding = "UTF-8";
        r.statements = {Statement{std::move(number), std::move(lines)}};
        return r;
    }
    // Without choices the service decides: new lines are booked, the others skipped. A LineChoice
    // names a line by statement index from 0 and row from 1, then says whether it is ticked and
    // under which category: LineChoice{0, 2, true, {}} ticks row 2 of the first statement and
    // names no category. The account given here is for the first statement; request.accounts holds
    // those of later ones, keyed by statement index.
    ImportRequest to(Id account, std::optional<std::vector<LineChoice>> lines = {}) {
        ImportRequest r;
        r.accountId = account;
        r.fileName = "releve.ofx";
        r.lines = std::move(lines);
        return r;
    }
    ImportResult import(const ReadResult& read, const ImportRequest& request) {
        return service().import(user_, read, request);
    }
    // Runs a preview only, so it can be called between imports without changing what they will
    // find.
    std::vector<std::string> statuses(const ReadResult& read, const ImportRequest& request) {
        std::vector<std::string> out;
        for (const auto& l : service().preview(user_, read, request).preview.lines)
            out.emplace_back(statusName(l.verdict.status));
        return out;
    }
    // Looks among the first user's transactions alone, and leaves out lines attached to no
    // account, such as typed ones that name none.
    std::vector<Transaction> linesOf(Id account) {
        std::vector<Transaction> out;
        for (auto& t : storage_->listTransactions(user_))
            if (t.fields.bankAccountId == account) out.push_back(std::move(t));
        return out;
    }
    // The balance is asked for as of the clock's day, 2026-03-15, which lies after the lines
    // booked in the tests that read it.
    std::int64_t balance(Id account) {
        return storage_->getBankAccount(user_, account, clock_.today())->balanceCents;
    }
    // In the order added, linked, skipped: {2, 0, 1} means two lines booked, none linked and one
    // left out.
    static std::vector<std::int64_t> counts(const ImportResult& r) {
        return {r.added, r.linked, r.skipped};
    }

    test::TestDatabase db_;
    std::unique_ptr<Storage> storage_;
    ImportDay clock_;
    Id user_ = 0, other_ = 0, account_ = 0, savings_ = 0, othersAccount_ = 0;
};

// Two identical tram tickets open the statement, so the first import must book both and the repeat
// must recognise both, rather than folding them into one.
TEST_F(ImportTest, ImportingAgainAddsNothingAndAnOverlapAddsOnlyItsNewLines) {
    const auto first =
        file({bankLine(1, "2026-02-01", -320, "Tram"), bankLine(2, "2026-02-01", -320, "Tram"),
              bankLine(3, "2026-02-02", 150000, "Salaire"),
              bankLine(4, "2026-02-03", -4599, "CB Carrefour")});
    const auto a = import(first, to(account_));
    ASSERT_EQ(a.status, ImportStatus::Ok);
    EXPECT_EQ(counts(a), (std::vector<std::int64_t>{4, 0, 0}));
    EXPECT_EQ(balance(account_), 100000 - 320 - 320 + 150000 - 4599);

    EXPECT_EQ(statuses(first, to(account_)),
              (std::vector<std::string>{"duplicate", "duplicate", "duplicate", "duplicate"}));
    EXPECT_EQ(counts(import(first, to(account_))), (std::vector<std::int64_t>{0, 0, 4}));

    // The salary is known despite its capitals, and the Carrefour line is unchanged. The tram of
    // 2026-02-05 has the amount and label of the earlier ones but is four days from them, past the
    // three days allowed, so it is new along with the pharmacy.
    const auto overlap = file({bankLine(1, "2026-02-02", 150000, "SALAIRE"),
                               bankLine(2, "2026-02-03", -4599, "CB Carrefour"),
                               bankLine(3, "2026-02-04", -1250, "Pharmacie"),
                               bankLine(4, "2026-02-05", -320, "Tram")});
    EXPECT_EQ(counts(import(overlap, to(account_))), (std::vector<std::int64_t>{2, 0, 2}));
    const auto lines = linesOf(account_);
    ASSERT_EQ(lines.size(), 6u);
    for (const auto& t : lines) {
        EXPECT_TRUE(t.importId.has_value()) << t.fields.title;
        // No line here has a category from the bank, a rule or an earlier choice, so the direction
        // decides: Revenus for money in, Autre for money out.
        EXPECT_EQ(t.fields.categoryName, t.fields.isIncome ? "Revenus" : "Autre");
    }
    EXPECT_EQ(balance(account_), 100000 - 320 - 320 + 150000 - 4599 - 1250 - 320);

    const auto listed = storage_->listImports(user_, std::nullopt);
    // The repeat that added nothing is still listed. The fixed clock gives the three imports the
    // same second, so the order checked below cannot come from the creation time alone.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].added, 2);  // newest first
    EXPECT_EQ(listed[1].skipped, 4);
    EXPECT_EQ(listed[2].added, 4);
    EXPECT_EQ(listed[2].fields.format, "ofx");
    EXPECT_EQ(listed[2].fields.fileName, "releve.ofx");
    EXPECT_EQ(listed[2].fields.createdAt, clock_.nowSeconds());
    EXPECT_EQ(storage_->listImports(user_, savings_).size(), 0u);
}

TEST_F(ImportTest, ALineDeletedAfterItsImportIsNotBroughtBackUntilTheImportIsUndone) {
    // A bank's id is its own text: quotes, commas, braces and backslashes included.
    const auto statement =
        file({bankLine(1, "2026-02-01", -320, "Tram"),
              bankLine(2, "2026-02-02", -999, "CB Librairie", "FIT \"B\",{2}\\x")});
    const auto first = import(statement, to(account_));
    ASSERT_EQ(first.added, 2);
    // Found again by its id even on another day.
    const auto moved = file({bankLine(1, "2026-01-10", -999, "Librairie", "FIT \"B\",{2}\\x")});
    // The day differs by 23 and the label has lost its "CB", which leaves the bank id as the one
    // thing that can make this a duplicate.
    EXPECT_EQ(statuses(moved, to(account_)), (std::vector<std::string>{"duplicate"}));
    for (const auto& t : linesOf(account_))
        ASSERT_TRUE(BudgetService(*storage_).deleteTransaction(user_, t.id));

    // With the account now empty, the statement can be recognised only by the keys the import
    // recorded, hence a duplicate status with no match.
    const auto preview = service().preview(user_, statement, to(account_)).preview;
    ASSERT_EQ(preview.lines.size(), 2u);
    for (const auto& l : preview.lines) {
        EXPECT_EQ(l.verdict.status, LineStatus::Duplicate);
        EXPECT_EQ(l.verdict.match, std::nullopt);
    }
    EXPECT_EQ(statuses(moved, to(account_)), (std::vector<std::string>{"duplicate"}));
    EXPECT_EQ(counts(import(statement, to(account_))), (std::vector<std::int64_t>{0, 0, 2}));
    EXPECT_TRUE(linesOf(account_).empty());

    // Undone, the import never happened: its lines are new again.
    EXPECT_EQ(service().undo(user_, first.id), 0);
    // The undo above returned 0, not an empty result: the import existed, but its lines were
    // already deleted. It must still drop the recorded keys, or nothing would be added here. The
    // second import, which skipped both lines and remains listed, must not keep them known either.
    EXPECT_EQ(import(statement, to(account_)).added, 2);
}

TEST_F(ImportTest, AGeneratedLineIsLinkedToItsBankLineAndGetsItsOwnBackAtUndo) {
    RecurringInput rent;
    rent.title = "Loyer";
    rent.categoryName = "Logement";
    rent.amountCents = 70000;
    rent.frequency = "monthly";
    rent.dayOfMonth = 5;
    rent.firstRun = rent.nextRun = Date{2026, 2, 5};
    rent.bankAccountId = account_;
    Id itemId = 0;
    ASSERT_EQ(BudgetService(*storage_).createRecurring(user_, rent, 10, &itemId), WriteStatus::Ok);
    const auto item = storage_->getRecurring(user_, itemId);
    // Books the occurrence of 5 February and moves the next run to 5 March. The line written has
    // the recurring item's title and date, which the undo further down has to bring back.
    const auto booked = BudgetService(*storage_).applyOccurrences(
        *item, OccurrencePlan{{Date{2026, 2, 5}}, Date{2026, 3, 5}, std::nullopt}, 1000);
    ASSERT_EQ(booked.written.size(), 1u);
    const Id generated = booked.written[0];

    const auto statement = file({bankLine(1, "2026-02-07", -70000, "PRLV SEPA AGENCE", "FIT-L"),
                                 bankLine(2, "2026-02-08", -1500, "Boulangerie")});
    const auto preview = service().preview(user_, statement, to(account_)).preview;
    ASSERT_EQ(preview.lines.size(), 2u);
    // The bank took the money two days after the generated date, inside the five days allowed for
    // such a line.
    EXPECT_EQ(preview.lines[0].verdict.status, LineStatus::Recurring);
    EXPECT_EQ(preview.lines[0].verdict.match, generated);

    // Not ticked, it is left as it is.
    EXPECT_EQ(counts(import(statement, to(account_))), (std::vector<std::int64_t>{1, 0, 1}));
    // The count above was one added and one skipped: the bakery was new, while the rent waits for
    // a decision and the generated line keeps its own title.
    EXPECT_EQ(storage_->getTransaction(user_, generated)->fields.title, "Loyer");

    // Ticking a recurring match links it instead of adding a line. Row 2 is skipped this time
    // because the previous import booked it, hence 0 added, 1 linked, 1 skipped.
    const auto linking = import(statement, to(account_, {{LineChoice{0, 1, true, {}}}}));
    EXPECT_EQ(counts(linking), (std::vector<std::int64_t>{0, 1, 1}));
    auto line = storage_->getTransaction(user_, generated);
    // Linking takes the title, date and bank id from the statement, while the link to the
    // recurring item and its category stay. An undo therefore needs the former values kept
    // somewhere.
    EXPECT_EQ(line->fields.title, "PRLV SEPA AGENCE");
    EXPECT_EQ(line->fields.date, (Date{2026, 2, 7}));
    EXPECT_EQ(line->externalId, "FIT-L");
    EXPECT_EQ(line->recurringId, itemId);
    EXPECT_EQ(line->fields.categoryName, "Logement");
    EXPECT_EQ(linesOf(account_).size(), 2u);  // linked, not added
    EXPECT_EQ(statuses(statement, to(account_)),
              (std::vector<std::string>{"duplicate", "duplicate"}));

    // Returns the number of lines removed, which is 0 here: a linked line existed before the
    // import, so it is restored and not deleted.
    EXPECT_EQ(service().undo(user_, linking.id), 0);
    line = storage_->getTransaction(user_, generated);
    EXPECT_EQ(line->fields.title, "Loyer");
    EXPECT_EQ(line->fields.date, (Date{2026, 2, 5}));
    EXPECT_EQ(line->externalId, std::nullopt);
    EXPECT_EQ(linesOf(account_).size(), 2u);  // the first import's line stays
    // An empty result says the import is no longer known, which a caller can tell apart from the 0
    // of an undo that removed no line.
    EXPECT_EQ(service().undo(user_, linking.id), std::nullopt);
}

TEST_F(ImportTest, BothSidesOfATransferAreKnownAndNotImported) {
    // A transfer books one line in each account, so the statements of both banks will report it.
    // Each side has to be recognised in its own account, with a day's difference either way.
    TransferInput transfer;
    transfer.sourceAccountId = account_;
    transfer.destinationAccountId = savings_;
    transfer.amountCents = 20000;
    transfer.date = Date{2026, 2, 10};
    transfer.outgoingTitle = "Virement vers Livret";
    transfer.incomingTitle = "Virement depuis Courant";
    Transfer made;
    ASSERT_EQ(BudgetService(*storage_).createTransfer(user_, transfer, 1000, &made),
              WriteStatus::Ok);

    const auto out = file({bankLine(1, "2026-02-11", -20000, "VIR VERS LIVRET A")});
    auto preview = service().preview(user_, out, to(account_)).preview;
    EXPECT_EQ(preview.lines[0].verdict.status, LineStatus::Transfer);
    EXPECT_EQ(preview.lines[0].verdict.match, made.outgoingLineId);
    const auto in = file({bankLine(1, "2026-02-09", 20000, "VIR DE COMPTE COURANT")});
    preview = service().preview(user_, in, to(savings_)).preview;
    EXPECT_EQ(preview.lines[0].verdict.status, LineStatus::Transfer);
    EXPECT_EQ(preview.lines[0].verdict.match, made.incomingLineId);

    EXPECT_EQ(counts(import(out, to(account_))), (std::vector<std::int64_t>{0, 0, 1}));
    // The outgoing line of the transfer is still the single line of the account: the statement's
    // copy was not booked beside it.
    EXPECT_EQ(linesOf(account_).size(), 1u);
}

TEST_F(ImportTest, LinesAlreadyThereAreImportedOnlyWhenTicked) {
    // Typed by hand one day before the bank's line and under a slightly different label, so it can
    // be a probable duplicate at most. The FIT-X line imported next serves as the certain one.
    TransactionInput typed;
    typed.title = "Boulangerie";
    typed.categoryName = "Autre";
    typed.amountCents = 320;
    typed.date = Date{2026, 2, 1};
    typed.bankAccountId = account_;
    ASSERT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 1000, nullptr),
              WriteStatus::Ok);
    ASSERT_EQ(import(file({bankLine(1, "2026-01-20", -999, "CB Librairie", "FIT-X")}), to(account_))
                  .added,
              1);

    const auto statement = file({bankLine(1, "2026-02-02", -320, "CB BOULANGERIE"),
                                 bankLine(2, "2026-01-20", -999, "CB Librairie", "FIT-X")});
    EXPECT_EQ(statuses(statement, to(account_)),
              (std::vector<std::string>{"probable_duplicate", "duplicate"}));
    EXPECT_EQ(counts(import(statement, to(account_))), (std::vector<std::int64_t>{0, 0, 2}));

    // A tick overrides both statuses: the lines are booked beside those they resemble, not linked
    // to them. The category is typed in lower case and has to end up as the user's own
    // Alimentation, id included.
    const auto ticked = import(
        statement,
        to(account_, {{LineChoice{0, 1, true, "alimentation"}, LineChoice{0, 2, true, {}}}}));
    EXPECT_EQ(counts(ticked), (std::vector<std::int64_t>{2, 0, 0}));
    std::map<std::string, std::vector<Transaction>> byTitle;
    for (auto& t : linesOf(account_)) byTitle[t.fields.title].push_back(std::move(t));
    ASSERT_EQ(byTitle["CB BOULANGERIE"].size(), 1u);
    const auto& bread = byTitle["CB BOULANGERIE"][0];
    EXPECT_EQ(bread.fields.categoryName, "Alimentation");
    EXPECT_EQ(bread.fields.categoryId, storage_->listCategories(user_).front().id);
    // The copy booked on purpose leaves the bank's id with the line that had it.
    ASSERT_EQ(byTitle["CB Librairie"].size(), 2u);
    // Adds two booleans, so 1 means exactly one of the copies has the id. The storage refuses the
    // same bank id twice in one account, so the second copy has to be booked without it.
    EXPECT_EQ(byTitle["CB Librairie"][0].externalId.has_value() +
                  byTitle["CB Librairie"][1].externalId.has_value(),
              1);
}

TEST_F(ImportTest, CategoriesAreTheUsersOwnOrNamesKeptWithoutOne) {
    const Id food = storage_->listCategories(user_).front().id;
    // One line for each way to a category: a bank category that matches the user's own apart from
    // case, one the user does not have, one that matches on an income line, and none at all. A
    // match wins over the direction, so the refund goes to Alimentation and not to Revenus.
    const auto statement =
        file({bankLine(1, "2026-02-01", -1200, "Marché", nullptr, "alimentation"),
              bankLine(2, "2026-02-02", -4000, "Cinéma", nullptr, "Loisirs"),
              bankLine(3, "2026-02-03", 5000, "Remboursement", nullptr, "Alimentation"),
              bankLine(4, "2026-02-04", 9000, "Virement reçu")});
    const auto preview = service().preview(user_, statement, to(account_)).preview;
    std::vector<std::string> shown;
    for (const auto& l : preview.lines) shown.push_back(l.category);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Alimentation", "Autre", "Alimentation", "Revenus"}));

    // Row 2 is an expense. An unknown name, the transfer category and the income category are each
    // refused for it, and the result hands the name back so the caller can show it.
    for (const char* refused : {"Vacances", "Transfert bancaire", "Revenus"}) {
        const auto r = import(statement, to(account_, {{LineChoice{0, 2, true, refused}}}));
        EXPECT_EQ(r.status, ImportStatus::UnknownCategory) << refused;
        EXPECT_EQ(r.problem, refused);
    }
    EXPECT_EQ(import(statement, to(account_, {{LineChoice{0, 9, true, {}}}})).status,
              ImportStatus::UnknownLine);
    // A single bad choice refuses the whole import: none of the three other lines was booked, and
    // no import is listed.
    EXPECT_TRUE(linesOf(account_).empty());
    EXPECT_TRUE(storage_->listImports(user_, std::nullopt).empty());

    ASSERT_EQ(import(statement, to(account_)).added, 4);
    std::map<std::string, std::pair<std::optional<Id>, std::string>> filed;
    for (const auto& t : linesOf(account_))
        filed[t.fields.title] = {t.fields.categoryId, t.fields.categoryName};
    EXPECT_EQ(filed["Marché"],
              std::make_pair(std::optional<Id>(food), std::string("Alimentation")));
    // Autre and Revenus are kept as plain names with an empty category id; only Alimentation,
    // which the user owns, comes with one.
    EXPECT_EQ(filed["Cinéma"], std::make_pair(std::optional<Id>(), std::string("Autre")));
    EXPECT_EQ(filed["Remboursement"],
              std::make_pair(std::optional<Id>(food), std::string("Alimentation")));
    EXPECT_EQ(filed["Virement reçu"], std::make_pair(std::optional<Id>(), std::string("Revenus")));
}

TEST_F(ImportTest, RulesAndEarlierChoicesPickTheCategoryOfImportedLines) {
    Category leisure;
    bool created = false;
    ASSERT_EQ(BudgetService(*storage_).createCategory(user_, "Loisirs", 100, &leisure, &created),
              WriteStatus::Ok);
    CategoryRuleInput rule;
    rule.match = RuleMatch::Contains;
    // Written without an accent in lower case, and it has to be found inside "CB CINEMA LUMIERE",
    // so the rule's comparison ignores case.
    rule.text = "cinema";
    ASSERT_EQ(RuleService(*storage_).createRule(user_, rule, "Loisirs", std::nullopt, 100, nullptr),
              WriteStatus::Ok);
    // Filed by hand before under a category: the same label goes there again.
    TransactionInput typed;
    // Names no account, so the earlier choice has to count beyond the account being imported into.
    // The statement has the label in capitals without its accent, and both have to be taken as the
    // same.
    typed.title = "Marché du samedi";
    typed.categoryId = storage_->listCategories(user_).front().id;
    typed.amountCents = 1800;
    typed.date = Date{2026, 1, 10};
    ASSERT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 1000, nullptr),
              WriteStatus::Ok);

    const auto statement = file({bankLine(1, "2026-02-01", -1200, "CB CINEMA LUMIERE"),
                                 bankLine(2, "2026-02-07", -2100, "MARCHE DU SAMEDI"),
                                 bankLine(3, "2026-02-08", -500, "CB KIOSQUE")});
    ASSERT_EQ(import(statement, to(account_)).added, 3);
    std::map<std::string, std::pair<std::optional<Id>, std::string>> filed;
    for (const auto& t : linesOf(account_))
        filed[t.fields.title] = {t.fields.categoryId, t.fields.categoryName};
    EXPECT_EQ(filed["CB CINEMA LUMIERE"],
              std::make_pair(std::optional<Id>(leisure.id), std::string("Loisirs")));
    EXPECT_EQ(filed["MARCHE DU SAMEDI"],
              std::make_pair(typed.categoryId, std::string("Alimentation")));
    // No rule contains this label and nothing was filed under it before, so the direction decides
    // as usual.
    EXPECT_EQ(filed["CB KIOSQUE"], std::make_pair(std::optional<Id>(), std::string("Autre")));
}

TEST_F(ImportTest, AnImportPastTheLineQuotaWritesNothing) {
    TransactionInput typed;
    typed.title = "Café";
    typed.categoryName = "Autre";
    typed.amountCents = 250;
    typed.date = Date{2026, 1, 2};
    ASSERT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 1000, nullptr),
              WriteStatus::Ok);
    const auto three =
        file({bankLine(1, "2026-02-01", -100, "A"), bankLine(2, "2026-02-02", -200, "B"),
              bankLine(3, "2026-02-03", -300, "C")});
    // One line exists and three would follow, four against a limit of three. The import is refused
    // as a whole instead of filling the two places left.
    EXPECT_EQ(service(3).import(user_, three, to(account_)).status, ImportStatus::QuotaReached);
    EXPECT_EQ(storage_->listTransactions(user_).size(), 1u);
    EXPECT_TRUE(storage_->listImports(user_, std::nullopt).empty());
    // Up to the limit exactly.
    const auto done = service(4).import(user_, three, to(account_));
    EXPECT_EQ(done.added, 3);
    // The lines written and removed in one go are counted as any others.
    EXPECT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 4, nullptr),
              WriteStatus::QuotaReached);
    EXPECT_EQ(service().undo(user_, done.id), 3);
    // The undo took the count from four back to one, so a limit of two has room for one more line
    // here and none for the next. A count that missed the undo would refuse already at this point.
    EXPECT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 2, nullptr),
              WriteStatus::Ok);
    EXPECT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 2, nullptr),
              WriteStatus::QuotaReached);
}

TEST_F(ImportTest, AnotherUsersAccountsAndImportsAreUnknown) {
    const auto statement = file({bankLine(1, "2026-02-01", -100, "A")}, "0001");
    EXPECT_EQ(import(statement, to(othersAccount_)).status, ImportStatus::UnknownAccount);
    EXPECT_EQ(service().preview(user_, statement, to(othersAccount_)).status,
              ImportStatus::UnknownAccount);
    auto twoStatements = statement;
    twoStatements.statements.push_back(Statement{"0002", {bankLine(1, "2026-02-01", -5, "B")}});
    auto request = to(account_);
    // The first statement goes to the user's own account and is valid by itself. One foreign
    // account is enough to refuse the whole file, so the accounts have to be checked before
    // anything is written.
    request.accounts[1] = othersAccount_;
    EXPECT_EQ(import(twoStatements, request).status, ImportStatus::UnknownAccount);
    EXPECT_TRUE(storage_->listTransactions(other_).empty());

    auto mine = to(account_);
    // The mapping is optional and must be given a value before its columns are set. An import that
    // succeeds remembers it for the account, which is read back below for its owner and denied to
    // the other user.
    mine.mapping = ColumnMapping{};
    mine.mapping->dateColumn = 0;
    mine.mapping->labelColumn = 1;
    mine.mapping->amountColumn = 2;
    const auto done = import(statement, mine);
    ASSERT_EQ(done.added, 1);
    EXPECT_EQ(service().undo(other_, done.id), std::nullopt);
    // Also shows that the refused imports above booked nothing: the one line present comes from
    // the import just made.
    EXPECT_EQ(linesOf(account_).size(), 1u);
    EXPECT_TRUE(storage_->listImports(other_, std::nullopt).empty());
    EXPECT_TRUE(storage_->listImports(other_, account_).empty());
    EXPECT_EQ(service().rememberedMapping(other_, account_), std::nullopt);
    EXPECT_EQ(service().rememberedMapping(user_, account_), mine.mapping);
    EXPECT_EQ(storage_->statementAccount(other_, "0001"), std::nullopt);
    EXPECT_EQ(storage_->statementAccount(user_, "0001"), account_);
    // What the other user's account holds is never compared with.
    ImportProbe probe;
    probe.from = Date{2026, 1, 1};
    probe.to = Date{2026, 12, 31};
    probe.keys = {"f:2026-02-01:-100:A:0"};
    EXPECT_TRUE(storage_->importCandidates(other_, account_, probe).lines.empty());
    EXPECT_TRUE(storage_->importCandidates(other_, account_, probe).recordedKeys.empty());
    EXPECT_EQ(storage_->importCandidates(user_, account_, probe).recordedKeys, probe.keys);
}

TEST_F(ImportTest, EachStatementGoesToTheAccountLastChosenForItsNumber) {
    ReadResult twoAccounts = file({bankLine(1, "2026-02-01", -100, "Courant")}, "0001");
    twoAccounts.statements.push_back(
        Statement{"0002", {bankLine(1, "2026-02-01", 2500, "Intérêts")}});
    twoAccounts.statements.push_back(Statement{"0003", {bankLine(1, "2026-02-01", -1, "Frais")}});
    auto request = to(account_);
    // Index 1 is the second statement. The third is given no entry and its number was never seen,
    // so it has no account to go to.
    request.accounts[1] = savings_;
    const auto first = import(twoAccounts, request);
    // The third has no account: not imported.
    EXPECT_EQ(counts(first), (std::vector<std::int64_t>{2, 0, 1}));
    EXPECT_EQ(linesOf(savings_).size(), 1u);
    EXPECT_EQ(linesOf(savings_)[0].importId, first.id);

    // The request names no account for the second statement this time. Savings is found through
    // its number, "0002", as the first import chose it; "0003" was never sent anywhere and stays
    // without one.
    const auto preview = service().preview(user_, twoAccounts, to(account_)).preview;
    ASSERT_EQ(preview.statements.size(), 3u);
    EXPECT_EQ(preview.statements[1].accountId, savings_);
    EXPECT_EQ(preview.statements[2].accountId, std::nullopt);
    // Each statement has a single line, so position 1 is the interest line. It counts as a
    // duplicate because it was compared with savings_, not with account_.
    EXPECT_EQ(preview.lines[1].verdict.status, LineStatus::Duplicate);

    // Undone, the lines of every statement go.
    EXPECT_EQ(service().undo(user_, first.id), 2);
    EXPECT_TRUE(linesOf(savings_).empty());
}

TEST_F(ImportTest, UndoRemovesThatImportsLinesAloneAndBalancesFollow) {
    const auto a =
        import(file({bankLine(1, "2026-02-01", -1000, "A"), bankLine(2, "2026-02-02", -2000, "B")}),
               to(account_));
    const auto b = import(file({bankLine(1, "2026-02-03", -4000, "C")}), to(account_));
    TransactionInput typed;
    typed.title = "Typed";
    typed.categoryName = "Autre";
    typed.amountCents = 8000;
    typed.date = Date{2026, 2, 4};
    typed.bankAccountId = account_;
    ASSERT_EQ(BudgetService(*storage_).createTransaction(user_, typed, 1000, nullptr),
              WriteStatus::Ok);
    // 1000 and 2000 from the first import, 4000 from the second and 8000 typed make 15000 spent.
    // Undoing the first gives back 3000, which leaves 12000.
    EXPECT_EQ(balance(account_), 100000 - 15000);
    EXPECT_EQ(service().undo(user_, a.id), 2);
    EXPECT_EQ(balance(account_), 100000 - 12000);
    EXPECT_EQ(service().undo(user_, a.id), std::nullopt);
    ASSERT_EQ(storage_->listImports(user_, std::nullopt).size(), 1u);
    EXPECT_EQ(storage_->listImports(user_, std::nullopt)[0].id, b.id);
}

TEST_F(ImportTest, DeletingAnAccountTakesItsImportsAndItsRecords) {
    const auto statement = file({bankLine(1, "2026-02-01", -1000, "A", "FIT-1")}, "0001");
    ASSERT_EQ(import(statement, to(savings_)).added, 1);
    ASSERT_TRUE(BudgetService(*storage_).deleteBankAccount(user_, savings_));
    // The imports, the account remembered for the statement number and the recorded keys go with
    // the account. If the remembered account stayed, the next statement "0001" would be directed
    // to one that no longer exists.
    EXPECT_TRUE(storage_->listImports(user_, std::nullopt).empty());
    EXPECT_EQ(storage_->statementAccount(user_, "0001"), std::nullopt);
    // Its lines stay, detached, as for any account deleted.
    const auto lines = storage_->listTransactions(user_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fields.bankAccountId, std::nullopt);
    EXPECT_EQ(lines[0].importId, std::nullopt);
    // Nothing of it is known to another account.
    EXPECT_EQ(import(statement, to(account_)).added, 1);
}

TEST_F(ImportTest, TheDatabaseHoldsEachBankIdOncePerAccount) {
    // Builds the same line for whichever account is given, bank id included, so that the account
    // is the one difference between the rows.
    const auto row = [&](Id account) {
        LineRow r;
        r.userId = user_;
        r.fields.title = "A";
        r.fields.categoryName = "Autre";
        r.fields.amountCents = 100;
        r.fields.date = Date{2026, 2, 1};
        r.fields.bankAccountId = account;
        r.externalId = "FIT-1";
        return r;
    };
    // Writes rows straight to the storage, without the import service and its comparison, so that
    // what is tested is the storage's own rule. The same id in two accounts is accepted.
    storage_->write([&](WriteRows& rows) {
        rows.insertLines({row(account_), row(savings_)});
        return true;
    });
    EXPECT_ANY_THROW(storage_->write([&](WriteRows& rows) {
        rows.insertLines({row(account_)});
        return true;
    }));
    // The two lines of the first write remain, and the refused one left nothing behind.
    EXPECT_EQ(storage_->listTransactions(user_).size(), 2u);
}

// A generated line a bank line without an id (CSV, QIF) was matched to is that bank line now: a
// second bank line of the same amount a few days off is another payment, not the same one again.
TEST_F(ImportTest, AGeneratedLineMatchedOnceIsNotMatchedToASecondBankLine) {
    RecurringInput rent;
    rent.title = "Loyer";
    rent.categoryName = "Logement";
    rent.amountCents = 70000;
    rent.frequency = "monthly";
    rent.dayOfMonth = 5;
    rent.firstRun = rent.nextRun = Date{2026, 2, 5};
    rent.bankAccountId = account_;
    Id itemId = 0;
    ASSERT_EQ(BudgetService(*storage_).createRecurring(user_, rent, 10, &itemId), WriteStatus::Ok);
    const auto booked = BudgetService(*storage_).applyOccurrences(
        *storage_->getRecurring(user_, itemId),
        OccurrencePlan{{Date{2026, 2, 5}}, Date{2026, 3, 5}, std::nullopt}, 1000);
    ASSERT_EQ(booked.written.size(), 1u);
    const Id generated = booked.written[0];

    // One day after the generated line and without a bank id. Once linked, no id shows that the
    // line has been used, so the storage has to remember the link in another way.
    auto first = file({bankLine(1, "2026-02-06", -70000, "PRLV LOYER")});
    first.format = StatementFormat::Csv;
    const auto linking = import(first, to(account_, {{LineChoice{0, 1, true, {}}}}));
    ASSERT_EQ(counts(linking), (std::vector<std::int64_t>{0, 1, 0}));

    auto second = file({bankLine(1, "2026-02-08", -70000, "PRLV LOYER COMPLEMENT")});
    second.format = StatementFormat::Csv;
    const auto preview = service().preview(user_, second, to(account_)).preview;
    ASSERT_EQ(preview.lines.size(), 1u);
    // Two days after the linked line, which has taken the bank's date of 6 February. An unlinked
    // generated line would give "recurring" here, and a tick would then overwrite the first
    // payment instead of adding the second.
    EXPECT_EQ(statusName(preview.lines[0].verdict.status), "probable_duplicate");
    // Ticked, it is booked beside the first: the bank took the money twice.
    const auto ticked = import(second, to(account_, {{LineChoice{0, 1, true, {}}}}));
    EXPECT_EQ(counts(ticked), (std::vector<std::int64_t>{1, 0, 0}));
    EXPECT_EQ(linesOf(account_).size(), 2u);
    // Both payments count: 100000 less twice 70000, so the account ends at -40000.
    EXPECT_EQ(balance(account_), 100000 - 140000);
    EXPECT_EQ(storage_->getTransaction(user_, generated)->fields.title, "PRLV LOYER");
}

// A bank's ids are unique per bank account only: two statements of one file sent to one account
// may share one. The import answers, it does not throw.
TEST_F(ImportTest, TwoStatementsSentToOneAccountWithTheSameBankId) {
    ReadResult two = file({bankLine(1, "2026-02-01", -100, "Courant", "1")}, "0001");
    two.statements.push_back(Statement{"0002", {bankLine(1, "2026-02-02", -2500, "Carte", "1")}});
    auto request = to(account_);
    // Sends the second statement to the same account as the first, so two lines with the bank id
    // "1" meet where the storage accepts that id once.
    request.accounts[1] = account_;
    ImportResult result;
    EXPECT_NO_THROW(result = import(two, request));
    EXPECT_EQ(result.status, ImportStatus::Ok);
    // Both amounts are missing from the balance, so neither line was taken for a copy of the
    // other. Within a single statement, by contrast, a repeated bank id counts as one line.
    EXPECT_EQ(balance(account_), 100000 - 100 - 2500);
}

// An imported line the person moved to another account: the bank id it keeps is the first
// account's bank's, which means nothing in the other account.
TEST_F(ImportTest, AnImportedLineMovedToAnotherAccountKeepsNoBankIdThere) {
    ASSERT_EQ(import(file({bankLine(1, "2026-02-01", -1000, "CB Librairie", "0001"),
                           bankLine(2, "2026-02-02", -3000, "CB Garage", "0002")}),
                     to(account_))
                  .added,
              2);
    ASSERT_EQ(
        import(file({bankLine(1, "2026-02-03", -5000, "Retrait", "0001")}), to(savings_)).added, 1);
    std::map<std::string, Transaction> byTitle;
    // Copies each line, so that a test can change the account in its fields and send them back
    // whole, as an edit by the person would.
    for (auto& t : linesOf(account_)) byTitle[t.fields.title] = t;

    // Into an account whose bank gave the same id to one of its own lines.
    auto moved = byTitle.at("CB Librairie");
    moved.fields.bankAccountId = savings_;
    // Starts as a value other than Ok, so the check below cannot pass if the update throws before
    // it assigns a status.
    WriteStatus status = WriteStatus::NotFound;
    EXPECT_NO_THROW(status =
                        BudgetService(*storage_).updateTransaction(user_, moved.id, moved.fields));
    EXPECT_EQ(status, WriteStatus::Ok);

    // Into one that has none yet: the line of that id its own statement brings later is new.
    auto garage = byTitle.at("CB Garage");
    garage.fields.bankAccountId = savings_;
    ASSERT_EQ(BudgetService(*storage_).updateTransaction(user_, garage.id, garage.fields),
              WriteStatus::Ok);
    // The amount and date differ from those of the moved garage line, -3000 on 2026-02-02, so the
    // bank id "0002" is all they share. Had that line kept its id in savings_, this deposit would
    // be hidden as a duplicate.
    EXPECT_EQ(
        statuses(file({bankLine(1, "2026-02-20", 7000, "Remise cheque", "0002")}), to(savings_)),
        (std::vector<std::string>{"new"}));
}

}  // namespace
}  // namespace mivelo::server::imports
