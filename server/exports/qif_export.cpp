// SPDX-License-Identifier: GPL-3.0-or-later
// QIF: "!Type:Bank" entries of D (date), T (amount), P (title) and L (category) fields, each
// ended by "^"; one field a line, so every value is written on one line.
#include "server/exports/export_text.h"
#include "server/exports/export_writers.h"

namespace mivelo::server::exports {

namespace {

constexpr std::string_view kEnd = "\r\n";
// The name of the block that holds the lines of no account.
constexpr std::string_view kNoAccount = "Sans compte";

void appendField(std::string& out, char code, std::string_view value) {
    out += code;
    out += oneLine(value);
    out += kEnd;
}

void appendEntries(std::string& out, const ExportAccount& account) {
    out += "!Type:Bank";
    out += kEnd;
    for (const auto& line : account.lines) {
        out += 'D';
        appendFrenchDate(out, line.fields.date);
        out += kEnd;
        out += 'T';
        appendAmount(out, signedCents(line), '.');
        out += kEnd;
        appendField(out, 'P', line.fields.title);
        appendField(out, 'L', line.fields.categoryName);
        out += '^';
        out += kEnd;
    }
}

}  // namespace

std::string writeQif(const ExportData& data) {
    std::size_t count = 0;
    for (const auto& account : data.accounts) count += account.lines.size();
    std::string out;
    out.reserve(64 + data.accounts.size() * 64 + count * 72);
    for (const auto& account : data.accounts) {
        if (data.allAccounts) {
            out += "!Account";
            out += kEnd;
            appendField(out, 'N', account.id ? std::string_view(account.name) : kNoAccount);
            out += "TBank";
            out += kEnd;
            out += '^';
            out += kEnd;
        }
        appendEntries(out, account);
    }
    return out;
}

}  // namespace mivelo::server::exports
