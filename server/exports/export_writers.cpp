// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the formats and of the files, and what the three writers share.
#include "server/exports/export_writers.h"

#include "server/exports/export_text.h"
#include "server/imports/statement.h"

namespace mivelo::server::exports {

namespace {

// Zero-padded, for n from 0 to 99: 7 gives "07". A higher digit is dropped, so 123 would give
// "23".
void appendTwoDigits(std::string& out, int n) {
    out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
}

// The two halves are written apart: 2024 gives "20" then "24", and 987 gives "0987".
void appendFourDigits(std::string& out, int n) {
    appendTwoDigits(out, n / 100);
    appendTwoDigits(out, n % 100);
}

// Long enough for any name a person gives an account, short enough for every file system.
constexpr std::size_t kMaxNamePart = 60;

}  // namespace

// The match is exact and case-sensitive: "CSV" gives nullopt, as an empty name does.
std::optional<ExportFormat> parseExportFormat(std::string_view name) {
    if (name == "csv") return ExportFormat::Csv;
    if (name == "ofx") return ExportFormat::Ofx;
    if (name == "qif") return ExportFormat::Qif;
    return std::nullopt;
}

std::string_view extensionOf(ExportFormat format) {
    switch (format) {
        case ExportFormat::Csv:
            return "csv";
        case ExportFormat::Ofx:
            return "ofx";
        case ExportFormat::Qif:
            return "qif";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new format lacks its case.
    return "csv";
}

std::string_view contentTypeOf(ExportFormat format) {
    switch (format) {
        case ExportFormat::Csv:
            return "text/csv; charset=utf-8";
        case ExportFormat::Ofx:
            return "application/x-ofx";
        case ExportFormat::Qif:
            return "application/qif";
    }
    return "application/octet-stream";
}

void appendAmount(std::string& out, std::int64_t cents, char decimal) {
    // Through unsigned arithmetic: the magnitude of the smallest int64 has no int64.
    std::uint64_t magnitude = static_cast<std::uint64_t>(cents);
    if (cents < 0) {
        // The sign is written apart from the digits, as the whole part alone would lose it: -5
        // cents has a whole part of 0 and must give "-0,05".
        out += '-';
        magnitude = ~magnitude + 1;
    }
    out += std::to_string(magnitude / 100);
    out += decimal;
    // The cents need their leading zero: 1205 gives "12,05", not "12,5".
    appendTwoDigits(out, static_cast<int>(magnitude % 100));
}

void appendFrenchDate(std::string& out, const Date& date) {
    appendTwoDigits(out, date.day);
    out += '/';
    appendTwoDigits(out, date.month);
    out += '/';
    appendFourDigits(out, date.year);
}

void appendCompactDate(std::string& out, const Date& date) {
    appendFourDigits(out, date.year);
    appendTwoDigits(out, date.month);
    appendTwoDigits(out, date.day);
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, std::string_view bytes) {
        // Each of the three becomes its own space, so a CRLF leaves two.
        if (c == '\r' || c == '\n' || c == '\t')
            out += ' ';
        else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))
            out += bytes;
    });
    return out;
}

std::string writeExport(ExportFormat format, const ExportData& data) {
    switch (format) {
        case ExportFormat::Csv:
            return writeCsv(data);
        case ExportFormat::Ofx:
            return writeOfx(data);
        case ExportFormat::Qif:
            return writeQif(data);
    }
    return {};
}

std::string fileNamePart(std::string_view name) {
    // Each character folded alone as labels are ("É" → "E", "œ" → "OE"); what folds to no ASCII
    // letter or digit (spaces, punctuation, slashes, dots, control characters, other scripts)
    // separates words.
    std::string out;
    // Set by a separator but written only before the next kept character, so a run of separators
    // gives one hyphen and none stands at either end: " A – B " gives "a-b".
    bool separated = false;
    forEachCodePoint(name, [&](char32_t, std::string_view bytes) {
        const std::string folded = imports::foldLabel(bytes);
        bool ascii = !folded.empty();
        // One character may fold to several letters; a single one outside A-Z and 0-9 makes the
        // whole character a separator.
        for (char c : folded)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) ascii = false;
        if (!ascii) {
            separated = true;
            return;
        }
        if (separated && !out.empty()) out += '-';
        separated = false;
        for (char c : folded) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (out.size() > kMaxNamePart) {
        // Everything in out is ASCII here, so a cut by bytes splits no character, but it can leave
        // a hyphen last.
        out.resize(kMaxNamePart);
        while (!out.empty() && out.back() == '-') out.pop_back();
    }
    return out.empty() ? "compte" : out;
}

std::string exportFileName(const std::optional<std::string>& accountName, const Date& from,
                           const Date& to, ExportFormat format) {
    std::string out = "mivelo-";
    // No name means all accounts, while a name that is present but empty goes through fileNamePart
    // and gives "compte".
    out += accountName ? fileNamePart(*accountName) : "tous-les-comptes";
    out += '-';
    out += formatDate(from);
    out += '-';
    out += formatDate(to);
    out += '.';
    out += extensionOf(format);
    return out;
}

}  // namespace mivelo::server::exports
