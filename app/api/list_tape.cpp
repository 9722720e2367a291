// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/list_tape.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo::list_tape {

namespace {

namespace dom = simdjson::dom;

// Replies are two or three levels deep; anything deeper is left to the general path, which
// refuses what is nested too deep to copy safely.
constexpr size_t kFastDepth = 64;

// The root of what `parser` parsed last.
Value rootOf(const dom::parser& parser) {
    return Value(parser.doc.tape.get(), parser.doc.string_buf.get(), parser.doc.tape.get() + 1);
}

// The last value under the key, as a lookup in the general parser's object finds it.
std::optional<Value> lastMember(Value object, std::string_view key) {
    std::optional<Value> found;
    object.forEachMember([&](std::string_view name, Value value) {
        if (name == key) found = value;
    });
    return found;
}

// A parser and its buffers are kept per thread between replies: with a fresh one, a long reply
// spends far longer getting fresh pages for the buffers from the system than parsing. A pool
// thread ends after a while idle, and takes its parser with it.
struct KeptParser {
    dom::parser parser;
    std::vector<char> stretch;  // the text of a long reply, a stretch at a time
    bool inUse = false;
};

// One per thread, whatever the rows are read into.
KeptParser& keptParser() {
    thread_local KeptParser kept;
    return kept;
}

// The thread's kept parser for the time of one reading, or fresh ones for a reading nested in
// another on the same thread.
class ParserLease {
public:
    ParserLease() : kept_(keptParser()), nested_(kept_.inUse) { kept_.inUse = true; }
    ~ParserLease() { kept_.inUse = nested_; }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;

    dom::parser& parser() { return nested_ ? fresh_ : kept_.parser; }
    std::vector<char>& stretch() { return nested_ ? freshStretch_ : kept_.stretch; }

    // Room to parse `size` bytes; false when the memory cannot be had.
    bool fit(size_t size) {
        dom::parser& p = parser();
        if (p.max_depth() == kFastDepth && p.capacity() >= size) return true;
        return p.allocate(std::max(size, p.capacity()), kFastDepth) == simdjson::SUCCESS;
    }

private:
    KeptParser& kept_;
    const bool nested_;
    dom::parser fresh_;
    std::vector<char> freshStretch_;
};

// --- A long list a stretch at a time. ------------------------------------------------------------
// Parsed whole, a long reply leaves a tree several times its size, far beyond the caches, which
// the reading then walks through once more. Parsed a stretch of lines at a time, each stretch is
// read while its tree is still in the cache, and the stretch's buffer serves again for the next.

constexpr size_t kStretch = 64 * 1024;
// A bare list at least this long is read in stretches.
constexpr size_t kStretchedFrom = 4 * kStretch;

// The bytes of a reply in the order they arrived.
class BodyCursor {
public:
    explicit BodyCursor(const ReceivedReply& reply) : reply_(reply) { skipEmpty(); }

    bool atEnd() const { return piece_ > static_cast<size_t>(reply_.bodyPieces.size()); }
    // Copies the next bytes, at most `most`; how many.
    size_t copyTo(char* to, size_t most) {
        const QByteArray& piece = current();
        const size_t taken = std::min(most, static_cast<size_t>(piece.size()) - at_);
        std::memcpy(to, piece.constData() + at_, taken);
        at_ += taken;
        skipEmpty();
        return taken;
    }

private:
    const QByteArray& current() const {
        return piece_ == 0 ? reply_.body : reply_.bodyPieces[qsizetype(piece_ - 1)];
    }
    void skipEmpty() {
        while (!atEnd() && at_ == static_cast<size_t>(current().size())) {
            ++piece_;
            at_ = 0;
        }
    }

    const ReceivedReply& reply_;
    size_t piece_ = 0;  // 0: the body, then the pieces
    size_t at_ = 0;
};

// A blank between JSON tokens.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where to cut a stretch of `length` bytes: the last comma that follows a closing brace and comes
// before an opening one, blanks allowed around it, looked for down to `lowest` (at least 2); 0 when
// there is none. It ends a line of the list unless it lies within a text or a deeper list.
size_t cutIn(const char* text, size_t length, size_t lowest) {
    for (size_t at = length - 2; at >= lowest; --at) {
        if (text[at] != ',') continue;
        size_t before = at - 1;
        while (before > 0 && isBlank(text[before])) --before;
        size_t after = at + 1;
        while (after < length && isBlank(text[after])) ++after;
        if (text[before] == '}' && after < length && text[after] == '{') return at;
    }
    return 0;
}

}  // namespace

bool forEachListObject(const QByteArray& body, const Expect& expect, const Row& row) {
    ParserLease lease;
    dom::parser& parser = lease.parser();
    const size_t size = static_cast<size_t>(body.size());
    if (!lease.fit(size)) return false;

    // A body put together with room after it (wholeBody) is read where it lies; any other is first
    // copied by the parser into a buffer of its own with that room.
    QByteArray shared = body;  // data_ptr() is not const; a copy shares the block without detaching
    const bool roomAfter = shared.data_ptr().freeSpaceAtEnd() >= kReadingPadding;
    dom::element parsed;
    if (parser.parse(body.constData(), size, !roomAfter).get(parsed) != simdjson::SUCCESS)
        return false;

    // The same unwrapping as ApiClient::list.
    const Value root = rootOf(parser);
    std::optional<Value> taken = root;
    if (root.kind() == Value::kObject) {
        taken.reset();
        for (const char* key :
             {"data", "items", "results", "rows", "banks", "transactions", "recurring"}) {
            const std::optional<Value> value = lastMember(root, key);
            if (value && !value->isNull()) {
                taken = value;
                break;
            }
        }
        if (!taken) taken = lastMember(root, "categories");
        if (!taken) return true;  // no list: no rows
    }
    if (taken->kind() != Value::kArray) return true;
    expect(taken->count());
    taken->forEachItem([&row](Value item) {
        if (item.kind() == Value::kObject) row(item);
    });
    return true;
}

bool readsInStretches(const ReceivedReply& reply, size_t size) {
    if (size < kStretchedFrom) return false;
    for (qsizetype piece = -1; piece < reply.bodyPieces.size(); ++piece) {
        for (const char c : piece < 0 ? reply.body : reply.bodyPieces[piece]) {
            if (c == '[') return true;
            if (!isBlank(c)) return false;
        }
    }
    return false;
}

bool forEachListObjectInStretches(const ReceivedReply& reply, size_t size, const Expect& expect,
                                  const Row& row) {
    ParserLease lease;
    dom::parser& parser = lease.parser();
    std::vector<char>& buffer = lease.stretch();
    // A buffer grown for a line longer than a stretch, or for a list that gave no place to cut, is
    // not kept for the next reading.
    struct Trim {
        std::vector<char>& buffer;
        ~Trim() {
            if (buffer.capacity() > 4 * kStretch) std::vector<char>().swap(buffer);
        }
    } trim{buffer};
    BodyCursor input(reply);
    size_t length = 0;  // bytes in the buffer
    size_t lowest = 2;  // where the search for a cut stops: below, the buffer was searched already
    size_t wanted = kStretch;
    size_t readBytes = 0;
    bool estimated = false;
    for (;;) {
        if (buffer.size() < wanted + static_cast<size_t>(kReadingPadding))
            buffer.resize(wanted + static_cast<size_t>(kReadingPadding));
        while (length < wanted && !input.atEnd())
            length += input.copyTo(buffer.data() + length, wanted - length);
        const bool last = input.atEnd();
        size_t end = length;
        if (!last) {
            const size_t cut = cutIn(buffer.data(), length, lowest);
            if (cut == 0) {  // a line longer than the stretch
                // Blanks after a comma near the end may hide a cut that the next bytes show.
                lowest = std::max<size_t>(length - std::min<size_t>(length, 64), 2);
                wanted = std::max(wanted * 2, length + 1);
                continue;
            }
            buffer[cut] = ']';
            end = cut + 1;
        }
        // Room for any stretch of the usual length, so that the parser does not grow at each
        // stretch a little longer than those before.
        if (!lease.fit(std::max(end, kStretch))) return false;
        dom::element parsed;
        if (parser.parse(buffer.data(), end, false).get(parsed) != simdjson::SUCCESS) return false;
        const Value rows = rootOf(parser);
        if (rows.kind() != Value::kArray) return false;
        readBytes += end;
        if (!estimated) {
            estimated = true;
            const size_t count = rows.count();
            expect(last ? count
                        : count + count * (size - std::min(size, readBytes)) /
                                      std::max<size_t>(readBytes, 1));
        }
        rows.forEachItem([&row](Value item) {
            if (item.kind() == Value::kObject) row(item);
        });
        if (last) return true;
        // What follows the cut, from the next line on, opened with a bracket.
        const size_t rest = length - end;
        std::memmove(buffer.data() + 1, buffer.data() + end, rest);
        buffer[0] = '[';
        length = rest + 1;
        lowest = 2;
        wanted = std::max(kStretch, length);
    }
}

Json toJson(Value value) {
    switch (value.kind()) {
        case Value::kArray: {
            Json array = Json::array();
            value.forEachItem([&array](Value item) { array.push_back(toJson(item)); });
            return array;
        }
        case Value::kObject: {
            Json object = Json::object();
            // A repeated key keeps its last value, as in the general parser.
            value.forEachMember([&object](std::string_view key, Value member) {
                object[std::string(key)] = toJson(member);
            });
            return object;
        }
        case Value::kInt64: {
            const int64_t number = value.int64();
            return number >= 0 ? Json(static_cast<uint64_t>(number)) : Json(number);
        }
        case Value::kUint64:
            return Json(value.uint64());
        case Value::kDouble:
            return Json(value.real());
        case Value::kString:
            return Json(std::string(value.text()));
        case Value::kTrue:
        case Value::kFalse:
            return Json(value.flag());
        case Value::kNull:
            break;
    }
    return Json(nullptr);
}

bool mayReadFast(const ReceivedReply& reply) {
    if (reply.status < 200 || reply.status >= 300) return false;
    const ContentType type = parseContentType(reply.contentType);
    const QByteArray charset = type.charset.toLower();
    return charset.isEmpty() ? type.mediaType == "application/json" : charset == "utf-8";
}

size_t keptParserCapacity() { return keptParser().parser.capacity(); }

}  // namespace mivelo::list_tape
