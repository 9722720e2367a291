// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A bank statement as read from the file a person gives: what the import service works on. The
// readers (CSV, QIF, OFX) only read; they know nothing of accounts, duplicates or categories.

#include "server/common/date.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo::server::imports {

enum class StatementFormat { Csv, Ofx, Qif, Camt };

// "csv", "ofx", "qif", "camt": the names the API writes.
std::string_view formatName(StatementFormat format);

// How to read a CSV file whose layout is not known. Columns and the header row count from 0; the
// header row is the line of the file (after the encoding is decoded, counted in records, blank
// lines included) that holds the column names, and the lines come after it; -1 when the file has no
// header row (every record is a line). Either `amountColumn` (signed amount) or `debitColumn` and/or
// `creditColumn` (a debit written positive or negative is money out). `delimiter` is one of
// ; , tab |, `decimal` one of , . (the other one, spaces and apostrophes may separate thousands).
struct ColumnMapping {
    char delimiter = ';';
    char decimal = ',';
    std::string dateFormat = "dd/MM/yyyy";  // dd, MM, yyyy or yy, any one-character separators
    int headerRow = 0;
    int dateColumn = -1;
    int labelColumn = -1;
    std::optional<int> amountColumn;
    std::optional<int> debitColumn;
    std::optional<int> creditColumn;
    bool operator==(const ColumnMapping&) const = default;
};

struct StatementLine {
    // 1-based, unique within its statement: the record's number in a CSV file (a spreadsheet's row,
    // counted from the file's first line), the line where the entry starts in a QIF file, the
    // line's order in its statement in an OFX file.
    int row = 0;
    Date date;
    std::int64_t cents = 0;  // signed: below zero is money out; never 0
    // UTF-8 on one line: line breaks became spaces, control characters dropped, runs of spaces
    // collapsed, trimmed; at most kMaxTitleLength characters, never empty.
    std::string title;
    std::optional<std::string> externalId;    // the bank's own id of the line (OFX FITID)
    std::optional<std::string> bankCategory;  // the layout's category column, when it has one
};

// A transaction's title holds at most this many characters (code points).
inline constexpr std::size_t kMaxTitleLength = 200;

struct Statement {
    std::string accountNumber;  // the bank's number of the account when the file gives it, else ""
    std::vector<StatementLine> lines;
};

// One column of a CSV file that needs a mapping: its name in the header row (or "Colonne N") and a
// few of its values, for the person to recognise it.
struct ColumnSample {
    std::string name;
    std::vector<std::string> samples;
};

struct ReadResult {
    StatementFormat format = StatementFormat::Csv;
    std::optional<std::string> layout;  // the preset recognised by its header, e.g. "bnp_paribas"
    // "UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252", "ISO-8859-15", "ISO-8859-1"
    std::string encoding;
    bool needsMapping = false;          // an unknown CSV read without a mapping: no statements
    std::vector<ColumnSample> columns;  // CSV: the file's columns with sample values
    std::optional<ColumnMapping> proposedMapping;  // CSV without preset: the reader's best guess
    std::vector<Statement> statements;             // one per account the file holds
    std::vector<std::string> warnings;             // French, for the person (lines left out...)
};

struct ReadLimits {
    std::size_t maxBytes = 10 * 1024 * 1024;  // of the file as given
    std::size_t maxLines = 200'000;           // CSV records, QIF entries, OFX transactions
};

// A file that is not a statement, or one beyond the limits: `what()` is a French message for the
// person, and nothing of the file is used.
class StatementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a statement of any supported format: the format from the content (the file name only as a
// hint), the encoding (a BOM decides; else valid UTF-8 is UTF-8; else the layout's or Windows-1252),
// then the layout. A CSV of unknown layout needs `mapping`; without it the result says so and lists
// its columns. A CSV of a known layout is read as that layout whatever `mapping` says. Lines
// without a readable date or amount (or of a zero amount) are left out, each reason counted in a
// warning. Thread-safe. Throws StatementError.
ReadResult readStatement(std::string_view bytes, std::string_view fileName,
                         const std::optional<ColumnMapping>& mapping, const ReadLimits& limits);

// The French display name of a layout id ("bnp_paribas" → "BNP Paribas"); empty for an unknown id.
std::string_view layoutName(std::string_view layout);

// The label as duplicates are compared: upper case, accents taken off, spaces and punctuation
// dropped ("Prlv SEPA Crédit  Agricole" and "PRLV SEPA CREDIT AGRICOLE" fold the same).
std::string foldLabel(std::string_view utf8);

}  // namespace mivelo::server::imports
