// SPDX-License-Identifier: GPL-3.0-or-later
// CSV as a French spreadsheet opens it by a double click: UTF-8 told by its byte-order mark, ';'
// between cells (the comma is the decimal mark), CRLF between records, RFC 4180 quotes.
#include "server/exports/export_text.h"
#include "server/exports/export_writers.h"

#include <algorithm>

namespace mivelo::server::exports {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHeader = "Date;Libellé;Catégorie;Compte;Montant;Note\r\n";

// A text cell. One that a spreadsheet would take for a formula (= + - @, or a tab or CR before
// one) starts with an apostrophe, which shows the text as written and runs nothing; then the cell
// is quoted when it holds a ';', a quote or a line break, its quotes doubled.
void appendTextCell(std::string& out, std::string_view text) {
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    const bool quoted = text.find_first_of(";\"\r\n") != std::string_view::npos;
    if (quoted) out += '"';
    if (formula) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    if (quoted) out += '"';
}

struct Row {
    const Transaction* line;
    const std::string* account;
};

}  // namespace

std::string writeCsv(const ExportData& data) {
    std::vector<Row> rows;
    std::size_t count = 0;
    for (const auto& account : data.accounts) count += account.lines.size();
    rows.reserve(count);
    for (const auto& account : data.accounts)
        for (const auto& line : account.lines) rows.push_back({&line, &account.name});
    // The accounts' lines together, oldest first (then in the order they were written).
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.line->fields.date != b.line->fields.date)
            return a.line->fields.date < b.line->fields.date;
        return a.line->id < b.line->id;
    });

    std::string out;
    out.reserve(kBom.size() + kHeader.size() + count * 96);
    out += kBom;
    out += kHeader;
    for (const auto& row : rows) {
        const auto& f = row.line->fields;
        appendFrenchDate(out, f.date);
        out += ';';
        appendTextCell(out, f.title);
        out += ';';
        appendTextCell(out, f.categoryName);
        out += ';';
        appendTextCell(out, *row.account);
        out += ';';
        appendAmount(out, signedCents(*row.line), ',');
        out += ';';  // the note: lines keep none apart from their title
        out += "\r\n";
    }
    return out;
}

}  // namespace mivelo::server::exports
