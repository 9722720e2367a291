// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/csv_records.h"

namespace mivelo::server::imports {

namespace {

void unwrapFormula(std::string& cell) {
    // Three characters is the shortest form, ="", which gives an empty text. ="000123" has nine,
    // so six are taken from position 2: 000123.
    if (cell.size() >= 3 && cell[0] == '=' && cell[1] == '"' && cell.back() == '"')
        cell = cell.substr(2, cell.size() - 3);
}

}  // namespace

bool CsvRecord::blank() const {
    for (const auto& cell : cells)
        if (cell.find_first_not_of(" \t") != std::string::npos) return false;
    return true;
}

CsvRecords splitCsv(std::string_view text, char delimiter, std::size_t maxRecords) {
    CsvRecords out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    int row = 0;
    while (i < n) {
        // Tested only while text remains, so a file of exactly `maxRecords` records is not marked
        // truncated.
        if (out.records.size() == maxRecords) {
            out.truncated = true;
            break;
        }
        CsvRecord record;
        record.row = ++row;
        bool recordDone = false;
        while (!recordDone) {
            std::string cell;
            // A quote opens a quoted field only as the first character of a cell; further on it is
            // ordinary text, which is how ="000123" reaches unwrapFormula() with its quotes.
            if (i < n && text[i] == '"') {
                ++i;
                while (true) {
                    const auto quote = text.find('"', i);
                    if (quote == std::string_view::npos) {
                        cell.append(text.substr(i));
                        i = n;
                        out.unterminatedQuote = true;
                        break;
                    }
                    cell.append(text.substr(i, quote - i));
                    i = quote + 1;
                    // A doubled quote stands for one and the field goes on: "a""b" gives a"b. Any
                    // other character means the field has closed.
                    if (i < n && text[i] == '"') {
                        cell.push_back('"');
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            // Unquoted text, or what follows a closing quote before the delimiter: taken as it is.
            while (i < n && text[i] != delimiter && text[i] != '\n' && text[i] != '\r')
                cell.push_back(text[i++]);
            unwrapFormula(cell);
            record.cells.push_back(std::move(cell));
            if (i < n && text[i] == delimiter) {
                // The next turn always adds a cell, even at the end of the text, so "a;" gives two
                // cells, the second empty.
                ++i;
                continue;
            }
            if (i < n && text[i] == '\r') {
                ++i;
                // CRLF is taken as one break; otherwise its LF would start an empty record and
                // shift the row numbers.
                if (i < n && text[i] == '\n') ++i;
            } else if (i < n && text[i] == '\n') {
                ++i;
            }
            recordDone = true;
        }
        out.records.push_back(std::move(record));
    }
    return out;
}

}  // namespace mivelo::server::imports
