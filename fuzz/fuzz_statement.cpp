// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the statement readers, as a file of the name MIVELO_FUZZ_FILE_NAME
// (the name only hints the format: content decides). Besides crashes, leaks and sanitizer reports
// it checks what every read statement must be; a broken property aborts so that the fuzzer keeps
// the input. A CSV that needs a mapping is read again with the mapping proposed for it.
#include "server/common/money.h"
#include "server/common/text.h"
#include "server/imports/statement.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

using namespace mivelo::server;
using namespace mivelo::server::imports;

namespace {

// Aborting, rather than returning an error, is what makes the fuzzer record the input as a
// failure.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Walks the text one character at a time: the lead byte gives the length, then each following byte
// must have the form 10xxxxxx. Empty text is valid.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits decide: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three; 0xF0 >> 3
        // is 30, so four. A continuation byte such as 0x80 matches none and gives 0.
        const int length = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
        // Also refuses a character cut off by the end of the text, which keeps the reads in the
        // loop below within bounds.
        if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) return false;
        for (int k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

void checkText(std::string_view text, const char* what) {
    check(validUtf8(text), what);
    check(!hasForbiddenCharacter(text), what);
}

// A result has one of two shapes: a request for a mapping, with columns and a proposal but no
// statements, or statements that each have lines. Columns and warnings are checked in both.
void checkResult(const ReadResult& result) {
    check(!result.encoding.empty(), "an encoding is named");
    if (result.needsMapping) {
        check(result.statements.empty(), "no statement without a mapping");
        check(result.proposedMapping.has_value(), "a mapping is proposed");
        check(!result.columns.empty(), "columns are listed");
    } else {
        check(!result.statements.empty(), "a statement read has lines");
    }
    for (const auto& column : result.columns) {
        checkText(column.name, "column name");
        for (const auto& sample : column.samples) checkText(sample, "column sample");
    }
    for (const auto& warning : result.warnings) checkText(warning, "warning");
    for (const auto& statement : result.statements) {
        check(!statement.lines.empty(), "no empty statement");
        checkText(statement.accountNumber, "account number");
        // Declared inside the loop, so a row number must be unique within its statement but may
        // occur again in another one.
        std::set<int> rows;
        for (const auto& line : statement.lines) {
            check(line.row > 0 && rows.insert(line.row).second, "rows positive and unique");
            check(line.cents != 0, "no zero amount");
            // The bound applies to both signs and includes the limit itself.
            check(line.cents >= -kMaxAmountCents && line.cents <= kMaxAmountCents,
                  "amount within bounds");
            // The date must survive being written as text and read back.
            check(parseDate(formatDate(line.date)) == line.date, "a real date");
            // Comes before the `front()` and `back()` calls below, which need a title that is not
            // empty. The length is measured by `utf8Length`, not in bytes.
            check(!line.title.empty() && utf8Length(line.title) <= kMaxTitleLength, "title length");
            check(line.title.front() != ' ' && line.title.back() != ' ' &&
                      line.title.find("  ") == std::string::npos,
                  "title trimmed, spaces collapsed");
            checkText(line.title, "title");
            if (line.externalId) checkText(*line.externalId, "external id");
            if (line.bankCategory) checkText(*line.bankCategory, "bank category");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Only the line limit is changed; the other limits keep their defaults.
    ReadLimits limits;
    limits.maxLines = 5000;
    try {
        const auto result = readStatement(bytes, MIVELO_FUZZ_FILE_NAME, std::nullopt, limits);
        checkResult(result);
        // `checkResult` has already established that a mapping is proposed. The second result
        // obeys the same rules, and there is no third read even if it asks for a mapping again.
        if (result.needsMapping)
            checkResult(
                readStatement(bytes, MIVELO_FUZZ_FILE_NAME, result.proposedMapping, limits));
    } catch (const StatementError& e) {
        // A refusal is a normal outcome for either read, provided its message is well-formed text
        // of more than 10 bytes. An exception of an unrelated type is not caught here and ends the
        // run as a crash.
        checkText(e.what(), "error message");
        check(std::string_view(e.what()).size() > 10, "error message");
    }
    return 0;
}
