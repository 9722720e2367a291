// SPDX-License-Identifier: GPL-3.0-or-later
// OFX statements, 1.x (SGML) and 2 (XML), parsed by libofx.
//
// libofx reads a file by its path: the text goes to a file of ours in a private temporary folder,
// removed whatever happens. Before that the file is decoded here (its header's CHARSET is often
// wrong: UTF-8 under CHARSET:1252), its prolog replaced by a header of ours (so that no DOCTYPE or
// entity declaration of the file ever reaches the parser), its structure checked (libofx loses and
// leaks what it cannot close), and every character beyond ASCII written '?' for libofx: its parser
// reports each such byte as an error, which took half its time, and it would convert them again.
//
// libofx says which lines the file holds, on which account, in which order. Their values are read
// here from the text of each line's own elements: libofx gives amounts as doubles, dates as time_t
// shifted by time zones, and cuts names at 96 bytes. Each line is matched to libofx's by its order
// and checked by its FITID. libofx also takes time in the square of the number of lines of a file;
// long statements are given to it in parts of a thousand lines, each part the whole file but for
// the other parts' lines.
#include "server/imports/readers.h"
#include "server/imports/statement_values.h"

#include <libofx/libofx.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace mivelo::server::imports {

namespace {

constexpr std::size_t kLinesPerPart = 1000;
// What the parts may repeat of the text around the lines, at most: past this the parts are
// longer (and slower), never more numerous.
constexpr std::size_t kRepeatedTextBudget = 4 * 1024 * 1024;

const char* const kBroken = "Ce fichier OFX est mal formé : ses opérations n’ont pas pu être lues.";

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upperAscii(text[i]) != upperAscii(prefix[i])) return false;
    return true;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (startsWithIgnoringCase(text.substr(i), needle)) return i;
    return std::string_view::npos;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The encoding the header names: CHARSET:1252 (OFX 1), encoding="..." (OFX 2).
TextEncoding declaredEncoding(std::string_view prolog) {
    std::string value;
    auto at = findIgnoringCase(prolog, "CHARSET:");
    if (at != std::string_view::npos) {
        at += 8;
        while (at < prolog.size() && prolog[at] != '\r' && prolog[at] != '\n')
            value.push_back(upperAscii(prolog[at++]));
    } else if ((at = findIgnoringCase(prolog, "encoding=")) != std::string_view::npos) {
        at += 9;
        if (at < prolog.size() && (prolog[at] == '"' || prolog[at] == '\'')) ++at;
        while (at < prolog.size() && prolog[at] != '"' && prolog[at] != '\'' && prolog[at] != '?')
            value.push_back(upperAscii(prolog[at++]));
    }
    value = std::string(trimmed(value));
    if (value.find("8859-15") != std::string::npos || value == "LATIN9")
        return TextEncoding::Latin9;
    if (value.find("8859-1") != std::string::npos || value == "LATIN1" || value == "ISOLATIN1")
        return TextEncoding::Latin1;
    return TextEncoding::Windows1252;  // 1252, NONE, or nothing: what French banks mean
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The body as libofx gets it: control characters (but tabs) dropped, numeric character references
// written as their characters (the markup ones as the entities the DTD knows), XML empty elements
// written whole, line breaks before a tag taken off (libofx copies the file line by line, a system
// call each) and the others made spaces.
std::string normalisedBody(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c == '\r' || c == '\n') {
            std::size_t k = i;
            while (k < body.size() && isSpace(body[k])) ++k;
            if (k < body.size() && body[k] == '<') {
                while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            } else {
                out.push_back(' ');
            }
            i = k - 1;
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
        if (c == '<') {
            // An XML empty element, <MEMO/>, as the SGML parser reads it: <MEMO></MEMO>.
            std::size_t k = i + 1;
            while (k < body.size() && (isLetter(body[k]) || (body[k] >= '0' && body[k] <= '9')))
                ++k;
            if (k > i + 1 && k + 1 < body.size() && body[k] == '/' && body[k + 1] == '>') {
                const auto name = body.substr(i + 1, k - i - 1);
                out += '<';
                out += name;
                out += "></";
                out += name;
                out += '>';
                i = k + 1;
                continue;
            }
        }
        if (c != '&' || i + 2 >= body.size() || body[i + 1] != '#') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        std::size_t k = i + 2;
        const bool hex = k < body.size() && (body[k] == 'x' || body[k] == 'X');
        if (hex) ++k;
        char32_t value = 0;
        std::size_t digits = 0;
        while (k < body.size() && digits < 8) {
            const char d = body[k];
            int v = -1;
            if (d >= '0' && d <= '9') v = d - '0';
            if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
            if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
            if (v < 0) break;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(v);
            ++digits;
            ++k;
        }
        if (digits == 0 || k >= body.size() || body[k] != ';') {
            out.push_back('&');
            continue;
        }
        i = k;
        if (value == '&')
            out += "&amp;";
        else if (value == '<')
            out += "&lt;";
        else if (value == '>')
            out += "&gt;";
        else if (value < 0x20 || (value >= 0x7F && value <= 0x9F) ||
                 (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            out.push_back(' ');
        else
            appendUtf8(out, value);
    }
    return out;
}

// The text of a value with its entities read: the markup ones, and the named ones French banks'
// software writes; any other is dropped, as the parser drops what its DTD does not define.
std::string decodedEntities(std::string_view s) {
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"amp", "&"},    {"lt", "<"},     {"gt", ">"},     {"quot", "\""},  {"apos", "'"},
        {"nbsp", " "},   {"euro", "€"},   {"rsquo", "’"},  {"lsquo", "‘"},  {"laquo", "«"},
        {"raquo", "»"},  {"deg", "°"},    {"agrave", "à"}, {"acirc", "â"},  {"ccedil", "ç"},
        {"eacute", "é"}, {"egrave", "è"}, {"ecirc", "ê"},  {"euml", "ë"},   {"icirc", "î"},
        {"iuml", "ï"},   {"ocirc", "ô"},  {"ugrave", "ù"}, {"ucirc", "û"},  {"uuml", "ü"},
        {"oelig", "œ"},  {"Agrave", "À"}, {"Acirc", "Â"},  {"Ccedil", "Ç"}, {"Eacute", "É"},
        {"Egrave", "È"}, {"Ecirc", "Ê"},  {"Icirc", "Î"},  {"Ocirc", "Ô"},  {"Ugrave", "Ù"},
        {"OElig", "Œ"},
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            std::size_t end = i + 1;
            while (end < s.size() && end - i <= 10 && isLetter(s[end])) ++end;
            if (end < s.size() && s[end] == ';' && end > i + 1) {
                const auto name = s.substr(i + 1, end - i - 1);
                for (const auto& [entity, text] : kEntities)
                    if (entity == name) {
                        out += text;
                        break;
                    }
                i = end;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A <STMTTRN> element as written: where it is in the body and the text of its values.
struct RawLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string posted;
    std::string amount;
    std::string fitid;
    std::string name;
    std::string memo;
    std::string accountId;  // the ACCTID last written before it: its account's number
};

struct RawBody {
    std::vector<RawLine> lines;
    bool splittable = true;  // investment statements wrap their lines: given to libofx whole
    // Elements nested as they should (SGML leaves may go without end tags, nothing else), the
    // aggregates that lead to the lines each in its place, every line in a statement whose
    // account came first, each tag a name alone ended by its '>'. libofx loses (and leaks)
    // what it cannot close or give to an account: such a file is refused before it gets there.
    bool wellFormed = true;
};

// The aggregates the lines hang from, each with where it must sit ("" for the root). Other
// elements may come between them and are not followed (many are leaves without end tags).
struct Aggregate {
    std::string_view name;
    std::vector<std::string_view> parents;
};

const std::vector<Aggregate>& aggregates() {
    static const std::vector<Aggregate> all = {
        {"OFX", {""}},
        {"BANKMSGSRSV1", {"OFX"}},
        {"CREDITCARDMSGSRSV1", {"OFX"}},
        {"INVSTMTMSGSRSV1", {"OFX"}},
        {"STMTTRNRS", {"BANKMSGSRSV1"}},
        {"CCSTMTTRNRS", {"CREDITCARDMSGSRSV1"}},
        {"INVSTMTTRNRS", {"INVSTMTMSGSRSV1"}},
        {"STMTRS", {"STMTTRNRS"}},
        {"CCSTMTRS", {"CCSTMTTRNRS"}},
        {"INVSTMTRS", {"INVSTMTTRNRS"}},
        {"BANKACCTFROM", {}},  // anywhere, but only a statement's says whose lines follow
        {"CCACCTFROM", {}},
        {"INVACCTFROM", {}},
        {"BANKTRANLIST", {"STMTRS", "CCSTMTRS"}},
        {"INVTRANLIST", {"INVSTMTRS"}},
        {"INVBANKTRAN", {"INVTRANLIST"}},
        {"STMTTRN", {"BANKTRANLIST", "INVBANKTRAN"}},
    };
    return all;
}

const Aggregate* aggregateNamed(const std::string& name) {
    for (const auto& aggregate : aggregates())
        if (aggregate.name == name) return &aggregate;
    return nullptr;
}

bool isStatement(std::string_view name) {
    return name == "STMTRS" || name == "CCSTMTRS" || name == "INVSTMTRS";
}

struct OpenElement {
    std::string name;
    bool children = false;
    bool text = false;
};

RawBody scanBody(std::string_view body, const ReadLimits& limits) {
    RawBody raw;
    std::vector<OpenElement> stack;  // innermost last
    std::string accountId;
    bool accountGiven = false;  // in the statement open
    bool rootClosed = false;
    std::optional<RawLine> open;
    const auto refuse = [&] { raw.wellFormed = false; };
    const auto nameAt = [&](std::size_t depth) {
        return stack.size() > depth ? std::string_view(stack[stack.size() - 1 - depth].name)
                                    : std::string_view();
    };
    // Ends the innermost element; a line ends with its STMTTRN.
    const auto pop = [&](std::size_t end) {
        if (stack.back().name == "STMTTRN" && open) {
            open->end = end;
            raw.lines.push_back(std::move(*open));
            open.reset();
        }
        stack.pop_back();
    };
    // What may end without its end tag: an element holding no element, and none of those the
    // lines hang from.
    const auto leafLike = [](const OpenElement& element) {
        return !element.children && aggregateNamed(element.name) == nullptr;
    };
    const auto addText = [&](std::string_view text) {
        if (std::all_of(text.begin(), text.end(), isSpace)) return;
        if (!stack.empty())
            stack.back().text = true;
        else if (!rootClosed)
            refuse();
    };
    std::size_t textFrom = 0;
    std::size_t i = 0;
    while ((i = body.find('<', i)) != std::string_view::npos) {
        const std::size_t tagStart = i;
        std::size_t k = i + 1;
        // A '<' before anything but a name is text, as the parser reads it.
        if (k >= body.size() ||
            !(isLetter(body[k]) || body[k] == '/' || body[k] == '!' || body[k] == '?')) {
            i = k;
            continue;
        }
        const auto close = body.find('>', k);
        const auto next = body.find('<', k);
        if (close == std::string_view::npos || (next != std::string_view::npos && next < close)) {
            refuse();  // "<STMTTRN<TRNAMT>": a tag the next one closes
            i = k;
            continue;
        }
        const bool closing = body[k] == '/';
        if (closing) ++k;
        std::string name;
        while (k < close && (isLetter(body[k]) || (body[k] >= '0' && body[k] <= '9') ||
                             body[k] == '.' || body[k] == '-' || body[k] == '_'))
            name.push_back(upperAscii(body[k++]));
        // A tag is its name alone: no empty tag (</>), no declaration, comment or instruction
        // (they could hide tags from one reader and not the other), no attribute, and no '/'
        // before its '>' (the SGML parser would read <TAG/> as a tag running to the next '/').
        while (k < close && isSpace(body[k])) ++k;
        if (name.empty() || k != close) refuse();
        const std::size_t afterTag = close + 1;
        i = afterTag;
        addText(body.substr(textFrom, tagStart - textFrom));
        textFrom = afterTag;
        if (name.empty()) continue;
        if (name == "INVBANKTRAN" || name == "INVSTMTRS") raw.splittable = false;

        if (closing) {
            // Leaves, whose end tags SGML leaves out, end here; an element holding elements
            // must be ended by its own tag.
            std::size_t depth = 0;
            while (depth < stack.size() && nameAt(depth) != name) ++depth;
            if (depth == stack.size()) {
                refuse();  // the end of an element that is not open
                continue;
            }
            for (std::size_t d = 0; d < depth; ++d) {
                if (!leafLike(stack.back())) refuse();
                pop(tagStart);
            }
            if (isStatement(name) && !accountGiven) refuse();  // a statement of no account
            pop(afterTag);
            if (stack.empty() && name == "OFX") rootClosed = true;
            continue;
        }
        // An element holding text before this tag was a leaf: this tag ends it.
        if (!stack.empty() && stack.back().text) {
            if (!leafLike(stack.back())) refuse();  // text and elements mixed
            pop(tagStart);
        }
        if (rootClosed || (stack.empty() && name != "OFX")) refuse();  // one <OFX>, all inside
        if (const Aggregate* aggregate = aggregateNamed(name))
            if (!aggregate->parents.empty() &&
                std::find(aggregate->parents.begin(), aggregate->parents.end(), nameAt(0)) ==
                    aggregate->parents.end())
                refuse();
        const auto value = [&] {
            const auto end = body.find('<', afterTag);
            return decodedEntities(
                trimmed(body.substr(afterTag, end == std::string_view::npos ? std::string_view::npos
                                                                            : end - afterTag)));
        };
        if (isStatement(name)) accountGiven = false;
        if (name == "STMTTRN") {
            if (open) refuse();  // a line inside a line
            if (raw.lines.size() >= limits.maxLines) throwTooManyLines(limits);
            if (!accountGiven) refuse();
            if (!open) {
                open = RawLine{};
                open->begin = tagStart;
                open->accountId = accountId;
            }
        } else if (name == "ACCTID" && isStatement(nameAt(1)) &&
                   (nameAt(0) == "BANKACCTFROM" || nameAt(0) == "CCACCTFROM" ||
                    nameAt(0) == "INVACCTFROM")) {
            accountId = value();
            accountGiven = true;
        } else if (open && nameAt(0) == "STMTTRN") {
            if (name == "DTPOSTED")
                open->posted = value();
            else if (name == "TRNAMT")
                open->amount = value();
            else if (name == "FITID")
                open->fitid = value();
            else if (name == "NAME")
                open->name = value();
            else if (name == "MEMO")
                open->memo = value();
        }
        if (!stack.empty()) stack.back().children = true;
        stack.push_back({name});
    }
    addText(body.substr(textFrom));
    // The file may end inside leaves only (an SGML file after its last value).
    while (!stack.empty()) {
        if (!leafLike(stack.back())) refuse();
        pop(body.size());
    }
    if (!rootClosed) refuse();
    if (open) {
        refuse();
        open->end = body.size();
        raw.lines.push_back(std::move(*open));
    }
    return raw;
}

// What libofx gives of a line.
struct ParsedLine {
    std::string accountId;
    std::optional<std::string> fitid;
};

int collectLine(const OfxTransactionData data, void* sink) {
    // Trades of securities are not lines of a bank account (and have no <STMTTRN> of their own).
    if (data.invtransactiontype_valid && data.invtransactiontype != OFX_INVBANKTRAN) return 0;
    ParsedLine line;
    if (data.account_id_valid) line.accountId = data.account_id;
    if (data.fi_id_valid) line.fitid = std::string(data.fi_id);
    static_cast<std::vector<ParsedLine>*>(sink)->push_back(std::move(line));
    return 0;
}

// A folder of our own in the system's temporary folder (nobody else can put a file beside ours,
// the parser looks for a catalog there), holding the one file libofx reads; both removed on
// destruction, whatever happened.
class PrivateFile {
public:
    PrivateFile() {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        std::string folder = (base / "mivelo-ofx-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) throw StatementError(kUnavailable);
        folder_ = folder;
        path_ = folder_ + "/releve.ofx";
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            ::rmdir(folder_.c_str());
            throw StatementError(kUnavailable);
        }
    }
    ~PrivateFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    void write(std::string_view text) {
        if (::ftruncate(fd_, 0) != 0) throw StatementError(kUnavailable);
        std::size_t done = 0;
        while (done < text.size()) {
            const auto n =
                ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n <= 0) throw StatementError(kUnavailable);
            done += static_cast<std::size_t>(n);
        }
    }
    const std::string& path() const { return path_; }

private:
    static constexpr const char* kUnavailable =
        "Le relevé n’a pas pu être lu : le serveur n’a pas pu écrire son fichier temporaire.";
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

// libofx keeps its state and its message switches in globals: one file at a time.
std::mutex& libofxMutex() {
    static std::mutex mutex;
    return mutex;
}

void silenceLibofx() {
    // Its messages go to the standard error of the process: none of them is for the server's log.
    ofx_PARSER_msg = ofx_DEBUG_msg = ofx_DEBUG1_msg = ofx_DEBUG2_msg = ofx_DEBUG3_msg = 0;
    ofx_DEBUG4_msg = ofx_DEBUG5_msg = ofx_STATUS_msg = ofx_INFO_msg = 0;
    ofx_WARNING_msg = ofx_ERROR_msg = ofx_show_position = 0;
}

void parse(PrivateFile& file, std::string_view text, std::vector<ParsedLine>& lines) {
    file.write(text);
    LibofxContextPtr context = libofx_get_new_context();
    ofx_set_transaction_cb(context, collectLine, &lines);
    // The return value says whether the parser complained, which it does about many banks'
    // files it reads well: what it gave is checked against the text instead.
    libofx_proc_file(context, file.path().c_str(), OFX);
    libofx_free_context(context);
}

// What libofx reads: ASCII only, byte for byte the body (the lines keep their places in it).
std::string asciiOnly(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return out;
}

constexpr std::string_view kSgmlHeader =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:NONE\n"
    "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n";
constexpr std::string_view kXmlHeader =
    "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\" "
    "SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n";

std::vector<ParsedLine> parseWithLibofx(std::string_view header, std::string_view body,
                                        const RawBody& raw) {
    // The text around the lines, each piece with the index of the line it comes before (the count
    // for the end); what is only spaces between two lines is left out.
    std::vector<std::pair<std::size_t, std::string_view>> around;
    const std::size_t count = raw.lines.size();
    std::size_t aroundText = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k <= count; ++k) {
        const std::size_t next = k < count ? raw.lines[k].begin : body.size();
        const auto piece = body.substr(at, next - at);
        if (std::any_of(piece.begin(), piece.end(), [](char c) { return !isSpace(c); })) {
            around.emplace_back(k, piece);
            aroundText += piece.size();
        }
        if (k < count) at = raw.lines[k].end;
    }
    std::size_t parts = raw.splittable ? (count + kLinesPerPart - 1) / kLinesPerPart : 1;
    parts = std::clamp<std::size_t>(parts, 1,
                                    1 + kRepeatedTextBudget / std::max<std::size_t>(aroundText, 1));

    std::vector<ParsedLine> parsed;
    const std::lock_guard lock(libofxMutex());
    silenceLibofx();
    PrivateFile file;
    std::string text;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t first = count * part / parts;
        const std::size_t last = count * (part + 1) / parts;
        text.assign(header);
        std::size_t piece = 0;
        for (std::size_t k = first; k < last; ++k) {
            while (piece < around.size() && around[piece].first <= k)
                text += around[piece++].second;
            const auto& line = raw.lines[k];
            text += '\n';  // a line of the file for each line of the statement
            text.append(body.substr(line.begin, line.end - line.begin));
        }
        while (piece < around.size()) text += around[piece++].second;
        text += '\n';
        parse(file, text, parsed);
    }
    return parsed;
}

}  // namespace

ReadResult readOfxStatement(const SourceText& source, const ReadLimits& limits) {
    ReadResult result;
    result.format = StatementFormat::Ofx;
    const auto start = findIgnoringCase(source.bytes, "<OFX>");
    if (start == std::string_view::npos)
        throw StatementError(
            "Ce fichier n’est pas un relevé OFX lisible : il n’a pas d’élément <OFX>.");
    const std::string_view prolog = source.bytes.substr(0, start);
    const bool xml = findIgnoringCase(prolog, "<?xml") != std::string_view::npos;
    const DecodedText decoded = decodeSource(source, declaredEncoding(prolog));
    result.encoding = std::string(encodingName(decoded.encoding));

    const auto bodyStart = findIgnoringCase(decoded.text, "<OFX>");
    if (bodyStart == std::string::npos) throw StatementError(kBroken);
    const std::string body = normalisedBody(std::string_view(decoded.text).substr(bodyStart));
    const RawBody raw = scanBody(body, limits);
    if (raw.lines.empty()) throw StatementError("Ce relevé OFX ne contient aucune opération.");
    if (!raw.wellFormed) throw StatementError(kBroken);

    const auto parsed = parseWithLibofx(xml ? kXmlHeader : kSgmlHeader, asciiOnly(body), raw);
    // Every line of the text, and only those, in the same order: else the values read here
    // could be given to another line than libofx's.
    if (parsed.size() != raw.lines.size()) throw StatementError(kBroken);

    SkippedLines skipped;
    std::map<std::string, std::size_t> byAccount;
    std::vector<int> rows;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const auto& line = parsed[i];
        const auto& text = raw.lines[i];
        const std::string fitid(trimmed(text.fitid));
        if (line.fitid && !fitid.empty() &&
            asciiOnly(fitid).rfind(std::string(trimmed(*line.fitid)), 0) != 0)
            throw StatementError(kBroken);
        const std::string account = line.accountId.empty() ? text.accountId : line.accountId;
        auto [it, added] = byAccount.try_emplace(account, result.statements.size());
        if (added) {
            // The number as written: nothing libofx made of the file reaches the person.
            result.statements.push_back(Statement{cleanTitle(text.accountId), {}});
            rows.push_back(0);
        }
        const int row = ++rows[it->second];
        // DTPOSTED: YYYYMMDD, then perhaps a time and a zone; the day is the bank's.
        const auto posted = trimmed(text.posted);
        const auto date = posted.size() >= 8 && posted.substr(0, 8).find_first_not_of(
                                                    "0123456789") == std::string_view::npos
                              ? parseDateInOrder(posted.substr(0, 8), DateOrder::YearMonthDay)
                              : std::nullopt;
        if (!date) {
            skipped.noDate(row);
            continue;
        }
        const auto cents = parseCents(text.amount, 0);
        if (!cents) {
            skipped.noAmount(row);
            continue;
        }
        if (*cents == 0) {
            skipped.zeroAmount(row);
            continue;
        }
        StatementLine statementLine;
        statementLine.row = row;
        statementLine.date = *date;
        statementLine.cents = *cents;
        statementLine.title = combineLabels(text.name, text.memo);
        if (statementLine.title.empty()) statementLine.title = kUntitled;
        const std::string externalId = cleanTitle(fitid);
        if (!externalId.empty()) statementLine.externalId = externalId;
        result.statements[it->second].lines.push_back(std::move(statementLine));
    }
    skipped.appendWarnings(result.warnings);
    std::erase_if(result.statements, [](const Statement& s) { return s.lines.empty(); });
    if (result.statements.empty()) throw StatementError(kNoLines);
    return result;
}

}  // namespace mivelo::server::imports
