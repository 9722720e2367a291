// SPDX-License-Identifier: GPL-3.0-or-later
// CSV statements: the French banks' layouts, each recognised by its header line, and any other CSV
// read through a column mapping (without one, the file's columns and a proposed mapping).
#include "server/imports/csv_records.h"
#include "server/imports/readers.h"
#include "server/imports/statement_values.h"

#include <algorithm>
#include <array>
#include <map>

namespace mivelo::server::imports {

namespace {

constexpr std::size_t kSniffRecords = 60;  // the header of a known layout comes within these
constexpr std::size_t kSamples = 5;
// Counted in characters, not bytes; sampleText() adds the ellipsis on top.
constexpr std::size_t kSampleLength = 60;
// The order matters: findPreset() stops at the first delimiter that shows a known header, and
// proposeMapping() keeps the earlier one when two score the same.
constexpr std::array<char, 4> kDelimiters = {';', ',', '\t', '|'};

// A bank's layout. Column names are folded (foldLabel) as the header line is before comparing.
struct Preset {
    // Written to `result.layout`, and what layoutName() looks up.
    std::string_view id;
    std::string_view name;
    // Used to decode the file again when the source does not settle its own encoding; see
    // readCsvStatement().
    TextEncoding encoding;
    // The whole header, in order: one column more, fewer or moved and the layout is not
    // recognised.
    std::vector<std::string_view> header;
    DateOrder order = DateOrder::DayMonthYear;
    std::vector<std::string_view> dates;  // the first that holds a date is the line's
    std::string_view shortLabel;          // a short label, put together with `label`
    std::string_view label;
    std::string_view amount;  // a signed amount, or
    std::string_view debit;   // a debit (positive or negative) and
    std::string_view credit;  // a credit, in two columns
    std::string_view category;
    std::string_view account;  // a column with the account number: one statement per number
};

const std::vector<Preset>& presets() {
    // Built once and never changed, since FoundPreset keeps a pointer to one of its elements.
    static const std::vector<Preset> all = {
        {.id = "bnp_paribas",
         .name = "BNP Paribas",
         .encoding = TextEncoding::Windows1252,
         .header = {"DATEOPERATION", "LIBELLECOURT", "TYPEOPERATION", "LIBELLEOPERATION",
                    "MONTANTOPERATIONENEURO"},
         .dates = {"DATEOPERATION"},
         .shortLabel = "LIBELLECOURT",
         .label = "LIBELLEOPERATION",
         .amount = "MONTANTOPERATIONENEURO"},
        {.id = "societe_generale",
         .name = "Société Générale",
         .encoding = TextEncoding::Windows1252,
         .header = {"DATEDELOPERATION", "LIBELLE", "DETAILDELECRITURE", "MONTANTDELOPERATION",
                    "DEVISE"},
         .dates = {"DATEDELOPERATION"},
         .shortLabel = "LIBELLE",
         .label = "DETAILDELECRITURE",
         .amount = "MONTANTDELOPERATION"},
        {.id = "credit_agricole",
         .name = "Crédit Agricole",
         .encoding = TextEncoding::Windows1252,
         .header = {"DATE", "LIBELLE", "DEBITEUROS", "CREDITEUROS"},
         .dates = {"DATE"},
         .label = "LIBELLE",
         .debit = "DEBITEUROS",
         .credit = "CREDITEUROS"},
        {.id = "caisse_epargne",
         .name = "Caisse d’Épargne / Banque Populaire",
         .encoding = TextEncoding::Utf8,
         .header = {"DATEDECOMPTABILISATION", "LIBELLESIMPLIFIE", "LIBELLEOPERATION", "REFERENCE",
                    "INFORMATIONSCOMPLEMENTAIRES", "TYPEOPERATION", "CATEGORIE", "SOUSCATEGORIE",
                    "DEBIT", "CREDIT", "DATEOPERATION", "DATEDEVALEUR", "POINTAGEOPERATION"},
         .dates = {"DATEOPERATION", "DATEDECOMPTABILISATION"},
         .shortLabel = "LIBELLESIMPLIFIE",
         .label = "LIBELLEOPERATION",
         .debit = "DEBIT",
         .credit = "CREDIT",
         .category = "CATEGORIE"},
        {.id = "credit_mutuel",
         .name = "Crédit Mutuel / CIC",
         .encoding = TextEncoding::Latin9,
         .header = {"DATE", "DATEDEVALEUR", "DEBIT", "CREDIT", "LIBELLE", "SOLDE"},
         .dates = {"DATE"},
         .label = "LIBELLE",
         .debit = "DEBIT",
         .credit = "CREDIT"},
        {.id = "banque_postale",
         .name = "La Banque Postale",
         .encoding = TextEncoding::Windows1252,
         .header = {"DATE", "LIBELLE", "MONTANTEUROS", "MONTANTFRANCS"},
         .dates = {"DATE"},
         .label = "LIBELLE",
         .amount = "MONTANTEUROS"},
        {.id = "boursobank",
         .name = "BoursoBank",
         .encoding = TextEncoding::Utf8,
         .header = {"DATEOP", "DATEVAL", "LABEL", "CATEGORY", "CATEGORYPARENT", "SUPPLIERFOUND",
                    "AMOUNT", "COMMENT", "ACCOUNTNUM", "ACCOUNTLABEL", "ACCOUNTBALANCE"},
         .order = DateOrder::YearMonthDay,
         .dates = {"DATEOP"},
         .label = "LABEL",
         .amount = "AMOUNT",
         .category = "CATEGORY",
         .account = "ACCOUNTNUM"},
        {.id = "fortuneo",
         .name = "Fortuneo",
         .encoding = TextEncoding::Latin1,
         .header = {"DATEOPERATION", "DATEVALEUR", "LIBELLE", "DEBIT", "CREDIT"},
         .dates = {"DATEOPERATION"},
         .label = "LIBELLE",
         .debit = "DEBIT",
         .credit = "CREDIT"},
    };
    return all;
}

// Trailing cells that fold to nothing are dropped, so a header line ending with a delimiter,
// "Date;Libellé;", still equals a two-name header. Empty cells in the middle stay, as they hold
// the positions of the columns after them.
std::vector<std::string> foldedCells(const CsvRecord& record) {
    std::vector<std::string> folded;
    folded.reserve(record.cells.size());
    for (const auto& cell : record.cells) folded.push_back(foldLabel(cell));
    while (!folded.empty() && folded.back().empty()) folded.pop_back();
    return folded;
}

bool matches(const Preset& preset, const std::vector<std::string>& folded) {
    // With both ends given, std::equal also compares the lengths, so a header that merely begins
    // like a preset is no match.
    return std::equal(folded.begin(), folded.end(), preset.header.begin(), preset.header.end());
}

struct FoundPreset {
    const Preset* preset = nullptr;
    char delimiter = ';';
    std::size_t headerIndex = 0;  // in the records
};

// Looks for a header in the first records under each delimiter in turn. The header may come after
// title lines, so every record sniffed is tried, and the index returned counts blank records too.
std::optional<FoundPreset> findPreset(std::string_view text) {
    for (char delimiter : kDelimiters) {
        const auto split = splitCsv(text, delimiter, kSniffRecords);
        for (std::size_t i = 0; i < split.records.size(); ++i) {
            const auto& record = split.records[i];
            // The shortest preset header has four names, so such a record cannot match and need
            // not be folded.
            if (record.cells.size() < 3) continue;
            const auto folded = foldedCells(record);
            for (const auto& preset : presets())
                if (matches(preset, folded)) return FoundPreset{&preset, delimiter, i};
        }
    }
    return std::nullopt;
}

// Which columns of the records hold what; -1 for none.
struct Roles {
    // In order of preference: readLines() takes the first that holds a date.
    std::vector<int> dates;
    int shortLabel = -1;
    int label = -1;
    int amount = -1;
    int debit = -1;
    int credit = -1;
    int category = -1;
    int account = -1;
    DateOrder order = DateOrder::DayMonthYear;
    char decimal = ',';
    bool lenient = false;  // a known layout: also an ISO date, also a decimal point
};

// A column of -1 and a record too short both read as an empty cell, so callers need no bounds
// check. The view points into `record` and must not outlive it.
std::string_view cellAt(const CsvRecord& record, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= record.cells.size()) return {};
    return record.cells[static_cast<std::size_t>(column)];
}

std::optional<std::int64_t> amountIn(std::string_view text, const Roles& roles) {
    auto cents = parseCents(text, roles.decimal);
    // A known layout gets a second reading with a decimal point, as for "-12.50", but only when
    // the text has no comma, which is the layout's own decimal mark.
    if (!cents && roles.lenient && text.find(',') == std::string_view::npos)
        cents = parseCents(text, '.');
    return cents;
}

std::optional<Date> dateIn(std::string_view text, const Roles& roles) {
    auto date = parseDateInOrder(text, roles.order);
    // Only a first run of exactly four digits is retried year first: "2026-02-01" is, "01/02/2026"
    // is not, its first run being two digits long.
    if (!date && roles.lenient) {
        // A known layout that writes its dates year first after all.
        const auto begin = text.find_first_of("0123456789");
        if (begin != std::string_view::npos) {
            const auto end = text.find_first_not_of("0123456789", begin);
            if ((end == std::string_view::npos ? text.size() : end) - begin == 4)
                date = parseDateInOrder(text, DateOrder::YearMonthDay);
        }
    }
    return date;
}

// The line's amount, or none with the reason it was left out.
enum class AmountOutcome { Read, Missing, Zero };

// `cents` is meaningful only when the outcome is Read. Missing covers an empty amount and one that
// cannot be read; Zero is kept apart so that it gets its own warning.
AmountOutcome lineAmount(const CsvRecord& record, const Roles& roles, std::int64_t& cents) {
    // A signed amount column takes precedence; the debit and credit columns are looked at only
    // when there is none.
    if (roles.amount >= 0) {
        const auto text = cellAt(record, roles.amount);
        const auto value = amountIn(text, roles);
        if (!value) return AmountOutcome::Missing;
        cents = *value;
    } else {
        const auto debitText = cellAt(record, roles.debit);
        const auto creditText = cellAt(record, roles.credit);
        const bool noDebit = isBlank(debitText);
        const bool noCredit = isBlank(creditText);
        // One blank side is normal and counts as 0; only two blank sides leave the line without an
        // amount.
        if (noDebit && noCredit) return AmountOutcome::Missing;
        std::int64_t debit = 0;
        std::int64_t credit = 0;
        if (!noDebit) {
            const auto value = amountIn(debitText, roles);
            if (!value) return AmountOutcome::Missing;
            debit = *value < 0 ? -*value : *value;  // written positive or negative: money out
        }
        if (!noCredit) {
            const auto value = amountIn(creditText, roles);
            if (!value) return AmountOutcome::Missing;
            credit = *value;
        }
        // A debit of "12,50" or "-12,50" with no credit gives -1250 either way, and a credit of
        // "30,00" alone gives 3000. When both are filled, the line is their difference.
        cents = credit - debit;
    }
    return cents == 0 ? AmountOutcome::Zero : AmountOutcome::Read;
}

// Reads the records from `first` on into one statement per account. A statement is created only
// when a line is ready for it, so callers can take an empty `result.statements` to mean that
// nothing was read.
void readLines(const std::vector<CsvRecord>& records, std::size_t first, const Roles& roles,
               const std::string& accountNumber, ReadResult& result) {
    SkippedLines skipped;
    std::map<std::string, std::size_t> byAccount;
    for (std::size_t i = first; i < records.size(); ++i) {
        const auto& record = records[i];
        // Blank records are passed over without a warning; the ones below are reported by row.
        if (record.blank()) continue;
        std::optional<Date> date;
        for (int column : roles.dates) {
            date = dateIn(cellAt(record, column), roles);
            if (date) break;
        }
        if (!date) {
            skipped.noDate(record.row);
            continue;
        }
        StatementLine line;
        line.row = record.row;
        line.date = *date;
        switch (lineAmount(record, roles, line.cents)) {
            case AmountOutcome::Missing:
                skipped.noAmount(record.row);
                // Inside the switch, `continue` goes on to the next record, while the `break` of
                // Read only leaves the switch and lets the line be completed.
                continue;
            case AmountOutcome::Zero:
                skipped.zeroAmount(record.row);
                continue;
            case AmountOutcome::Read:
                break;
        }
        // A layout with a short label has the two put together; otherwise the label alone is
        // cleaned. A label column of -1 reads as empty and ends as `kUntitled`.
        line.title = roles.shortLabel >= 0 ? combineLabels(cellAt(record, roles.shortLabel),
                                                           cellAt(record, roles.label))
                                           : cleanTitle(cellAt(record, roles.label));
        if (line.title.empty()) line.title = kUntitled;
        if (roles.category >= 0) {
            auto category = cleanTitle(cellAt(record, roles.category));
            if (!category.empty()) line.bankCategory = std::move(category);
        }
        // The number found above the header serves every line unless the layout has an account
        // column, whose cell then replaces it, even when empty.
        std::string account = accountNumber;
        if (roles.account >= 0) account = cleanTitle(cellAt(record, roles.account));
        // The index is the size before the push: the first account met gets 0, the second 1.
        // Statements therefore follow the order of first appearance, and lines of mixed accounts
        // still find their own.
        auto [it, added] = byAccount.try_emplace(account, result.statements.size());
        if (added) result.statements.push_back(Statement{account, {}});
        result.statements[it->second].lines.push_back(std::move(line));
    }
    skipped.appendWarnings(result.warnings);
}

int columnNamed(const std::vector<std::string>& folded, std::string_view name) {
    // Without this test, a role the preset leaves empty would match a header cell that folds to
    // nothing.
    if (name.empty()) return -1;
    const auto it = std::find(folded.begin(), folded.end(), name);
    return it == folded.end() ? -1 : static_cast<int>(it - folded.begin());
}

// Plain ASCII comparison: the bytes of accented UTF-8 characters may be negative as char, which
// std::isdigit does not accept.
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// The account number written in the lines above a layout's header: a cell after a label naming
// the account ("Numéro Compte;0123456A020"), else the first run of letters and digits holding at
// least eight digits ("Compte de chèques n° 12345678901", an IBAN, ="00050123456").
std::string accountNumberAbove(const std::vector<CsvRecord>& records, std::size_t header) {
    // This pass covers every line above the header before the next one starts, so a labelled
    // number low down wins over an unlabelled one higher up.
    for (std::size_t i = 0; i < header; ++i) {
        const auto& cells = records[i].cells;
        for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
            const auto label = foldLabel(cells[c]);
            if (label.find("COMPTE") == std::string::npos &&
                label.find("NUMERO") == std::string::npos)
                continue;
            std::string value;
            // Spaces are dropped before counting, so a number written in groups is judged, and
            // returned, as one.
            for (char ch : cells[c + 1])
                if (ch != ' ') value.push_back(ch);
            const auto digits = std::count_if(value.begin(), value.end(), isDigitChar);
            // "0123456A020" has ten digits among eleven characters and passes. A date such as
            // "01/02/2026" has eight digits but fails on its slashes.
            if (digits >= 5 && value.size() <= 34 &&
                std::all_of(value.begin(), value.end(), [](char ch) {
                    return isDigitChar(ch) || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
                }))
                return value;
        }
    }
    // With no label to vouch for the number, eight digits are needed here instead of five.
    for (std::size_t i = 0; i < header; ++i) {
        for (const auto& cell : records[i].cells) {
            // Spaces inside an IBAN or a number written in groups are part of it.
            std::string run;
            // Ends the current run, returning it if it can be an account number. The run is
            // cleared in both cases, so the next one starts empty.
            auto flush = [&]() -> std::optional<std::string> {
                const auto digits = std::count_if(run.begin(), run.end(), isDigitChar);
                std::optional<std::string> found;
                if (digits >= 8 && run.size() <= 34) found = run;
                run.clear();
                return found;
            };
            // One turn beyond the end, with a NUL, closes a run that reaches the end of the cell.
            for (std::size_t k = 0; k <= cell.size(); ++k) {
                const char ch = k < cell.size() ? cell[k] : '\0';
                const bool alnum =
                    isDigitChar(ch) || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
                if (alnum) {
                    // Letters and digits build the run together. A space is skipped only between
                    // two digits, so in "Compte 12345678901" the word is flushed, with no digit,
                    // before the number begins.
                    run.push_back(ch);
                } else if (ch == ' ' && !run.empty() && k + 1 < cell.size() &&
                           isDigitChar(cell[k + 1]) && isDigitChar(run.back())) {
                    continue;  // "3000 4000 0312": one number
                } else if (auto found = flush()) {
                    return *found;
                }
            }
        }
    }
    // An empty number is a valid answer: the lines then go to a statement without an account
    // number.
    return {};
}

std::string sampleText(std::string_view cell) {
    std::string text = cleanTitle(cell);
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // True at the first byte of the 61st character, so the cut keeps 60 whole characters and
        // never splits one.
        if (++length > kSampleLength) {
            text.resize(i);
            text += "…";
            break;
        }
    }
    return text;
}

// The columns as the person sees them to choose: their names in the header row, a few values.
std::vector<ColumnSample> columnSamples(const std::vector<CsvRecord>& records, int headerRow,
                                        std::size_t width) {
    std::vector<ColumnSample> columns(width);
    for (std::size_t c = 0; c < width; ++c) {
        if (headerRow >= 0)
            columns[c].name = cleanTitle(
                cellAt(records[static_cast<std::size_t>(headerRow)], static_cast<int>(c)));
        // Covers both a file without a header row and a header cell left blank; numbered from 1,
        // as checkColumn() does in its message.
        if (columns[c].name.empty()) columns[c].name = "Colonne " + std::to_string(c + 1);
    }
    // A `headerRow` of -1 starts at record 0; otherwise the lines above the header and the header
    // itself give no samples.
    for (std::size_t i = static_cast<std::size_t>(headerRow + 1); i < records.size(); ++i) {
        // Stays true only when each column already has its samples, which ends the scan early. A
        // column that is nearly always blank keeps it going to the last record.
        bool full = true;
        for (std::size_t c = 0; c < width; ++c) {
            auto& samples = columns[c].samples;
            if (samples.size() >= kSamples) continue;
            full = false;
            const auto cell = cellAt(records[i], static_cast<int>(c));
            if (!isBlank(cell)) samples.push_back(sampleText(cell));
        }
        if (full) break;
    }
    return columns;
}

std::size_t widthOf(const std::vector<CsvRecord>& records) {
    std::size_t width = 0;
    for (const auto& record : records) width = std::max(width, record.cells.size());
    return width;
}

// `result` arrives with the format and encoding set, and is returned with the layout, columns,
// warnings and statements added.
ReadResult readWithPreset(const std::string& text, const FoundPreset& found,
                          const ReadLimits& limits, ReadResult result) {
    const Preset& preset = *found.preset;
    // The sniff stopped at `kSniffRecords`, so the whole text is split again. The same delimiter
    // gives the same first records, which keeps `found.headerIndex` valid.
    auto split = splitCsv(text, found.delimiter, limits.maxLines);
    // A file over the limit is refused whole rather than read in part.
    if (split.truncated) throwTooManyLines(limits);
    const auto& records = split.records;
    const auto header = foldedCells(records[found.headerIndex]);
    Roles roles;
    for (auto name : preset.dates) roles.dates.push_back(columnNamed(header, name));
    roles.shortLabel = columnNamed(header, preset.shortLabel);
    roles.label = columnNamed(header, preset.label);
    // Stays -1 for a layout with two columns, which is what sends lineAmount() to the debit and
    // credit.
    roles.amount = columnNamed(header, preset.amount);
    roles.debit = columnNamed(header, preset.debit);
    roles.credit = columnNamed(header, preset.credit);
    roles.category = columnNamed(header, preset.category);
    roles.account = columnNamed(header, preset.account);
    roles.order = preset.order;
    roles.decimal = ',';
    // Allows the second readings of amountIn() and dateIn(), which a mapping chosen by a person
    // does not get.
    roles.lenient = true;
    result.layout = std::string(preset.id);
    result.columns = columnSamples(records, static_cast<int>(found.headerIndex), header.size());
    // With an account column each line carries its own number, so the lines above the header are
    // not searched.
    const std::string account =
        roles.account >= 0 ? std::string() : accountNumberAbove(records, found.headerIndex);
    if (split.unterminatedQuote)
        result.warnings.push_back(
            "Un guillemet n’est pas refermé : la fin du fichier a été lue comme un seul libellé.");
    readLines(records, found.headerIndex + 1, roles, account, result);
    // Reached when every record after the header was blank or skipped.
    if (result.statements.empty()) throw StatementError(kNoLines);
    return result;
}

// -1 stands for a column not chosen and passes. The message counts from 1: in a file of four
// columns, index 4 is refused as column 5.
void checkColumn(int column, std::size_t width) {
    if (column >= 0 && static_cast<std::size_t>(column) >= width)
        throw StatementError(
            "Le choix des colonnes ne convient pas à ce fichier : il n’a pas de colonne " +
            std::to_string(column + 1) + ".");
}

ReadResult readWithMapping(const std::string& text, const ColumnMapping& mapping,
                           const ReadLimits& limits, ReadResult result) {
    // The same four characters as `kDelimiters`, so a proposed mapping passes this check.
    const std::string_view delimiters = ";,\t|";
    if (delimiters.find(mapping.delimiter) == std::string_view::npos || mapping.delimiter == '\0')
        throw StatementError(
            "Le choix des colonnes ne convient pas à ce fichier : le séparateur "
            "doit être un point-virgule, une virgule, une tabulation ou une barre.");
    if (mapping.decimal != ',' && mapping.decimal != '.')
        throw StatementError(
            "Le choix des colonnes ne convient pas à ce fichier : les décimales "
            "sont séparées par une virgule ou un point.");
    const auto order = parseDateFormat(mapping.dateFormat);
    if (!order)
        throw StatementError("Le format de date « " + cleanTitle(mapping.dateFormat) +
                             " » n’est pas reconnu (par exemple jj/mm/aaaa : dd/MM/yyyy).");
    // One of the two is enough: the side not chosen reads as blank and counts as 0.
    const bool twoColumns = mapping.debitColumn || mapping.creditColumn;
    // Amounts must come one way only, from a signed column or from debit and credit. For the
    // header row and the label, -1 is accepted and means none; the date column has to be given.
    if (mapping.dateColumn < 0 || (!mapping.amountColumn && !twoColumns) ||
        (mapping.amountColumn && twoColumns) || mapping.headerRow < -1 ||
        (mapping.amountColumn && *mapping.amountColumn < 0) ||
        (mapping.debitColumn && *mapping.debitColumn < 0) ||
        (mapping.creditColumn && *mapping.creditColumn < 0) || mapping.labelColumn < -1)
        throw StatementError(
            "Le choix des colonnes ne convient pas à ce fichier : il faut la "
            "colonne des dates et celle des montants (ou celles des débits et des "
            "crédits).");
    auto split = splitCsv(text, mapping.delimiter, limits.maxLines);
    if (split.truncated) throwTooManyLines(limits);
    const auto& records = split.records;
    // This check and those on the columns need the split records, so they follow the checks made
    // on the mapping alone.
    if (mapping.headerRow >= 0 && static_cast<std::size_t>(mapping.headerRow) >= records.size())
        throw StatementError(
            "Le choix des colonnes ne convient pas à ce fichier : il n’a pas de "
            "ligne " +
            std::to_string(mapping.headerRow + 1) + ".");
    // The widest record sets the limit, so a column missing from short title lines can still be
    // chosen.
    const std::size_t width = widthOf(records);
    for (int column : {mapping.dateColumn, mapping.labelColumn, mapping.amountColumn.value_or(-1),
                       mapping.debitColumn.value_or(-1), mapping.creditColumn.value_or(-1)})
        checkColumn(column, width);
    // `lenient` stays false: dates and decimals are read only as the mapping says. The short
    // label, category and account stay -1, a mapping having no such columns.
    Roles roles;
    roles.dates = {mapping.dateColumn};
    roles.label = mapping.labelColumn;
    roles.amount = mapping.amountColumn.value_or(-1);
    roles.debit = mapping.debitColumn.value_or(-1);
    roles.credit = mapping.creditColumn.value_or(-1);
    roles.order = *order;
    roles.decimal = mapping.decimal;
    result.columns = columnSamples(records, mapping.headerRow, width);
    if (split.unterminatedQuote)
        result.warnings.push_back(
            "Un guillemet n’est pas refermé : la fin du fichier a été lue comme un seul libellé.");
    // With no header row, -1 + 1 starts the reading at the first record. No account number is
    // looked for.
    readLines(records, static_cast<std::size_t>(mapping.headerRow + 1), roles, {}, result);
    if (result.statements.empty())
        throw StatementError(
            "Aucune ligne n’a pu être lue avec ce choix de colonnes : vérifiez la "
            "colonne des dates, celle des montants et le format de date.");
    return result;
}

// --- The guess for a file of unknown layout.

struct DateShape {
    DateOrder order = DateOrder::DayMonthYear;
    char separator = '/';
    bool twoDigitYear = false;
};

// The groups of digits of a date-like text: "01/02/2026" → {1, 2, 2026}, lengths {2, 2, 4}.
bool dateGroups(std::string_view text, int (&values)[3], int (&lengths)[3], char& separator) {
    int groups = 0;
    bool inDigits = false;
    separator = 0;
    for (char c : text) {
        if (isDigitChar(c)) {
            if (!inDigits) {
                if (groups == 3) return false;
                values[groups] = 0;
                lengths[groups] = 0;
                ++groups;
                inDigits = true;
            }
            // Refuses "20260201" at its fifth digit, which also keeps each value below 10000.
            if (++lengths[groups - 1] > 4) return false;
            values[groups - 1] = values[groups - 1] * 10 + (c - '0');
        } else if (c == ' ' || c == ':' || c == 'T') {
            // In "2026-02-01T10:30" the T comes after three groups, so the rest is ignored; in
            // "12:30" the colon comes after one and the text is refused.
            if (groups == 3) break;  // a time after the date
            return false;
        } else {
            if (!inDigits) return false;
            // Only the first separator is kept; a different second one is not refused.
            if (separator == 0) separator = c;
            inDigits = false;
        }
    }
    return groups == 3;
}

// Tells only that some order fits. "01/02/2026" fits several, so the order is settled later by
// dateShapeOf(), from the whole column.
bool looksLikeDate(std::string_view text) {
    return parseDateInOrder(text, DateOrder::DayMonthYear) ||
           parseDateInOrder(text, DateOrder::YearMonthDay) ||
           parseDateInOrder(text, DateOrder::MonthDayYear);
}

bool looksLikeAmount(std::string_view text) {
    // A point or comma is required, so whole numbers such as references or account numbers do not
    // make a column look like amounts.
    if (text.find_first_of(".,") == std::string_view::npos) return false;
    return parseCents(text, 0).has_value();
}

// Infers the order from the values that rule out the others: "13/02/2026" can only be day first,
// "02/13/2026" only month first. Texts that dateGroups() refuses, such as a footer, have no say.
DateShape dateShapeOf(const std::vector<std::string_view>& values) {
    DateShape shape;
    bool dayFirst = false;
    bool monthFirst = false;
    bool yearFirst = false;
    bool shortYear = false;
    for (auto text : values) {
        int v[3];
        int len[3];
        char separator = 0;
        if (!dateGroups(text, v, len, separator)) continue;
        // The first separator other than the default slash is taken, and later ones no longer
        // change it.
        if (shape.separator == '/' && separator != 0) shape.separator = separator;
        // A single date that starts with four digits makes the whole column year first, whatever
        // the others suggest.
        if (len[0] == 4) {
            yearFirst = true;
            continue;
        }
        if (len[2] == 2) shortYear = true;
        if (v[0] > 12) dayFirst = true;
        if (v[1] > 12) monthFirst = true;
    }
    // Values above 12 in both places contradict each other and fall back to day first, like values
    // that are all 12 or below.
    if (yearFirst)
        shape.order = DateOrder::YearMonthDay;
    else if (monthFirst && !dayFirst)
        shape.order = DateOrder::MonthDayYear;
    else
        shape.order = DateOrder::DayMonthYear;  // what French banks write, when nothing tells
    shape.twoDigitYear = shortYear && !yearFirst;
    return shape;
}

// `words` must be written as foldLabel() gives names, and are found anywhere in them: "MONTANT" is
// found in "MONTANTEUROS".
bool nameHas(const std::string& folded, std::initializer_list<std::string_view> words) {
    for (auto word : words)
        if (folded.find(word) != std::string::npos) return true;
    return false;
}

// Works from the first `kSniffRecords` records in steps that build on each other: delimiter,
// header row, date column, amount columns, formats, label. It reads no statement line; it returns
// a mapping for a person to confirm, or throws when no columns, dates or amounts can be told
// apart.
ReadResult proposeMapping(const std::string& text, ReadResult result) {
    // The delimiter: the one that cuts the most records into the same number of cells.
    char bestDelimiter = ';';
    std::size_t bestScore = 0;
    std::size_t bestWidth = 0;
    for (char delimiter : kDelimiters) {
        const auto split = splitCsv(text, delimiter, kSniffRecords);
        // For this delimiter, how many records have each number of cells. Records left in one
        // piece do not count.
        std::map<std::size_t, std::size_t> widths;
        for (const auto& record : split.records)
            if (!record.blank() && record.cells.size() > 1) ++widths[record.cells.size()];
        for (const auto& [width, count] : widths) {
            // With 20 lines of five cells under ';' whose amounts contain a comma, ',' may also
            // cut all 20, into two cells. The scores are equal, so the earlier ';' stays. The
            // greater width decides only between widths of one delimiter.
            if (count > bestScore ||
                (count == bestScore && width > bestWidth && delimiter == bestDelimiter)) {
                bestScore = count;
                bestWidth = width;
                bestDelimiter = delimiter;
            }
        }
    }
    if (bestScore == 0)
        throw StatementError(
            "Ce fichier n’est pas un relevé de compte : ses colonnes n’ont pas pu "
            "être distinguées.");
    const auto split = splitCsv(text, bestDelimiter, kSniffRecords);
    const auto& records = split.records;
    const std::size_t width = bestWidth;

    // The header row: the last record of that width before the first one holding a date, with
    // at least two names (a title line above has one); none when a date comes first.
    int headerRow = -1;
    // The number of records stands for "no dated record found yet".
    std::size_t firstData = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Title lines and footers usually have another width, and are neither header nor first
        // data.
        if (records[i].cells.size() != width) continue;
        const auto& cells = records[i].cells;
        if (std::any_of(cells.begin(), cells.end(),
                        [](const std::string& cell) { return looksLikeDate(cell); })) {
            firstData = i;
            break;
        }
        const auto names = std::count_if(cells.begin(), cells.end(),
                                         [](const std::string& cell) { return !isBlank(cell); });
        // Overwritten at each candidate, so the one closest to the data remains.
        if (names >= 2) headerRow = static_cast<int>(i);
    }
    // With a header but no dated record of that width, the data are taken to start just below the
    // header.
    if (headerRow >= 0 && firstData == records.size())
        firstData = static_cast<std::size_t>(headerRow) + 1;

    std::vector<std::size_t> dateHits(width, 0);
    std::vector<std::size_t> amountHits(width, 0);
    std::vector<std::size_t> filled(width, 0);
    std::vector<std::size_t> textLength(width, 0);
    std::size_t rows = 0;
    for (std::size_t i = firstData; i < records.size(); ++i) {
        if (records[i].blank() || records[i].cells.size() < 2) continue;
        // The denominator of the date test below, so blank records and records of a single cell
        // must not weigh on it.
        ++rows;
        for (std::size_t c = 0; c < width && c < records[i].cells.size(); ++c) {
            const auto& cell = records[i].cells[c];
            if (isBlank(cell)) continue;
            ++filled[c];
            // Dates are tried first, so that "01.02.2026", which has points, counts as a date and
            // is not tried as an amount.
            if (looksLikeDate(cell))
                ++dateHits[c];
            else if (looksLikeAmount(cell))
                ++amountHits[c];
            else
                textLength[c] += cell.size();
        }
    }
    // Left empty without a header row; the tests on names then all fail and the contents alone
    // decide.
    std::vector<std::string> names(width);
    if (headerRow >= 0)
        for (std::size_t c = 0; c < width; ++c)
            names[c] = foldLabel(
                cellAt(records[static_cast<std::size_t>(headerRow)], static_cast<int>(c)));

    int dateColumn = -1;
    // At least half the rows must hold a date: 5 of 10 pass, 4 do not. Between equal columns the
    // leftmost stays, since a later one must have strictly more.
    for (std::size_t c = 0; c < width; ++c)
        if (rows > 0 && dateHits[c] * 2 >= rows &&
            (dateColumn < 0 || dateHits[c] > dateHits[static_cast<std::size_t>(dateColumn)]))
            dateColumn = static_cast<int>(c);
    if (dateColumn < 0)
        throw StatementError(
            "Ce fichier n’est pas un relevé de compte : aucune de ses colonnes ne "
            "contient de dates.");

    std::vector<int> amounts;
    for (std::size_t c = 0; c < width; ++c) {
        if (static_cast<int>(c) == dateColumn || amountHits[c] == 0) continue;
        // Measured against the filled cells, not the rows: a credit column filled on 2 lines of
        // 20, both amounts, is kept.
        if (amountHits[c] * 2 < filled[c]) continue;
        if (nameHas(names[c], {"SOLDE", "BALANCE"})) continue;  // the running balance
        amounts.push_back(static_cast<int>(c));
    }
    if (amounts.empty())
        throw StatementError(
            "Ce fichier n’est pas un relevé de compte : aucune de ses colonnes ne "
            "contient de montants.");

    ColumnMapping mapping;
    mapping.delimiter = bestDelimiter;
    mapping.headerRow = headerRow;
    mapping.dateColumn = dateColumn;
    // Names come first: the first amount column named for each side is taken. Unless both are
    // found, the contents decide below.
    int debit = -1;
    int credit = -1;
    for (int c : amounts) {
        const auto& name = names[static_cast<std::size_t>(c)];
        if (debit < 0 && nameHas(name, {"DEBIT"})) debit = c;
        if (credit < 0 && nameHas(name, {"CREDIT"})) credit = c;
    }
    if (debit < 0 || credit < 0) {
        // Two columns never filled on the same line: a debit column and a credit column.
        if (amounts.size() == 2 && filled[static_cast<std::size_t>(amounts[0])] +
                                           filled[static_cast<std::size_t>(amounts[1])] <=
                                       rows) {
            debit = amounts[0];
            credit = amounts[1];
        } else {
            // A side found alone by its name is dropped, and a single amount column is proposed
            // instead.
            debit = credit = -1;
        }
    }
    if (debit >= 0 && credit >= 0) {
        mapping.debitColumn = debit;
        mapping.creditColumn = credit;
    } else {
        // The leftmost amount column serves unless a later one bears a name that says amount.
        int amount = amounts.front();
        for (int c : amounts)
            if (nameHas(names[static_cast<std::size_t>(c)], {"MONTANT", "AMOUNT", "SOMME"})) {
                amount = c;
                break;
            }
        mapping.amountColumn = amount;
    }

    std::vector<std::string_view> dateValues;
    char decimal = 0;
    for (std::size_t i = firstData; i < records.size(); ++i) {
        dateValues.push_back(cellAt(records[i], dateColumn));
        for (int c : amounts) {
            const auto cell = cellAt(records[i], c);
            // The last mark is the decimal one when one or two characters follow it: "1.234,56"
            // gives a comma. "1.234" has three after its point and tells nothing. The first cell
            // that tells decides for the file.
            const auto mark = cell.find_last_of(".,");
            if (decimal == 0 && mark != std::string_view::npos && cell.size() - mark <= 3 &&
                cell.size() - mark >= 2)
                decimal = cell[mark];
        }
    }
    mapping.decimal = decimal == 0 ? ',' : decimal;
    const auto shape = dateShapeOf(dateValues);
    // The format is given as text because readWithMapping() takes it in that form, through
    // parseDateFormat().
    mapping.dateFormat = dateFormatText(shape.order, shape.separator, shape.twoDigitYear);

    int label = -1;
    const auto isAmountColumn = [&](std::size_t c) {
        return std::find(amounts.begin(), amounts.end(), static_cast<int>(c)) != amounts.end();
    };
    // The words go from most to least telling, and each is tried on all columns before the next: a
    // "LIBELLE" on the far right wins over an "OPERATION" on the left.
    for (std::string_view word : {"LIBELLE", "LABEL", "DESCRIPTION", "INTITULE", "DETAIL", "MOTIF",
                                  "BENEFICIAIRE", "NAME", "PAYEE", "OPERATION"}) {
        // Names with DATE or TYPE are passed over, or "DATEOPERATION" and "TYPEOPERATION" would be
        // taken for the label through "OPERATION".
        for (std::size_t c = 0; c < width && label < 0; ++c)
            if (static_cast<int>(c) != dateColumn && !isAmountColumn(c) &&
                names[c].find(word) != std::string::npos && !nameHas(names[c], {"DATE", "TYPE"}))
                label = static_cast<int>(c);
        if (label >= 0) break;
    }
    // With no telling name, the column with the most text that is neither date nor amount is
    // taken. If there is no such text, the label stays -1, which readWithMapping() accepts.
    if (label < 0) {
        std::size_t longest = 0;
        for (std::size_t c = 0; c < width; ++c)
            if (textLength[c] > longest) {
                longest = textLength[c];
                label = static_cast<int>(c);
            }
    }
    mapping.labelColumn = label;

    // Tells the caller that `statements` is empty because the columns are still to be confirmed,
    // not because the file has no lines.
    result.needsMapping = true;
    result.proposedMapping = mapping;
    result.columns = columnSamples(records, headerRow, width);
    return result;
}

}  // namespace

// Empty for an unknown id, and so for a file read through a mapping, whose layout is never set.
std::string_view layoutName(std::string_view layout) {
    for (const auto& preset : presets())
        if (preset.id == layout) return preset.name;
    return {};
}

// A known header wins even when a mapping is given; the mapping comes next, and a proposal is made
// only when there is neither.
ReadResult readCsvStatement(const SourceText& source, const std::optional<ColumnMapping>& mapping,
                            const ReadLimits& limits) {
    ReadResult result;
    result.format = StatementFormat::Csv;
    const auto decided = encodingOfSource(source);
    // Windows-1252 is passed for this first decoding because the layout, which may name another
    // encoding, is found only by reading the text.
    DecodedText decoded = decodeSource(source, TextEncoding::Windows1252);
    const auto found = findPreset(decoded.text);
    // The header can be recognised before the right encoding is known, as é is the same byte in
    // Latin-1, Latin-9 and Windows-1252. Other characters differ: byte A4 is the euro sign in
    // Latin-9 but ¤ in Windows-1252, so the bytes are decoded again for such a layout.
    if (found && !decided && found->preset->encoding != TextEncoding::Windows1252 &&
        found->preset->encoding != TextEncoding::Utf8)
        decoded = {toUtf8(source.bytes, found->preset->encoding), found->preset->encoding};
    // Set after the possible second decoding, so that it names the encoding the lines are really
    // read in.
    result.encoding = std::string(encodingName(decoded.encoding));
    if (found) return readWithPreset(decoded.text, *found, limits, std::move(result));
    if (mapping) return readWithMapping(decoded.text, *mapping, limits, std::move(result));
    // Before proposing anything, the line limit holds for this file as for any other.
    if (splitCsv(decoded.text, ';', limits.maxLines).truncated) throwTooManyLines(limits);
    return proposeMapping(decoded.text, std::move(result));
}

}  // namespace mivelo::server::imports
