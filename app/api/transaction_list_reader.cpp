// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/transaction_list_reader.h"

#include "app/api/api_client.h"
#include "app/api/list_tape.h"
#include "app/api/received_reply.h"
#include "app/api/transaction_fields.h"
#include "app/api/value_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivelo {

// The compact list's building functions, for its reader alone: TransactionList lets this class, and
// nothing else, add texts, dates and lines to it.
class TransactionListBuilder {
public:
    using TextIndex = TransactionList::TextIndex;
    using OwnText = TransactionList::OwnText;
    using Row = TransactionList::Row;
    static constexpr TextIndex kNoText = TransactionList::kNoText;

    explicit TransactionListBuilder(TransactionList& list) : list_(list) {}

    // Where field `F` lies in a line.
    template <size_t F>
    static auto& heldIn(Row& row) {
        return TransactionList::heldIn<F>(row);
    }

    size_t size() const { return list_.size(); }
    void reserve(size_t lines) { list_.reserve(lines); }
    void truncate(size_t lines) { list_.truncate(lines); }

    // A shared text, held once however often it is added.
    TextIndex addText(const QString& text) { return list_.addText(text); }
    const std::optional<QString>& text(TextIndex index) const { return list_.texts_[index].text; }
    uint32_t addDate(const QDateTime& date) { return list_.addDate(date); }
    // A text of a line's own, as UTF-8 bytes.
    OwnText addOwnText(std::string_view utf8) { return list_.addOwnText(utf8); }
    void appendRow(const Row& row) { list_.rows_.push_back(row); }

private:
    TransactionList& list_;
};

namespace {

using list_tape::load;
using list_tape::Value;
using TextIndex = TransactionListBuilder::TextIndex;
using OwnText = TransactionListBuilder::OwnText;
constexpr TextIndex kNoText = TransactionListBuilder::kNoText;

// --- Transactions straight from the parsed text. ---------------------------------------------------
// Each reading below gives what the rule of the same name in value_rules gives for the value the
// general parser builds from the same text.

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
    explicit SharedTexts(TransactionListBuilder& list) : list_(list) {}

    // The list's index of the value's jsonTextForm. `slot` names the key: a field most often
    // repeats its value of the line before (the user, the account), which is checked first.
    [[gnu::always_inline]] TextIndex indexOf(Value value, size_t slot) {
        const Last& last = last_[slot];
        if (value.kind() == Value::kString) {
            if (last.kind == Last::kText && sameText(last.text, value.text())) return last.index;
        } else if (value.kind() == Value::kInt64) {
            if (last.kind == Last::kNumber && last.number == value.int64()) return last.index;
        }
        return lookUp(value, slot);
    }

    static constexpr size_t kSlots = 16;  // at least one per key

private:
    // indexOf past the value of the line before.
    [[gnu::noinline]] TextIndex lookUp(Value value, size_t slot) {
        Last& last = last_[slot];
        switch (value.kind()) {
            case Value::kString: {
                const std::string_view text = value.text();
                TextIndex index;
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
                TextIndex index;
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
        TextIndex index = kNoText;
    };
    TransactionListBuilder& list_;
    KeptTexts keptTexts_;  // the tables' texts
    std::array<Last, kSlots> last_{};
    std::unordered_map<std::string_view, TextIndex, std::hash<std::string_view>, SameText> texts_;
    std::unordered_map<int64_t, TextIndex> numbers_;
};

// A text of the line's own (id, title, transfer): its jsonTextForm, added to the list's block.
[[gnu::noinline]] OwnText ownTextOfAny(Value value, TransactionListBuilder& list) {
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

[[gnu::always_inline]] inline OwnText ownTextOf(Value value, TransactionListBuilder& list) {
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
    Dates(TransactionListBuilder& list, const QDateTime& loadedAt)
        : list_(list), loadedAt_(loadedAt) {}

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

    TransactionListBuilder& list_;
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

// --- The keys of a line, from the table of fields. -------------------------------------------------

// Each field's key at the field's index, then the fallback keys.
constexpr size_t kFallbackCount = static_cast<size_t>(
    std::count_if(kTransactionFields.begin(), kTransactionFields.end(),
                  [](const TransactionField& field) { return !field.fallbackKey.empty(); }));
constexpr size_t kKeyCount = kTransactionFieldCount + kFallbackCount;
constexpr size_t kNoKey = kKeyCount;  // a key no field reads

// The key read in place of field `f`'s own.
constexpr size_t fallbackKeyOf(size_t f) {
    size_t key = kTransactionFieldCount;
    for (size_t before = 0; before < f; ++before)
        if (!kTransactionFields[before].fallbackKey.empty()) ++key;
    return key;
}

constexpr std::array<std::string_view, kKeyCount> kKeyNames = [] {
    std::array<std::string_view, kKeyCount> names{};
    for (size_t f = 0; f < kTransactionFieldCount; ++f) {
        names[f] = kTransactionFields[f].key;
        if (!kTransactionFields[f].fallbackKey.empty())
            names[fallbackKeyOf(f)] = kTransactionFields[f].fallbackKey;
    }
    return names;
}();
static_assert(kKeyCount <= SharedTexts::kSlots);
static_assert(std::all_of(kKeyNames.begin(), kKeyNames.end(), [](std::string_view name) {
    return !name.empty() && name.size() <= list_tape::LaidOutName::kLongest;
}));

// The key of that name, kNoKey for any other.
size_t keyNamed(std::string_view name) {
    for (size_t key = 0; key < kKeyCount; ++key)
        if (kKeyNames[key].size() == name.size() && sameText(kKeyNames[key], name)) return key;
    return kNoKey;
}

// The category's rule reads the line's category id as a shared text.
constexpr size_t kCategoryId = fieldOf(&Transaction::categoryId);
static_assert(storageOf(kTransactionFields[kCategoryId]) == FieldStorage::kSharedText);

// The lines of one reply, as transactionFromListRow reads them, added to a list.
class TransactionRows {
public:
    TransactionRows(TransactionListBuilder& list, const QHash<QString, QString>& categoryNamesById,
                    const QDateTime& loadedAt)
        : list_(list), namesById_(categoryNamesById), texts_(list), dates_(list, loadedAt) {}

    void read(Value row) {
        // The last value of each key counts; a missing key reads as null.
        Words words{};
        size_t place = 0;
        for (const uint64_t* word = row.first(); word != row.last();) {
            const Value key = row.at(word);
            const Value value = row.at(word + 1);
            word = value.next();
            const size_t k = keyAt(place++, key);
            if (k != kNoKey) words[k] = value.word();
        }
        TransactionListBuilder::Row line;
        // The category last: it reads the line's category id.
        forEachTransactionField([&]<size_t F>() {
            if constexpr (kTransactionFields[F].rule != FieldRule::kCategory)
                readField<F>(row, words, line);
        });
        forEachTransactionField([&]<size_t F>() {
            if constexpr (kTransactionFields[F].rule == FieldRule::kCategory)
                readCategory<F>(row, words, line);
        });
        list_.appendRow(line);
    }

private:
    using Words = std::array<const uint64_t*, kKeyCount>;  // nullptr for a missing key

    static bool given(const Value& row, const uint64_t* word) {
        return word && !row.at(word).isNull();
    }

    // Field `F` of the line, by its rule (a missing key and a null are the same to every rule).
    template <size_t F>
    [[gnu::always_inline]] void readField(Value row, const Words& words,
                                          TransactionListBuilder::Row& line) {
        constexpr TransactionField field = kTransactionFields[F];
        constexpr FieldStorage storage = storageOf(field);
        // As firstPresent: the fallback key's value where the field's own is missing or null.
        size_t key = F;
        if constexpr (!field.fallbackKey.empty())
            if (!given(row, words[F])) key = fallbackKeyOf(F);
        const uint64_t* word = words[key];
        auto& held = TransactionListBuilder::heldIn<F>(line);
        if constexpr (storage == FieldStorage::kSharedText) {
            held = given(row, word) ? texts_.indexOf(row.at(word), key) : kNoText;
        } else if constexpr (storage == FieldStorage::kOwnText) {
            held = given(row, word) ? ownTextOf(row.at(word), list_) : OwnText{};
        } else if constexpr (field.rule == FieldRule::kAmount) {
            held = word ? amountOf(row.at(word)) : Money();
        } else if constexpr (field.rule == FieldRule::kFlag) {
            held = word && flagOf(row.at(word));
        } else if constexpr (field.rule == FieldRule::kTransferFlag) {
            held = word && transferFlagOf(row.at(word));
        } else {
            static_assert(field.rule == FieldRule::kDate);
            held = dates_.indexOf(word ? std::optional<Value>(row.at(word)) : std::nullopt);
        }
    }

    // The category field `F`: its name, else the fallback key's text, by categoryOf.
    template <size_t F>
    [[gnu::always_inline]] void readCategory(Value row, const Words& words,
                                             TransactionListBuilder::Row& line) {
        constexpr TransactionField field = kTransactionFields[F];
        const auto shared = [&](size_t key) __attribute__((always_inline)) {
            return given(row, words[key]) ? texts_.indexOf(row.at(words[key]), key) : kNoText;
        };
        const TextIndex name = shared(F);
        TextIndex other = kNoText;
        if constexpr (!field.fallbackKey.empty()) other = shared(fallbackKeyOf(F));
        TransactionListBuilder::heldIn<F>(line) =
            categoryOf(name, TransactionListBuilder::heldIn<kCategoryId>(line), other);
    }

    // The keys come in the same order on every line of a reply: the key found at each place on
    // the line before is tried first.
    size_t keyAt(size_t place, Value key) {
        if (place < order_.size() && order_[place].name.matches(key.textAt()))
            return order_[place].key;
        const size_t k = keyNamed(key.text());
        if (place < order_.size())
            order_[place] = k == kNoKey ? Known{} : Known{k, list_tape::LaidOutName(kKeyNames[k])};
        return k;
    }
    struct Known {
        size_t key = kNoKey;
        list_tape::LaidOutName name;  // matches nothing for kNoKey
    };
    std::array<Known, kKeyCount + 2> order_{};

    // A blank category name is taken from the category table by the category id; then the name,
    // then the fallback key's text, then "Autre".
    TextIndex categoryOf(TextIndex name, TextIndex id, TextIndex category) {
        const bool blank = name == kNoText || isBlank(name);
        if (blank && id != kNoText) {
            const auto known = byId_.find(id);
            if (known != byId_.end()) return known->second;
            const TextIndex found = list_.addText(namesById_.value(*list_.text(id), fallback_));
            byId_.emplace(id, found);
            return found;
        }
        if (name != kNoText) return name;
        if (category != kNoText) return category;
        return list_.addText(fallback_);
    }

    bool isBlank(TextIndex index) {
        const QString& text = *list_.text(index);
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    }

    TransactionListBuilder& list_;
    const QHash<QString, QString>& namesById_;
    const QString fallback_ = fallbackCategory.toString();
    SharedTexts texts_;
    Dates dates_;
    std::unordered_map<TextIndex, TextIndex> byId_;
};

}  // namespace

Transaction transactionFromListRow(const Json& row,
                                   const QHash<QString, QString>& categoryNamesById,
                                   const QDateTime& loadedAt) {
    return transactionFromFields(row, loadedAt, &categoryNamesById);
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

void TransactionListReader::read(const ReceivedReply& reply) const {
    if (list_tape::mayReadFast(reply) && readFast(reply)) return;
    Shared& shared = *shared_;
    for (Json& row : ApiClient::list(acceptReply(reply)))
        shared.transactions.append(
            transactionFromListRow(row, shared.categoryNamesById, shared.loadedAt));
}

bool TransactionListReader::readFast(const ReceivedReply& reply) const {
    Shared& shared = *shared_;
    TransactionListBuilder list(shared.transactions);
    const auto expect = [&list](size_t count) { list.reserve(list.size() + count); };
    const size_t size = bodySize(reply);
    if (list_tape::readsInStretches(reply, size)) {
        const size_t before = list.size();
        TransactionRows rows(list, shared.categoryNamesById, shared.loadedAt);
        if (list_tape::forEachListObjectInStretches(reply, size, expect,
                                                    [&](Value row) { rows.read(row); }))
            return true;
        list.truncate(before);
    }
    TransactionRows rows(list, shared.categoryNamesById, shared.loadedAt);
    return list_tape::forEachListObject(wholeBody(reply), expect,
                                        [&](Value row) { rows.read(row); });
}

TransactionList& TransactionListReader::transactions() const { return shared_->transactions; }

}  // namespace mivelo
