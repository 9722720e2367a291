// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/list_reading.h"

#include "app/api/value_rules.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivelo {

namespace {

namespace dom = simdjson::dom;

static_assert(kReadingPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

// Replies are two or three levels deep; anything deeper is left to the general path, which
// refuses what is nested too deep to copy safely.
constexpr size_t kFastDepth = 64;

// The tape is the parser's own inner form (`dom::document::tape`, `string_buf`), documented for its
// 3.x versions only: another major version must be checked against the layout below before it is
// allowed here (and in the build's find_package).
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "the tape layout read below is the one of simdjson 3");

// A value of the parsed text, read straight from the parser's tape, whose base pointers are held
// here rather than looked up through the document on each access. The tape holds one 64-bit word
// per value, in the order of the text (two for a number: its bits are in the second), with the
// kind of value in the top byte. A text's word gives where the text lies among the parser's texts:
// its length in 4 bytes, then its bytes. A list's or an object's word gives, in its low 32 bits,
// the index of the word after its end, which closes it; an object's members are a key (a text)
// and its value, in turn.
class Value {
public:
    enum Kind : uint8_t {
        kArray = '[',
        kObject = '{',
        kInt64 = 'l',
        kUint64 = 'u',
        kDouble = 'd',
        kString = '"',
        kTrue = 't',
        kFalse = 'f',
        kNull = 'n',
    };

    Value(const uint64_t* tape, const uint8_t* texts, const uint64_t* word)
        : tape_(tape), texts_(texts), word_(word) {}
    // The root of what `parser` parsed last.
    static Value root(const dom::parser& parser) {
        return Value(parser.doc.tape.get(), parser.doc.string_buf.get(), parser.doc.tape.get() + 1);
    }

    Kind kind() const { return static_cast<Kind>(*word_ >> 56); }
    bool isNull() const { return kind() == kNull; }
    bool isBool() const { return kind() == kTrue || kind() == kFalse; }
    bool flag() const { return kind() == kTrue; }
    // Where a text lies among the parser's texts: its length, then its bytes, then a zero byte.
    const uint8_t* textAt() const { return texts_ + (*word_ & kPayload); }
    std::string_view text() const {
        const uint8_t* at = textAt();
        uint32_t size;
        std::memcpy(&size, at, sizeof size);
        return std::string_view(reinterpret_cast<const char*>(at + sizeof size), size);
    }
    int64_t int64() const { return static_cast<int64_t>(word_[1]); }
    uint64_t uint64() const { return word_[1]; }
    double real() const {
        double number;
        std::memcpy(&number, word_ + 1, sizeof number);
        return number;
    }

    const uint64_t* word() const { return word_; }
    // The value at `word` of the same tape.
    Value at(const uint64_t* word) const { return Value(tape_, texts_, word); }
    // The word after the value.
    const uint64_t* next() const {
        switch (kind()) {
            case kArray:
            case kObject:
                return tape_ + static_cast<uint32_t>(*word_);
            case kInt64:
            case kUint64:
            case kDouble:
                return word_ + 2;
            default:
                return word_ + 1;
        }
    }
    // A list's items or an object's members: from the word after the opening one to the closing one.
    const uint64_t* first() const { return word_ + 1; }
    const uint64_t* last() const { return tape_ + static_cast<uint32_t>(*word_) - 1; }

    // Calls `item(value)` for each item of a list.
    template <typename Item>
    void forEachItem(Item&& item) const {
        for (const uint64_t* word = first(); word != last();) {
            const Value value = at(word);
            word = value.next();
            item(value);
        }
    }
    // Calls `member(key, value)` for each member of an object, in order.
    template <typename Member>
    void forEachMember(Member&& member) const {
        for (const uint64_t* word = first(); word != last();) {
            const std::string_view key = at(word).text();
            const Value value = at(word + 1);
            word = value.next();
            member(key, value);
        }
    }
    // The number of items of a list.
    size_t count() const {
        const size_t known = (*word_ >> 32) & kCountMask;
        if (known < kCountMask) return known;
        size_t counted = 0;
        forEachItem([&counted](Value) { ++counted; });
        return counted;
    }

private:
    static constexpr uint64_t kPayload = (uint64_t(1) << 56) - 1;
    static constexpr uint64_t kCountMask = 0xFFFFFF;  // a larger count is not kept on the tape

    const uint64_t* tape_;
    const uint8_t* texts_;
    const uint64_t* word_;
};

// The value as the general parser would have built it: a non-negative integer is unsigned there.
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

// Calls `expect(count)` with the number of rows, then `row` with each object of the list, in
// order; false, having called neither, when the fast parser refuses the body.
template <typename Expect, typename Row>
bool forEachListObject(const QByteArray& body, Expect&& expect, Row&& row) {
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
    const Value root = Value::root(parser);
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

// Whether the reply is a bare list long enough to be read in stretches. A long body is held in
// its pieces, `body` then left empty.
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

// forEachListObject over a bare list in stretches, each cut after a line of the list and closed
// with a bracket, the next opened with one; `expect` gets an estimate made from the first
// stretch. False when a stretch does not parse: a cut that fell within a text or a deeper list
// leaves one that does not, as does a body that is not a valid list; the rows already given
// then stand for nothing, and the body is to be read whole. When every stretch parses, the body
// is exactly the list of their lines, in order: the same rows as the reading of the whole.
template <typename Expect, typename Row>
bool forEachListObjectInStretches(const ReceivedReply& reply, size_t size, Expect&& expect,
                                  Row&& row) {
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
        const Value rows = Value::root(parser);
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

// --- Transactions straight from the parsed text. ---------------------------------------------------
// Each reading below gives what the rule of the same name in value_rules gives for the value the
// general parser builds from the same text.

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename T>
T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T>
T load(const uint8_t* p) {
    return load<T>(reinterpret_cast<const char*>(p));
}

// Equality of two short texts without a call: loads that may overlap, all within the texts. The
// tables below compare a text with the one of the line before for every field of every line.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
    const size_t size = a.size();
    if (size != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (size >= 8) {
        for (size_t at = 0; at + 8 < size; at += 8)
            if (load<uint64_t>(x + at) != load<uint64_t>(y + at)) return false;
        return load<uint64_t>(x + size - 8) == load<uint64_t>(y + size - 8);
    }
    if (size >= 4)
        return load<uint32_t>(x) == load<uint32_t>(y) &&
               load<uint32_t>(x + size - 4) == load<uint32_t>(y + size - 4);
    if (size >= 2)
        return load<uint16_t>(x) == load<uint16_t>(y) &&
               load<uint16_t>(x + size - 2) == load<uint16_t>(y + size - 2);
    return size == 0 || *x == *y;
}

struct SameText {
    bool operator()(std::string_view a, std::string_view b) const { return sameText(a, b); }
};

// jsonTextForm of the value.
QString textForm(Value value) {
    switch (value.kind()) {
        case Value::kString:
            return fromUtf8(value.text());
        case Value::kInt64:
            return QString::number(value.int64());
        case Value::kUint64:
            return QString::number(value.uint64());
        case Value::kDouble:
            return shortestDoubleText(value.real());
        case Value::kTrue:
            return QStringLiteral("true");
        case Value::kFalse:
            return QStringLiteral("false");
        case Value::kNull:
            return QStringLiteral("null");
        default:
            return jsonTextForm(toJson(value));
    }
}

bool isOneTrueYes(const QString& text) {
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("yes");
}

// amountValue
Money amountOf(Value value) {
    std::optional<Money> cents;
    switch (value.kind()) {
        case Value::kNull:
            return Money();
        case Value::kInt64:
            cents = moneyFromWholeNumber(qint64(value.int64()), kMaxAmount);
            break;
        case Value::kUint64:
            cents = moneyFromWholeNumber(quint64(value.uint64()), kMaxAmount);
            break;
        case Value::kDouble:
            cents = moneyFromNumber(value.real(), kMaxAmount);
            break;
        default: {
            QString text = textForm(value);
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            if (!parseDecimalText(text)) return Money();
            cents = moneyFromDecimalText(text, kMaxAmount);
            break;
        }
    }
    if (!cents) logRefusedAmount(textForm(value), kMaxAmount);
    return cents.value_or(Money());
}

// toBool
bool flagOf(Value value) {
    if (value.isBool()) return value.flag();
    if (value.isNull()) return false;
    return isOneTrueYes(textForm(value).toLower());
}

// transferFlag
bool transferFlagOf(Value value) {
    if (value.isBool()) return value.flag();
    if (value.isNull()) return false;
    return textForm(value) == QLatin1String("1");
}

// Copies of texts that the tables below keep from line to line: a long reply is parsed a stretch
// at a time, and each stretch overwrites the parsed texts of the one before.
class KeptTexts {
public:
    std::string_view keep(std::string_view text) {
        if (text.empty()) return std::string_view("", 0);
        if (text.size() > room_) {
            const size_t size = std::max(kBlock, text.size());
            blocks_.push_back(std::make_unique<char[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        std::memcpy(next_, text.data(), text.size());
        const std::string_view kept(next_, text.size());
        next_ += text.size();
        room_ -= text.size();
        return kept;
    }

private:
    static constexpr size_t kBlock = 16 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t room_ = 0;
};

// The texts that many lines share (user, category, account), each distinct one added to the list
// once.
class SharedTexts {
public:
    explicit SharedTexts(TransactionList& list) : list_(list) {}

    // The list's index of the value's jsonTextForm. `slot` names the field: a field most often
    // repeats its value of the line before (the user, the account), which is checked first.
    [[gnu::always_inline]] TransactionList::TextIndex indexOf(Value value, size_t slot) {
        const Last& last = last_[slot];
        if (value.kind() == Value::kString) {
            if (last.kind == Last::kText && sameText(last.text, value.text())) return last.index;
        } else if (value.kind() == Value::kInt64) {
            if (last.kind == Last::kNumber && last.number == value.int64()) return last.index;
        }
        return lookUp(value, slot);
    }

    static constexpr size_t kSlots = 16;  // at least one per field

private:
    // indexOf past the value of the line before.
    [[gnu::noinline]] TransactionList::TextIndex lookUp(Value value, size_t slot) {
        Last& last = last_[slot];
        switch (value.kind()) {
            case Value::kString: {
                const std::string_view text = value.text();
                TransactionList::TextIndex index;
                std::string_view kept;
                if (const auto it = texts_.find(text); it != texts_.end()) {
                    index = it->second;
                    kept = it->first;
                } else {
                    index = list_.addText(fromUtf8(text));
                    if (texts_.size() < kMaxTexts) {
                        kept = keptTexts_.keep(text);
                        texts_.emplace(kept, index);
                    }
                }
                last = kept.data() ? Last{Last::kText, kept, 0, index} : Last{};
                return index;
            }
            case Value::kInt64: {
                // The server writes its ids as numbers.
                const int64_t number = value.int64();
                TransactionList::TextIndex index;
                if (const auto it = numbers_.find(number); it != numbers_.end()) {
                    index = it->second;
                } else {
                    index = list_.addText(QString::number(number));
                    if (numbers_.size() < kMaxTexts) numbers_.emplace(number, index);
                }
                last = Last{Last::kNumber, {}, number, index};
                return index;
            }
            default:
                return list_.addText(textForm(value));
        }
    }

    // Bounded: values that never repeat would only make the tables grow.
    static constexpr size_t kMaxTexts = 4096;
    struct Last {
        enum Kind { kNone, kText, kNumber } kind = kNone;
        std::string_view text;
        int64_t number = 0;
        TransactionList::TextIndex index = TransactionList::kNoText;
    };
    TransactionList& list_;
    KeptTexts keptTexts_;  // the tables' texts
    std::array<Last, kSlots> last_{};
    std::unordered_map<std::string_view, TransactionList::TextIndex, std::hash<std::string_view>,
                       SameText>
        texts_;
    std::unordered_map<int64_t, TransactionList::TextIndex> numbers_;
};

// A text of the line's own (id, title, transfer): its jsonTextForm, added to the list's block.
[[gnu::noinline]] TransactionList::OwnText ownTextOfAny(Value value, TransactionList& list) {
    // An integer's decimal digits, as QString::number writes them.
    const auto digitsOf = [&list](auto number) {
        std::array<char, 24> digits;
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        return list.addOwnText(
            std::string_view(digits.data(), static_cast<size_t>(end - digits.data())));
    };
    switch (value.kind()) {
        case Value::kString:
            return list.addOwnText(value.text());
        case Value::kInt64:
            return digitsOf(value.int64());
        case Value::kUint64:
            return digitsOf(value.uint64());
        default: {
            const QByteArray utf8 = textForm(value).toUtf8();
            return list.addOwnText(
                std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        }
    }
}

[[gnu::always_inline]] inline TransactionList::OwnText ownTextOf(Value value,
                                                                 TransactionList& list) {
    return value.kind() == Value::kString ? list.addOwnText(value.text())
                                          : ownTextOfAny(value, list);
}

// Texts of 8 to 16 bytes (every date the server writes) to numbers, in an open table keyed by two
// loads: cheaper than hashing the bytes, and a reply has a date on every line.
class ShortTextTable {
public:
    // The number kept for the text; nullptr when there is none or the text is of another length.
    const uint32_t* find(std::string_view text) const {
        if (!fits(text) || slots_.empty()) return nullptr;
        const Key key = keyOf(text);
        const size_t mask = slots_.size() - 1;
        for (size_t at = slotOf(key) & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.key.size == 0) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    // False, keeping nothing, when the text is of another length or the table is full.
    bool insert(std::string_view text, uint32_t value) {
        if (!fits(text) || used_ == kMaxUsed) return false;
        // Never more than half full; it starts small, as most replies hold a few hundred days.
        if (2 * (used_ + 1) > slots_.size()) grow();
        place(Slot{keyOf(text), value});
        ++used_;
        return true;
    }

private:
    static constexpr size_t kMaxUsed = 8192;

    // The first and the last eight bytes, which overlap below 16: with the length, the whole text.
    struct Key {
        uint64_t head = 0;
        uint64_t tail = 0;
        uint32_t size = 0;  // 0: an empty slot
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        uint32_t value = 0;
    };

    static bool fits(std::string_view text) { return text.size() >= 8 && text.size() <= 16; }
    static Key keyOf(std::string_view text) {
        return Key{load<uint64_t>(text.data()), load<uint64_t>(text.data() + text.size() - 8),
                   static_cast<uint32_t>(text.size())};
    }
    // The high bits mix every byte of the key; the table takes as many as it has slots for.
    static size_t slotOf(const Key& key) {
        const uint64_t mixed =
            (key.head * 0x9E3779B97F4A7C15ull) ^ (key.tail * 0xC2B2AE3D27D4EB4Full) ^ key.size;
        return static_cast<size_t>((mixed * 0x9E3779B97F4A7C15ull) >> 40);
    }

    void place(const Slot& slot) {
        const size_t mask = slots_.size() - 1;
        size_t at = slotOf(slot.key) & mask;
        while (slots_[at].key.size != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }

    void grow() {
        std::vector<Slot> old =
            std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 256 : slots_.size() * 4));
        for (const Slot& slot : old)
            if (slot.key.size != 0) place(slot);
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// dateValue, or the time of loading where it gives none: the list's index of the date. Each
// distinct text is read once, a history has a few thousand distinct days.
class Dates {
public:
    Dates(TransactionList& list, const QDateTime& loadedAt) : list_(list), loadedAt_(loadedAt) {}

    uint32_t indexOf(const std::optional<Value>& value) {
        if (!value || value->isNull()) return loadedAtIndex();
        if (value->kind() != Value::kString) return indexOf(parseIsoDateTime(textForm(*value)));
        const std::string_view text = value->text();
        // A history comes ordered by date: most lines repeat the day of the line before.
        if (lastSize_ != kNoLast && sameText(std::string_view(last_.data(), lastSize_), text))
            return lastIndex_;
        uint32_t index;
        if (const uint32_t* known = shortTexts_.find(text)) {
            index = *known;
        } else if (const auto it = dates_.find(text); it != dates_.end()) {
            index = it->second;
        } else {
            index = indexOf(parse(text));
            if (!shortTexts_.insert(text, index) && dates_.size() < kMaxDates)
                dates_.emplace(keptTexts_.keep(text), index);
        }
        if (text.size() <= last_.size()) {
            std::memcpy(last_.data(), text.data(), text.size());
            lastSize_ = text.size();
            lastIndex_ = index;
        } else {
            lastSize_ = kNoLast;
        }
        return index;
    }

private:
    static constexpr size_t kMaxDates = 8192;

    uint32_t indexOf(const std::optional<QDateTime>& date) {
        return date ? list_.addDate(*date) : loadedAtIndex();
    }

    uint32_t loadedAtIndex() {
        if (!loadedAtIndex_) loadedAtIndex_ = list_.addDate(loadedAt_);
        return *loadedAtIndex_;
    }

    static std::optional<QDateTime> parse(std::string_view text) {
        // Short ASCII texts, which every date is, need no QString.
        std::array<char16_t, 48> wide;
        if (text.size() > wide.size() || std::any_of(text.begin(), text.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x80;
            }))
            return parseIsoDateTime(fromUtf8(text));
        std::copy(text.begin(), text.end(), wide.begin());
        return parseIsoDateTime(QStringView(wide.data(), static_cast<qsizetype>(text.size())));
    }

    TransactionList& list_;
    const QDateTime& loadedAt_;
    std::optional<uint32_t> loadedAtIndex_;
    ShortTextTable shortTexts_;
    KeptTexts keptTexts_;  // the texts of dates_
    std::unordered_map<std::string_view, uint32_t, std::hash<std::string_view>, SameText> dates_;
    // A copy of the date text of the line before, when it fits.
    static constexpr size_t kNoLast = SIZE_MAX;
    std::array<char, 32> last_{};
    size_t lastSize_ = kNoLast;
    uint32_t lastIndex_ = 0;
};

enum Field {
    kId,
    kUserId,
    kTitle,
    kCategoryName,
    kCategory,
    kCategoryId,
    kAmount,
    kIsIncome,
    kTransactionDate,
    kRecurringId,
    kBankAccountId,
    kBankId,
    kIsTransfer,
    kTransferId,
    kFieldCount
};
static_assert(kFieldCount <= SharedTexts::kSlots);

constexpr std::array<std::string_view, kFieldCount> kFieldNames{"id",
                                                                "user_id",
                                                                "title",
                                                                "category_name",
                                                                "category",
                                                                "category_id",
                                                                "amount",
                                                                "is_income",
                                                                "transaction_date",
                                                                "recurring_id",
                                                                "bank_account_id",
                                                                "bank_id",
                                                                "is_transfer",
                                                                "transfer_id"};

// Whether the key, known to be as long as `name`, is `name`: sameText with a size known here.
template <size_t N>
bool named(const char* key, const char (&name)[N]) {
    return sameText(std::string_view(key, N - 1), std::string_view(name, N - 1));
}

// The field a key names, kFieldCount for any other key. Called for every key of every line, so
// the length picks the candidates.
Field fieldOf(std::string_view key) {
    const char* k = key.data();
    switch (key.size()) {
        case 2:
            return named(k, "id") ? kId : kFieldCount;
        case 5:
            return named(k, "title") ? kTitle : kFieldCount;
        case 6:
            return named(k, "amount") ? kAmount : kFieldCount;
        case 7:
            if (named(k, "user_id")) return kUserId;
            return named(k, "bank_id") ? kBankId : kFieldCount;
        case 8:
            return named(k, "category") ? kCategory : kFieldCount;
        case 9:
            return named(k, "is_income") ? kIsIncome : kFieldCount;
        case 11:
            if (named(k, "category_id")) return kCategoryId;
            if (named(k, "is_transfer")) return kIsTransfer;
            return named(k, "transfer_id") ? kTransferId : kFieldCount;
        case 12:
            return named(k, "recurring_id") ? kRecurringId : kFieldCount;
        case 13:
            return named(k, "category_name") ? kCategoryName : kFieldCount;
        case 15:
            return named(k, "bank_account_id") ? kBankAccountId : kFieldCount;
        case 16:
            return named(k, "transaction_date") ? kTransactionDate : kFieldCount;
        default:
            return kFieldCount;
    }
}

// The lines of one reply, as transactionFromListRow and Transaction::fromMap read them, added to
// a list.
class TransactionRows {
public:
    TransactionRows(TransactionList& list, const QHash<QString, QString>& categoryNamesById,
                    const QDateTime& loadedAt)
        : list_(list), namesById_(categoryNamesById), texts_(list), dates_(list, loadedAt) {}

    void read(Value row) {
        // The last value of each key counts; a missing key reads as null.
        std::array<const uint64_t*, kFieldCount> words{};
        size_t place = 0;
        for (const uint64_t* word = row.first(); word != row.last();) {
            const Value key = row.at(word);
            const Value value = row.at(word + 1);
            word = value.next();
            const Field f = fieldAt(place++, key);
            if (f != kFieldCount) words[f] = value.word();
        }
        const auto present = [&](Field f) { return words[f] != nullptr; };
        const auto value = [&](Field f) { return row.at(words[f]); };
        const auto given = [&](Field f) { return present(f) && !value(f).isNull(); };
        const auto shared = [&](Field f) __attribute__((always_inline)) {
            return given(f) ? texts_.indexOf(value(f), f) : TransactionList::kNoText;
        };
        const auto own = [&](Field f) __attribute__((always_inline)) {
            return given(f) ? ownTextOf(value(f), list_) : TransactionList::OwnText{};
        };

        TransactionList::Row line;
        line.id = own(kId);
        line.userId = shared(kUserId);
        line.title = own(kTitle);
        line.categoryId = shared(kCategoryId);
        line.category = categoryOf(
            given(kCategoryName) ? shared(kCategoryName) : TransactionList::kNoText,
            line.categoryId, given(kCategory) ? shared(kCategory) : TransactionList::kNoText);
        line.amount = present(kAmount) ? amountOf(value(kAmount)) : Money();
        line.isIncome = present(kIsIncome) && flagOf(value(kIsIncome));
        line.date =
            dates_.indexOf(present(kTransactionDate) ? std::optional<Value>(value(kTransactionDate))
                                                     : std::nullopt);
        line.recurringId = shared(kRecurringId);
        line.bankAccountId = shared(given(kBankAccountId) ? kBankAccountId : kBankId);
        line.isTransfer = present(kIsTransfer) && transferFlagOf(value(kIsTransfer));
        line.transferId = own(kTransferId);
        list_.appendRow(line);
    }

private:
    // The keys come in the same order on every line of a reply: the field found at each place on
    // the line before is tried first.
    Field fieldAt(size_t place, Value key) {
        if (place < order_.size() && order_[place].matches(key.textAt()))
            return order_[place].field;
        const Field f = fieldOf(key.text());
        if (place < order_.size()) order_[place] = Known::of(f);
        return f;
    }

    // A field's name as the parser lays out a text (its length in 4 bytes, then its bytes), held as
    // the few 8-byte words that tell it from any other text: a key is matched by as many loads and
    // compares, with no length to read first and no loop. The words are read little-endian (the
    // mask keeps the low bytes). Only the first load can reach past a key, of up to 3 bytes, by at
    // most 3 bytes past its closing zero: a key is always followed by its value, and the parser's
    // text buffer is sized for the whole document and more (its padding included), never to the
    // byte of what it holds. Those bytes only count when the length already matched.
    struct Known {
        Field field = kFieldCount;
        uint32_t size = 0;
        uint64_t head = 0, headMask = 0, middle = 0, tail = 0;

        static Known of(Field f) {
            if (f == kFieldCount) return {};
            const std::string_view name = kFieldNames[f];
            std::array<char, 32> laid{};
            const uint32_t size = static_cast<uint32_t>(name.size());
            std::memcpy(laid.data(), &size, sizeof size);
            std::memcpy(laid.data() + sizeof size, name.data(), name.size());
            Known known{f, size};
            known.headMask = size >= 4 ? ~uint64_t(0) : (uint64_t(1) << (8 * (4 + size))) - 1;
            known.head = load<uint64_t>(laid.data()) & known.headMask;
            known.middle = load<uint64_t>(laid.data() + 8);
            known.tail = size > 4 ? load<uint64_t>(laid.data() + size - 4) : 0;
            return known;
        }
        // The first 8 bytes hold the length and up to 4 bytes of the text; the last 8 bytes of the
        // text (4 to 12 bytes long) or the middle ones and the last (up to 20) the rest of it.
        [[gnu::always_inline]] bool matches(const uint8_t* at) const {
            if (field == kFieldCount || (load<uint64_t>(at) & headMask) != head) return false;
            if (size > 12 && load<uint64_t>(at + 8) != middle) return false;
            return size <= 4 || load<uint64_t>(at + size - 4) == tail;
        }
    };
    static_assert(std::all_of(kFieldNames.begin(), kFieldNames.end(),
                              [](std::string_view name) { return name.size() <= 20; }));
    static_assert(std::endian::native == std::endian::little);
    std::array<Known, kFieldCount + 2> order_{};

    // A blank category name is taken from the category table by the category id; then the name,
    // then "category", then "Autre".
    TransactionList::TextIndex categoryOf(TransactionList::TextIndex name,
                                          TransactionList::TextIndex id,
                                          TransactionList::TextIndex category) {
        const bool blank = name == TransactionList::kNoText || isBlank(name);
        if (blank && id != TransactionList::kNoText) {
            const auto known = byId_.find(id);
            if (known != byId_.end()) return known->second;
            const TransactionList::TextIndex found =
                list_.addText(namesById_.value(*list_.text(id), fallback_));
            byId_.emplace(id, found);
            return found;
        }
        if (name != TransactionList::kNoText) return name;
        if (category != TransactionList::kNoText) return category;
        return list_.addText(fallback_);
    }

    bool isBlank(TransactionList::TextIndex index) {
        const QString& text = *list_.text(index);
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    }

    TransactionList& list_;
    const QHash<QString, QString>& namesById_;
    const QString fallback_ = fallbackCategory.toString();
    SharedTexts texts_;
    Dates dates_;
    std::unordered_map<TransactionList::TextIndex, TransactionList::TextIndex> byId_;
};

}  // namespace

bool readListRowsFast(const ReceivedReply& reply, const std::function<void(Json& row)>& row) {
    if (const auto* reader = row.target<TransactionListReader>()) return reader->readFast(reply);
    return forEachListObject(
        wholeBody(reply), [](size_t) {},
        [&row](Value item) {
            Json converted = toJson(item);
            row(converted);
        });
}

Transaction transactionFromListRow(Json& row, const QHash<QString, QString>& categoryNamesById,
                                   const QDateTime& loadedAt) {
    const auto name = row.find("category_name");
    const bool blank =
        name == row.end() || name->is_null() || jsonTextForm(*name).trimmed().isEmpty();
    const auto id = row.find("category_id");
    if (blank && id != row.end() && !id->is_null()) {
        const QString known = categoryNamesById.value(jsonTextForm(*id), QStringLiteral("Autre"));
        row["category_name"] = known.toStdString();
    }
    return Transaction::fromMap(row, loadedAt);
}

struct TransactionListReader::Shared {
    QHash<QString, QString> categoryNamesById;
    QDateTime loadedAt;
    TransactionList transactions;
};

TransactionListReader::TransactionListReader(QHash<QString, QString> categoryNamesById,
                                             QDateTime loadedAt)
    : shared_(
          std::make_shared<Shared>(Shared{std::move(categoryNamesById), std::move(loadedAt), {}})) {
}

void TransactionListReader::operator()(Json& row) const {
    shared_->transactions.append(
        transactionFromListRow(row, shared_->categoryNamesById, shared_->loadedAt));
}

size_t bodySize(const ReceivedReply& reply) {
    size_t size = static_cast<size_t>(reply.body.size());
    for (const QByteArray& piece : reply.bodyPieces) size += static_cast<size_t>(piece.size());
    return size;
}

size_t fastParserCapacity() { return keptParser().parser.capacity(); }

bool readListRowsFast(const QByteArray& body, const std::function<void(Json& row)>& row) {
    ReceivedReply reply;
    reply.body = body;
    return readListRowsFast(reply, row);
}

bool TransactionListReader::readFast(const ReceivedReply& reply) const {
    Shared& shared = *shared_;
    TransactionList& list = shared.transactions;
    const auto expect = [&list](size_t count) { list.reserve(list.size() + count); };
    const size_t size = bodySize(reply);
    if (readsInStretches(reply, size)) {
        const size_t before = list.size();
        TransactionRows rows(list, shared.categoryNamesById, shared.loadedAt);
        if (forEachListObjectInStretches(reply, size, expect, [&](Value row) { rows.read(row); }))
            return true;
        list.truncate(before);
    }
    TransactionRows rows(list, shared.categoryNamesById, shared.loadedAt);
    return forEachListObject(wholeBody(reply), expect, [&](Value row) { rows.read(row); });
}

TransactionList& TransactionListReader::transactions() const { return shared_->transactions; }

}  // namespace mivelo
