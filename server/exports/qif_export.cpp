// SPDX-License-Identifier: GPL-3.0-or-later
// QIF: "!Type:Bank" entries of D (date), T (amount), P (title) and L (category) fields, each
// ended by "^"; one field a line, so every value is written on one line.
#include "server/exports/export_text.h"
#include "server/exports/export_writers.h"

#include <set>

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

// Readers know an account only by its name, whatever its case and spacing: a name already given
// in the file (two accounts may share one, and one may be named as the block of no account is) is
// followed by its rank, "Courant (2)".
std::string distinctName(std::set<std::string>& given, std::string_view name) {
    const std::string base = oneLine(name);
    const auto key = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    std::string out = base;
    for (int n = 2; !given.insert(key(out)).second; ++n)
        out = base + " (" + std::to_string(n) + ")";
    return out;
}

}  // namespace

std::string writeQif(const ExportData& data) {
    std::size_t count = 0;
    for (const auto& account : data.accounts) count += account.lines.size();
    std::string out;
    out.reserve(64 + data.accounts.size() * 64 + count * 72);
    std::set<std::string> given;
    for (const auto& account : data.accounts) {
        if (data.allAccounts) {
            out += "!Account";
            out += kEnd;
            appendField(
                out, 'N',
                distinctName(given, account.id ? std::string_view(account.name) : kNoAccount));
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
