// SPDX-License-Identifier: GPL-3.0-or-later
// readStatement: the limits, what kind of file it is, then the reader of its format.
#include "server/imports/readers.h"
#include "server/imports/statement_values.h"

#include <algorithm>

namespace mivelo::server::imports {

namespace {

// Turns the raw bytes of a bank statement into a ReadResult by choosing the format reader that
// gets them. readStatement checks the size, has openSource take off a byte-order mark and convert
// UTF-16, refuses blank content, then lets kindOf choose, by content first and by file name
// second. That order matters: kindOf looks for ASCII marks and refuses NUL bytes, so it must see
// the converted bytes. What is refused here ends in a StatementError whose French message is meant
// for the person.
constexpr std::size_t kSniffBytes = 4096;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    // Adding needle.size() to i, rather than subtracting it from text.size(), keeps the unsigned
    // arithmetic from wrapping when the text is shorter than the needle.
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (startsWithIgnoringCase(text.substr(i), needle)) return true;
    return false;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           startsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Rounds down to whole units but shows at least 1 Ko: 300 bytes give "1 Ko", 1572864 bytes give "1
// Mo".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMega = 1024 * 1024;
    if (bytes >= kMega) return frenchCount(bytes / kMega) + " Mo";
    return frenchCount(std::max<std::size_t>(bytes / 1024, 1)) + " Ko";
}

enum class Kind { Csv, Ofx, Qif, Camt };

Kind kindOf(std::string_view bytes, std::string_view fileName) {
    std::string_view head = bytes.substr(0, kSniffBytes);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' ||
                             head.front() == '\n'))
        head.remove_prefix(1);
    // PDF, workbook and archive marks are tested before the NUL search, since such files often
    // hold NUL bytes too and would get the vaguer "not text" message.
    if (startsWithIgnoringCase(head, "%PDF"))
        throw StatementError(
            "Ce fichier est un PDF : téléchargez plutôt le relevé au format CSV, OFX "
            "ou QIF sur le site de votre banque.");
    if (head.substr(0, 4) == std::string_view("PK\x03\x04", 4) ||
        head.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        throw StatementError(
            "Ce fichier est un classeur ou une archive, pas un relevé : "
            "enregistrez-le au format CSV, ou téléchargez le relevé au format "
            "CSV, OFX ou QIF.");
    // Searches the whole content, not just the head. UTF-16 with a byte-order mark has been
    // converted by now, so its ASCII characters no longer bring NUL bytes.
    if (std::find(bytes.begin(), bytes.end(), '\0') != bytes.end())
        throw StatementError("Ce fichier n’est pas un relevé de compte : ce n’est pas du texte.");
    if (startsWithIgnoringCase(head, "OFXHEADER") || containsIgnoringCase(head, "<OFX>"))
        return Kind::Ofx;
    if (head.front() == '<') {
        if (containsIgnoringCase(head, "camt.05")) return Kind::Camt;
        if (containsIgnoringCase(head, "<?OFX") || containsIgnoringCase(head, "OFXHEADER"))
            return Kind::Ofx;
        if (containsIgnoringCase(head, "<html") || containsIgnoringCase(head, "<!doctype html"))
            throw StatementError("Ce fichier est une page web, pas un relevé de compte.");
        // XML with no known mark in the head is still taken as OFX when the file name says so.
        if (endsWithIgnoringCase(fileName, ".ofx") || endsWithIgnoringCase(fileName, ".qfx"))
            return Kind::Ofx;
        throw StatementError("Ce fichier XML n’est pas un relevé OFX.");
    }
    // A '!' followed by none of these marks is not an error: the file name decides next, then the
    // CSV default.
    if (head.front() == '!') {
        for (std::string_view mark : {"!type:", "!account", "!option:", "!clear:"})
            if (startsWithIgnoringCase(head, mark)) return Kind::Qif;
    }
    if (endsWithIgnoringCase(fileName, ".qif")) return Kind::Qif;
    if (endsWithIgnoringCase(fileName, ".ofx") || endsWithIgnoringCase(fileName, ".qfx"))
        return Kind::Ofx;
    // Nothing confirms CSV: it is what remains, so any other text reaches readCsvStatement.
    return Kind::Csv;
}

}  // namespace

void throwTooManyLines(const ReadLimits& limits) {
    throw StatementError("Le fichier a trop de lignes : un relevé en compte au plus " +
                         frenchCount(limits.maxLines) + ".");
}

ReadResult readStatement(std::string_view bytes, std::string_view fileName,
                         const std::optional<ColumnMapping>& mapping, const ReadLimits& limits) {
    // Tested before openSource, so that the conversion, whose buffer is three times its input,
    // does not run on an oversized file.
    if (bytes.size() > limits.maxBytes)
        throw StatementError("Le fichier est trop volumineux : un relevé fait au plus " +
                             sizeText(limits.maxBytes) + ".");
    const SourceText source = openSource(bytes);
    // Comes after the mark is taken off, so a file of only a byte-order mark and line breaks
    // counts as empty.
    if (source.bytes.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw StatementError("Le fichier est vide.");
    switch (kindOf(source.bytes, fileName)) {
        case Kind::Ofx:
            return readOfxStatement(source, limits);
        case Kind::Qif:
            return readQifStatement(source, limits);
        case Kind::Camt:
            throw StatementError(
                "Les relevés CAMT.053 ne sont pas encore pris en charge : "
                "téléchargez le relevé au format OFX, QIF ou CSV.");
        case Kind::Csv:
            break;
    }
    // The column mapping matters to this reader alone; the OFX and QIF readers are not given it.
    return readCsvStatement(source, mapping, limits);
}

}  // namespace mivelo::server::imports
