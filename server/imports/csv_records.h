// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Records of CSV text (RFC 4180 with any one-character delimiter): quoted fields that hold
// delimiters, doubled quotes and line breaks, lines ended by CRLF, LF or CR alone.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo::server::imports {

struct CsvRecord {
    int row = 0;  // 1-based record number in the file
    std::vector<std::string> cells;
    // True when every cell is empty or spaces only (a blank line, or delimiters alone).
    bool blank() const;
};

struct CsvRecords {
    std::vector<CsvRecord> records;
    bool truncated = false;          // more records than asked for followed
    bool unterminatedQuote = false;  // the text ended inside a quoted field
};

// Splits `text` (UTF-8) into at most `maxRecords` records. A cell written as a spreadsheet formula
// of a text, ="000123", gives the text (000123): banks write account numbers so to keep their
// leading zeros.
CsvRecords splitCsv(std::string_view text, char delimiter, std::size_t maxRecords);

}  // namespace mivelo::server::imports
