// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The files of a period a person takes away: CSV for a spreadsheet, OFX and QIF for other budget
// programs. Pure functions from the lines to the bytes of the file; what to read is decided above.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/common/date.h"
#include "server/storage/records.h"

namespace mivelo::server::exports {

enum class ExportFormat { Csv, Ofx, Qif };

// "csv", "ofx", "qif" as the API names them; none for anything else.
std::optional<ExportFormat> parseExportFormat(std::string_view name);
std::string_view extensionOf(ExportFormat format);
std::string_view contentTypeOf(ExportFormat format);

// The lines of one account in the period, and its balance at the period's end.
struct ExportAccount {
    std::optional<Id> id;  // none: the lines of no account
    std::string name;      // empty for those
    std::int64_t closingCents = 0;
    std::vector<Transaction> lines;  // oldest first
};

struct ExportData {
    Date from;  // the period, both days included
    Date to;
    Date today;  // the day the file is made
    // Every account of the user (and the lines of none): files that can say which lines are whose
    // write a part per account.
    bool allAccounts = false;
    std::vector<ExportAccount> accounts;
};

// UTF-8 with a byte-order mark, ';' between cells, CRLF after each record, decimal comma, dates
// dd/mm/yyyy, the lines of every account oldest first.
std::string writeCsv(const ExportData& data);
// OFX 2 (XML, UTF-8): one statement per account, each line's FITID its bank id when it came with
// one (and no line before it in the statement holds it), else made from its own id.
std::string writeOfx(const ExportData& data);
// QIF "!Type:Bank" entries; with every account, one "!Account" block before each account's, each
// of a name of its own.
std::string writeQif(const ExportData& data);
std::string writeExport(ExportFormat format, const ExportData& data);

// A line's amount with its sign: below zero is money out.
inline std::int64_t signedCents(const Transaction& line) {
    return line.fields.isIncome ? line.fields.amountCents : -line.fields.amountCents;
}

// An account's name as a part of a file name: lower-case ASCII letters, digits and single hyphens
// ("Livret A – Épargne" → "livret-a-epargne"); "compte" when nothing of it is left.
std::string fileNamePart(std::string_view name);
// "mivelo-<account>-<from>-<to>.<ext>", the account "tous-les-comptes" when none is named.
std::string exportFileName(const std::optional<std::string>& accountName, const Date& from,
                           const Date& to, ExportFormat format);

}  // namespace mivelo::server::exports
