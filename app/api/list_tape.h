// SPDX-License-Identifier: GPL-3.0-or-later
// The fast parser's reading of list replies, for the list readers of this folder alone
// (list_reading.cpp, transaction_list_reader.cpp): nothing else includes it.
#pragma once
#include "app/api/json_values.h"
#include "app/api/received_reply.h"

#include <simdjson.h>

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace mivelo::list_tape {

// The readers below walk the parser's own inner form, its tape (`dom::document::tape`) and its
// texts (`string_buf`), as simdjson lays them out in its 3.x versions: the layout is written out
// at Value and LaidOutName. Another major version must be checked against both before it is
// allowed here (and in the build's find_package).
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3,
              "the tape layout read below is the one of simdjson 3");
static_assert(kReadingPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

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

// A value of the parsed text, read straight from the parser's tape, whose base pointers are held
// here rather than looked up through the document on each access. The tape holds one 64-bit word
// per value, in the order of the text (two for a number: its bits are in the second), with the
// kind of value in the top byte. A text's word gives where the text lies among the parser's texts:
// its length in 4 bytes, then its bytes, then a zero byte. A list's or an object's word gives, in
// its low 32 bits, the index of the word after its end, which closes it, and in the 24 bits above
// them its count of items when below 2^24; an object's members are a key (a text) and its value,
// in turn.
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

// A key's name as the parser lays out a text (its length in 4 bytes, then its bytes), held as the
// few 8-byte words that tell it from any other text: a key is matched by as many loads and
// compares, with no length to read first and no loop. The words are read little-endian (the mask
// keeps the low bytes). Only the first load can reach past a key, of up to 3 bytes, by at most 3
// bytes past its closing zero: a key is always followed by its value, and the parser's text buffer
// is sized for the whole document and more (its padding included), never to the byte of what it
// holds. Those bytes only count when the length already matched.
class LaidOutName {
public:
    static constexpr size_t kLongest = 20;

    LaidOutName() = default;  // matches no key
    // A name of at most kLongest bytes.
    explicit LaidOutName(std::string_view name) : size_(static_cast<uint32_t>(name.size())) {
        char laid[32] = {};
        std::memcpy(laid, &size_, sizeof size_);
        std::memcpy(laid + sizeof size_, name.data(), name.size());
        headMask_ = size_ >= 4 ? ~uint64_t(0) : (uint64_t(1) << (8 * (4 + size_))) - 1;
        head_ = load<uint64_t>(laid) & headMask_;
        middle_ = load<uint64_t>(laid + 8);
        tail_ = size_ > 4 ? load<uint64_t>(laid + size_ - 4) : 0;
    }

    // Whether the key whose text lies at `at` (Value::textAt) is the name. The first 8 bytes hold
    // the length and up to 4 bytes of the text; the last 8 bytes of the text (4 to 12 bytes long)
    // or the middle ones and the last (up to 20) the rest of it.
    [[gnu::always_inline]] bool matches(const uint8_t* at) const {
        if (size_ == kNone || (load<uint64_t>(at) & headMask_) != head_) return false;
        if (size_ > 12 && load<uint64_t>(at + 8) != middle_) return false;
        return size_ <= 4 || load<uint64_t>(at + size_ - 4) == tail_;
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t size_ = kNone;
    uint64_t head_ = 0, headMask_ = 0, middle_ = 0, tail_ = 0;
};

// What a reading does with the list of a reply: `expect(count)` first, with the number of rows
// (an estimate for a list read in stretches), then `row(item)` with each object of the list, in
// order.
using Expect = std::function<void(size_t count)>;
using Row = std::function<void(Value item)>;

// Whether the general path would read the reply's body as UTF-8 too, and the reply is a success:
// the only replies the fast parser may read.
bool mayReadFast(const ReceivedReply& reply);

// Reads the list of `body` (a bare array, or the array under one of the keys ApiClient::list
// unwraps): true, having called `expect` and `row` for none, when it holds no list; false, having
// called neither, when the fast parser refuses the body (invalid, nested deeper than any reply, a
// number it cannot hold).
bool forEachListObject(const QByteArray& body, const Expect& expect, const Row& row);

// Whether the reply, of `size` bytes, is a bare list long enough to be read in stretches.
bool readsInStretches(const ReceivedReply& reply, size_t size);

// forEachListObject over a bare list a stretch at a time, each read while its parsed form is still
// in the cache: each stretch is cut after a line of the list and closed with a bracket, the next
// opened with one, and `expect` gets an estimate made from the first. False when a stretch does not parse (a cut that fell within a text or a deeper
// list, or a body that is no valid list): the rows already given then stand for nothing, and the
// body is to be read whole. When every stretch parses, the body is exactly the list of their lines,
// in order: the same rows as the reading of the whole.
bool forEachListObjectInStretches(const ReceivedReply& reply, size_t size, const Expect& expect,
                                  const Row& row);

// The value as the general parser would have built it: a non-negative integer is unsigned there.
Json toJson(Value value);

// How many bytes of text the parser kept by this thread can parse without growing.
size_t keptParserCapacity();

}  // namespace mivelo::list_tape
