// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The readers behind readStatement, one per format. Each takes the file as opened (its byte-order
// mark off) and throws StatementError for what is not a statement of its format.

#include "server/imports/statement.h"
#include "server/imports/text_decoding.h"

namespace mivelo::server::imports {

ReadResult readCsvStatement(const SourceText& source, const std::optional<ColumnMapping>& mapping,
                            const ReadLimits& limits);
ReadResult readQifStatement(const SourceText& source, const ReadLimits& limits);
ReadResult readOfxStatement(const SourceText& source, const ReadLimits& limits);

[[noreturn]] void throwTooManyLines(const ReadLimits& limits);

// The message for a statement in which no line could be read.
inline constexpr const char* kNoLines = "Ce relevé ne contient aucune opération.";

}  // namespace mivelo::server::imports
