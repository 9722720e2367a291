// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/transaction_list.h"

#include <algorithm>
#include <stdexcept>

namespace mivelo {

// Keeps transactions as compact rows and rebuilds a full record when one is read. Adding a line
// walks the field table and files each member by its storage: shared texts and dates go into
// tables, own texts into one byte block, amounts and flags into the row itself; reading a line
// makes the same walk the other way. Rows refer to the tables by position, so removing lines
// touches the rows alone, and table entries stay put until the list is cleared. Clearing also sets
// up the absent text at index 0, which is why construction and moves rely on it.
TransactionList::TransactionList() { clear(); }

TransactionList::TransactionList(std::span<const Transaction> lines) : TransactionList() {
    rows_.reserve(lines.size());
    for (const Transaction& line : lines) append(line);
}

TransactionList::TransactionList(TransactionList&& other) noexcept
    : rows_(std::move(other.rows_)),
      texts_(std::move(other.texts_)),
      textIndexes_(std::move(other.textIndexes_)),
      dates_(std::move(other.dates_)),
      ownTexts_(std::move(other.ownTexts_)) {
    // The move takes away even the absent text at index 0; clearing puts it back, so the other
    // list can be read and appended to again.
    other.clear();
}

TransactionList& TransactionList::operator=(TransactionList&& other) noexcept {
    // Without this test a self-move would end in clear() and lose every line.
    if (this != &other) {
        rows_ = std::move(other.rows_);
        texts_ = std::move(other.texts_);
        textIndexes_ = std::move(other.textIndexes_);
        dates_ = std::move(other.dates_);
        ownTexts_ = std::move(other.ownTexts_);
        other.clear();
    }
    return *this;
}

void TransactionList::reserve(size_t lines) {
    rows_.reserve(lines);
    // Only lines beyond those already held need more text room: with 100 rows held and 150 asked
    // for, 50 * 24 = 1200 bytes on top of those in use. The min keeps the unsigned subtraction
    // from wrapping when fewer lines are asked for than are held.
    ownTexts_.reserve(ownTexts_.size() + (lines - std::min(lines, rows_.size())) * 24);
}

void TransactionList::clear() {
    rows_.clear();
    // Rows without a bank account index this entry with no test of their own, so it must exist
    // before any line is added. The first real text gets index 1.
    texts_.assign(1, Text{});
    textIndexes_.clear();
    dates_.clear();
    ownTexts_.clear();
}

void TransactionList::truncate(size_t lines) {
    if (lines == 0) {
        clear();
    } else if (lines < rows_.size()) {
        rows_.resize(lines);
    }
}

std::optional<QString> TransactionList::ownText(OwnText text) const {
    // Absent and empty differ: a size of 0 gives an empty string, not nullopt.
    if (text.size == OwnText::kAbsent) return std::nullopt;
    const std::string_view bytes = ownTexts_.view(text.offset, text.size);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

// A line with no field read yet: copied, where a fresh one would make its default category's text.
const Transaction& blankLine() {
    static const Transaction line;
    return line;
}

void setText(std::optional<QString>& member, const std::optional<QString>& text) { member = text; }
// A plain QString member cannot be absent, so an absent text becomes an empty string here.
void setText(QString& member, const std::optional<QString>& text) {
    member = text.value_or(QString());
}

}  // namespace

Transaction TransactionList::operator[](size_t i) const {
    const Row& row = rows_[i];
    Transaction line = blankLine();
    forEachTransactionField([&]<size_t F>() {
        auto& member = line.*fieldMember<F>();
        const auto& held = heldIn<F>(row);
        constexpr FieldStorage storage = storageOf(kTransactionFields[F]);
        // Decided per field at compile time, so each branch only has to compile for the members
        // whose type fits it.
        if constexpr (storage == FieldStorage::kSharedText) {
            setText(member, texts_[held].text);
        } else if constexpr (storage == FieldStorage::kOwnText) {
            setText(member, ownText(held));
        } else if constexpr (storage == FieldStorage::kDate) {
            member = dates_[held].dateTime;
        } else {
            member = held;
        }
    });
    return line;
}

std::vector<Transaction> TransactionList::toVector() const {
    std::vector<Transaction> lines;
    lines.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) lines.push_back((*this)[i]);
    return lines;
}

TransactionList::TextIndex TransactionList::addText(const QString& text) {
    if (const auto found = textIndexes_.constFind(text); found != textIndexes_.cend())
        return *found;
    const auto index = static_cast<TextIndex>(texts_.size());
    // The category name is compared once per distinct text; isBankTransfer() then just reads the
    // flag.
    texts_.push_back(Text{text, text == bankTransferCategory});
    textIndexes_.insert(text, index);
    return index;
}

uint32_t TransactionList::addDate(const QDateTime& date) {
    // Lines read one by one often repeat the date of the line before: shared when it is the very
    // same value. Equal instants are not enough (a zone, an offset, a time that is no instant at
    // all may differ), so anything but a valid date in UTC, local time or at an offset is kept
    // apart.
    if (!dates_.empty()) {
        // Only the latest entry is compared: dates A, A, B, A get the indexes 0, 0, 1, 2, with A
        // held twice.
        const QDateTime& last = dates_.back().dateTime;
        if (last.isValid() && date.isValid() && last.timeSpec() == date.timeSpec() &&
            date.timeSpec() != Qt::TimeZone && last.offsetFromUtc() == date.offsetFromUtc() &&
            last.date() == date.date() && last.time() == date.time())
            return static_cast<uint32_t>(dates_.size() - 1);
    }
    const QDate day = date.date();
    dates_.push_back(Day{date, day.isValid() ? day.toJulianDay() : kNoDay});
    return static_cast<uint32_t>(dates_.size() - 1);
}

TransactionList::OwnText TransactionList::addOwnText(const std::optional<QString>& text) {
    if (!text) return OwnText{};
    const QByteArray utf8 = text->toUtf8();
    return addOwnText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void TransactionList::append(const Transaction& line) {
    Row row;
    forEachTransactionField([&]<size_t F>() {
        const auto& member = line.*fieldMember<F>();
        auto& held = heldIn<F>(row);
        constexpr FieldStorage storage = storageOf(kTransactionFields[F]);
        if constexpr (storage == FieldStorage::kSharedText) {
            held = addText(member);
        } else if constexpr (storage == FieldStorage::kOwnText) {
            held = addOwnText(std::optional<QString>(member));
        } else if constexpr (storage == FieldStorage::kDate) {
            held = addDate(member);
        } else {
            held = member;
        }
    });
    // Added last: if storing an own text throws, no half-filled line appears, though texts and
    // dates already added remain.
    rows_.push_back(row);
}

// Shared texts count twice, for the table and for the index key. With a 24-byte QString and a
// capacity of 10 characters, that is 2 * (24 + 32 + 20) = 152 bytes.
size_t TransactionList::heldBytes() const {
    size_t bytes = rows_.capacity() * sizeof(Row) + texts_.capacity() * sizeof(Text) +
                   dates_.capacity() * sizeof(Day) + ownTexts_.capacity();
    // Each shared text's block, and its entry in the index.
    for (const Text& text : texts_)
        if (text.text)
            bytes += 2 * (sizeof(QString) + 32 +
                          static_cast<size_t>(text.text->capacity()) * sizeof(QChar));
    return bytes;
}

bool TransactionList::ownTextIs(OwnText text, const std::optional<QByteArray>& utf8) const {
    // Two absent texts match, but an absent one never matches an empty one.
    if (text.size == OwnText::kAbsent || !utf8) return text.size == OwnText::kAbsent && !utf8;
    return ownTexts_.view(text.offset, text.size) ==
           std::string_view(utf8->constData(), static_cast<size_t>(utf8->size()));
}

template <typename Matches>
size_t TransactionList::removeRows(Matches&& matches) {
    const auto kept = std::remove_if(rows_.begin(), rows_.end(), matches);
    // Counted before the erase, which changes rows_.end(). The kept lines stay in order, but those
    // after a removed one move to lower indexes.
    const auto removed = static_cast<size_t>(rows_.end() - kept);
    rows_.erase(kept, rows_.end());
    return removed;
}

size_t TransactionList::removeWithId(const std::optional<QString>& id) {
    // Encoded once, so that the scan compares bytes without making a QString per row.
    const std::optional<QByteArray> utf8 =
        id ? std::optional<QByteArray>(id->toUtf8()) : std::nullopt;
    return removeRows([&](const Row& row) { return ownTextIs(heldIn<kId>(row), utf8); });
}

size_t TransactionList::removeTransfer(const QString& transferId) {
    // This optional always holds a value, so a transfer line with no transfer id is never removed,
    // even when `transferId` is empty.
    const std::optional<QByteArray> utf8 = transferId.toUtf8();
    return removeRows([&](const Row& row) {
        return heldIn<kIsTransfer>(row) && ownTextIs(heldIn<kTransferId>(row), utf8);
    });
}

}  // namespace mivelo
