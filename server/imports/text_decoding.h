// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bytes of a statement file as UTF-8 text. Banks write UTF-8 (sometimes with a byte-order
// mark), Windows-1252, ISO-8859-1 or ISO-8859-15; a file says which only by a byte-order mark, if
// at all.

#include <optional>
#include <string>
#include <string_view>

namespace mivelo::server::imports {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1252, Latin1, Latin9 };

// "UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252", "ISO-8859-1", "ISO-8859-15".
std::string_view encodingName(TextEncoding encoding);

bool isValidUtf8(std::string_view bytes);

// Converts to UTF-8 (iconv). A byte or sequence that stands for no character in `from` is dropped.
// ISO-8859-1 is read as files that say so are written in practice: its bytes 0x80 to 0x9F, control
// characters nobody writes, are read as Windows-1252 reads them (€, ’, œ...).
std::string toUtf8(std::string_view bytes, TextEncoding from);

// A file's bytes with its byte-order mark taken off: `bom` is the encoding the mark named. A file
// in UTF-16 is converted to UTF-8 as it comes in (nothing else in it is readable before), so that
// `bytes` then holds UTF-8 and `bom` still says UTF-16.
struct SourceText {
    std::string_view bytes;
    std::optional<TextEncoding> bom;
    std::string converted;  // owns `bytes` when the file was UTF-16
};
SourceText openSource(std::string_view fileBytes);

struct DecodedText {
    std::string text;
    TextEncoding encoding = TextEncoding::Utf8;
};

// The encoding decided by the file itself: its byte-order mark, else UTF-8 when it is valid UTF-8.
std::optional<TextEncoding> encodingOfSource(const SourceText& source);

// The text in UTF-8: a byte-order mark decides; else valid UTF-8 is UTF-8; else `fallback`.
DecodedText decodeSource(const SourceText& source, TextEncoding fallback);

}  // namespace mivelo::server::imports
