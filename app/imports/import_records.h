// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

// The records of a statement import as the server describes them (a preview of the file's lines,
// the outcome of an import, the imports already made) and the bodies the client sends. Reading never
// fails: a missing or unreadable value takes its fallback, as every record of app/api does.
namespace mivelo {

// What the server found for one line of the statement.
enum class LineStatus { New, Duplicate, ProbableDuplicate, Recurring, Transfer };

// "new", "duplicate", "probable_duplicate", "recurring", "transfer"; none for any other text.
std::optional<LineStatus> lineStatusFromKey(QStringView key);
QString lineStatusKey(LineStatus status);
// Only new lines are imported unless the person ticks them.
constexpr bool includedByDefault(LineStatus status) { return status == LineStatus::New; }
// The few words of the status column: « Nouvelle », « Déjà présente », …
QString lineStatusLabel(LineStatus status);
// The sentence that tells the person what the status means for this line. `matchedTitle` names the
// planned line a recurring match will be reconciled with (empty when the client does not know it).
QString lineStatusExplanation(LineStatus status, bool isIncome, const QString& matchedTitle);

// How the columns of an unknown CSV file are read. Indexes count from 0. Either `amountColumn`
// (a signed amount) or both `debitColumn` and `creditColumn` are set.
struct ImportMapping {
    QString delimiter = QStringLiteral(";");
    QString decimal = QStringLiteral(",");
    QString dateFormat = QStringLiteral("dd/MM/yyyy");
    int headerRow = 0;
    int dateColumn = 0;
    int labelColumn = 1;
    std::optional<int> amountColumn = 2;
    std::optional<int> debitColumn;
    std::optional<int> creditColumn;

    bool hasTwoAmountColumns() const { return !amountColumn.has_value(); }
    // A French sentence when the columns cannot work together (the same column chosen twice, a
    // missing one), else empty.
    QString problem() const;
    // Keys in the server's order: "delimiter", "decimal", "date_format", "header_row",
    // "date_column", "label_column", then "amount_column" or "debit_column" and "credit_column".
    JsonBody toJson() const;
    // None when the value is no object or lacks the date, label or amount columns.
    static std::optional<ImportMapping> fromJson(const Json& value);

    bool operator==(const ImportMapping&) const = default;
};

// One column of an unknown CSV file, with a few of its values.
struct ImportColumn {
    QString name;
    QStringList samples;
    bool operator==(const ImportColumn&) const = default;
};

// One account's statement inside the file (most files hold one).
struct ImportStatement {
    int statement = 0;
    QString accountNumber;
    std::optional<QString> bankAccountId;  // none until the person chooses one
    int lines = 0;
    bool operator==(const ImportStatement&) const = default;
};

// One line of the statement, as it would be imported.
struct PreviewLine {
    int statement = 0;
    int row = 0;
    QDate date;
    Money amount;  // its size; isIncome gives the direction
    bool isIncome = false;
    QString title;
    std::optional<QString> externalId;
    QString category;
    LineStatus status = LineStatus::New;
    std::optional<QString> matchesTransactionId;
    bool operator==(const PreviewLine&) const = default;
};

struct StatusTotals {
    int newLines = 0;
    int duplicates = 0;
    int probableDuplicates = 0;
    int recurring = 0;
    int transfers = 0;
    Money incomeNew;
    Money expenseNew;
    bool operator==(const StatusTotals&) const = default;
};

// The answer to a preview.
struct ImportPreview {
    QString format;  // "csv", "ofx", "qif", "camt"
    std::optional<QString> layout;
    std::optional<QString> layoutName;
    QString encoding;
    bool needsMapping = false;
    std::optional<ImportMapping> mapping;
    std::vector<ImportColumn> columns;
    std::vector<ImportStatement> statements;
    std::vector<PreviewLine> lines;
    StatusTotals totals;
    QStringList warnings;

    static ImportPreview fromJson(const Json& value);
};

// "CSV", "OFX", "QIF", "CAMT.053"; any other format in upper case.
QString formatDisplayName(const QString& format);
// What the sheet says the file is: « BNP Paribas · CSV · Windows-1252 », the parts it knows.
QString detectedFileText(const ImportPreview& preview);

// Where the statements after the first go.
struct StatementAccount {
    int statement = 0;
    QString bankAccountId;
    bool operator==(const StatementAccount&) const = default;
};

// A statement file and where it goes: the body of both the preview and the import.
struct ImportRequest {
    QString bankAccountId;  // the account of the first statement
    QString fileName;
    QByteArray content;
    std::optional<ImportMapping> mapping;
    std::vector<StatementAccount> accounts;
};

// The person's choice for one line that departs from the default: included or not, and the
// category chosen in place of the proposed one.
struct LineChoice {
    int statement = 0;
    int row = 0;
    bool include = false;
    std::optional<QString> category;
    bool operator==(const LineChoice&) const = default;
};

// "bank_account_id", "file_name", "content_base64", "mapping" (null without one), then "accounts"
// when some statement goes elsewhere.
JsonBody previewBody(const ImportRequest& request);
// The same, then "lines" when the person changed anything.
JsonBody importBody(const ImportRequest& request, const std::vector<LineChoice>& choices);

// An identifier as the server reads it best: a JSON integer for a decimal number, else the text.
JsonBody identifierJson(const QString& id);

// What an import did.
struct ImportOutcome {
    QString id;
    int added = 0;
    int linked = 0;  // bank lines matched to a planned line
    int skipped = 0;
    static ImportOutcome fromJson(const Json& value);
    bool operator==(const ImportOutcome&) const = default;
};

// « 320 opérations importées, 19 déjà présentes »: the lines added or reconciled, then those left.
QString importOutcomeText(const ImportOutcome& outcome);

// One import already made.
struct ImportEntry {
    QString id;
    std::optional<QString> bankAccountId;
    QString fileName;
    QString format;
    std::optional<QString> layout;
    QDateTime createdAt;
    int added = 0;
    int linked = 0;
    int skipped = 0;
    static ImportEntry fromJson(const Json& value);
    bool operator==(const ImportEntry&) const = default;
};

// How a category rule compares its text with a label.
enum class RuleMatch { Contains, StartsWith, Equals, Regex };
std::optional<RuleMatch> ruleMatchFromKey(QStringView key);
QString ruleMatchKey(RuleMatch match);
// « contient », « commence par », « est exactement », « correspond à l’expression »
QString ruleMatchLabel(RuleMatch match);

// A rule that files a label under a category; the first rule that matches wins.
struct CategoryRule {
    std::optional<QString> id;
    RuleMatch match = RuleMatch::Contains;
    QString text;
    std::optional<Money> amountMin;  // bounds of the amount's size
    std::optional<Money> amountMax;
    QString category;
    int position = 0;

    static CategoryRule fromJson(const Json& value);
    bool operator==(const CategoryRule&) const = default;
};

// "match", "text", "amount_min", "amount_max", "category", "position" (never the id).
JsonBody ruleBody(const CategoryRule& rule);
// The rule in words: « Libellé contient « CARTE » entre 5,00 € et 50,00 € → Alimentation ».
QString ruleSentence(const CategoryRule& rule);

// "1 opération", "12 opérations" (and the same for any noun that takes an s).
QString countedNoun(int count, const QString& singular, const QString& plural);

}  // namespace mivelo
