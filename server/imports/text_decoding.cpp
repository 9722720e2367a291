// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/text_decoding.h"

#include "server/imports/statement.h"

#include <cerrno>
#include <iconv.h>

namespace mivelo::server::imports {

namespace {

// Brings the bytes of a statement to UTF-8: isValidUtf8 recognises what already is, and iconv
// converts the rest. openSource comes first, taking off the byte-order mark and converting UTF-16
// at once. encodingOfSource then tells whether the file settles its own encoding, and decodeSource
// makes the text, using the caller's fallback only when neither a mark nor valid UTF-8 decides.
// Bytes that stand for no character are dropped; other iconv failures throw StatementError.
const char* iconvName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf16Le:
            return "UTF-16LE";
        case TextEncoding::Utf16Be:
            return "UTF-16BE";
        case TextEncoding::Windows1252:
        case TextEncoding::Latin1:  // see toUtf8
            return "WINDOWS-1252";
        case TextEncoding::Latin9:
            return "ISO-8859-15";
    }
    return "WINDOWS-1252";
}

// Owns one iconv descriptor for the length of a conversion. Copying is deleted because two owners
// would close the same descriptor.
class Converter {
public:
    explicit Converter(TextEncoding from) : handle_(iconv_open("UTF-8", iconvName(from))) {
        // iconv_open reports failure as -1, not null. Throwing from the constructor means the
        // destructor does not run, so iconv_close never gets the invalid handle.
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw StatementError("Le codage des caractères de ce fichier n’a pas pu être lu.");
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace

// Unlike iconvName, keeps ISO-8859-1 apart from Windows-1252, so the name reported is the encoding
// chosen, not the converter used.
std::string_view encodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf16Le:
            return "UTF-16LE";
        case TextEncoding::Utf16Be:
            return "UTF-16BE";
        case TextEncoding::Windows1252:
            return "Windows-1252";
        case TextEncoding::Latin1:
            return "ISO-8859-1";
        case TextEncoding::Latin9:
            return "ISO-8859-15";
    }
    return "UTF-8";
}

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, and
        // is refused as overlong.
        char32_t min = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read, or a sequence cut by the end would be
        // read past the buffer.
        if (end - p < length) return false;
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points beyond Unicode are not UTF-8.
        if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        p += length;
    }
    return true;
}

std::string toUtf8(std::string_view bytes, TextEncoding from) {
    // Valid UTF-8 is simply copied. Broken UTF-8 goes through iconv from UTF-8 to UTF-8, which
    // lets the loop below drop the bad bytes.
    if (from == TextEncoding::Utf8 && isValidUtf8(bytes)) return std::string(bytes);
    const Converter converter(from);
    // UTF-16 is skipped by two bytes at a time; skipping one would misalign all the units after
    // it.
    const std::size_t unit = from == TextEncoding::Utf16Le || from == TextEncoding::Utf16Be ? 2 : 1;
    // Three bytes of UTF-8 at most for each byte in: enough for every encoding here, so that the
    // output never has to grow.
    std::string out(bytes.size() * 3 + 4, '\0');
    // iconv takes a non-const pointer but does not write to the input.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // iconv moves the pointers and counts past what it converted even when it stops on an error,
    // so each pass resumes there. Each skip takes at least one byte, so the loop ends.
    while (inLeft > 0) {
        if (iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        // EILSEQ is an invalid sequence and EINVAL one cut by the end of the input; both can be
        // skipped. Any other error cannot.
        if (errno != EILSEQ && errno != EINVAL)
            throw StatementError("Le codage des caractères de ce fichier n’a pas pu être lu.");
        // A byte (or unit) that stands for no character: dropped, the rest read on.
        const std::size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
    }
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

SourceText openSource(std::string_view fileBytes) {
    SourceText source;
    // A file shorter than the mark gives a shorter piece, which does not match.
    const auto starts = [&](std::string_view mark) {
        return fileBytes.substr(0, mark.size()) == mark;
    };
    if (starts("\xEF\xBB\xBF")) {
        source.bom = TextEncoding::Utf8;
        source.bytes = fileBytes.substr(3);
    } else if (starts("\xFF\xFE")) {
        source.bom = TextEncoding::Utf16Le;
        // The mark's two bytes are left out, as they would otherwise come through as an invisible
        // U+FEFF at the start of the text.
        source.converted = toUtf8(fileBytes.substr(2), TextEncoding::Utf16Le);
        source.bytes = source.converted;
    } else if (starts("\xFE\xFF")) {
        source.bom = TextEncoding::Utf16Be;
        source.converted = toUtf8(fileBytes.substr(2), TextEncoding::Utf16Be);
        source.bytes = source.converted;
    } else {
        source.bytes = fileBytes;
    }
    return source;
}

// No value means the file leaves the question open. Plain ASCII counts as UTF-8.
std::optional<TextEncoding> encodingOfSource(const SourceText& source) {
    if (source.bom) return source.bom;
    if (isValidUtf8(source.bytes)) return TextEncoding::Utf8;
    return std::nullopt;
}

// The encoding returned describes the file as it came: a UTF-16 file reports UTF-16 though its
// text was already UTF-8 here.
DecodedText decodeSource(const SourceText& source, TextEncoding fallback) {
    if (source.bom) {
        // UTF-16 was converted on opening; UTF-8 after its mark is taken as it is, any broken
        // sequence dropped.
        return {toUtf8(source.bytes, TextEncoding::Utf8), *source.bom};
    }
    if (isValidUtf8(source.bytes)) return {std::string(source.bytes), TextEncoding::Utf8};
    // Reached by bytes such as a lone 0xE9, an 'é' in Windows-1252 but a broken sequence in UTF-8.
    return {toUtf8(source.bytes, fallback), fallback};
}

}  // namespace mivelo::server::imports
