// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/api/transaction_fields.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivelo {

class TransactionListBuilder;

// A long list of lines held compactly, as a history is read from the server. The texts that many
// lines share (user, category, account, date) are held once; the texts of each line's own (id,
// title, transfer) lie in one block of UTF-8; each line is a small fixed record of indexes into
// them, laid out after kTransactionFields. A line becomes a Transaction only when it is read; what
// the figures need of every line (amount, direction, day, account) is read without making one.
//
// Texts go through UTF-8 and back unchanged: a QString read from JSON is always valid UTF-16.
// Lines are built from parsed text by the list's reader alone (TransactionListReader).
class TransactionList {
public:
    static constexpr qint64 kNoDay = INT64_MIN;

    TransactionList();
    explicit TransactionList(std::span<const Transaction> lines);
    TransactionList(const TransactionList&) = default;
    TransactionList& operator=(const TransactionList&) = default;
    // A list moved from is left empty and usable.
    TransactionList(TransactionList&& other) noexcept;
    TransactionList& operator=(TransactionList&& other) noexcept;

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // Room for that many lines, with their own texts at about a title's length each.
    void reserve(size_t lines);
    void clear();

    // The line as a record of its own, its texts made now.
    Transaction operator[](size_t i) const;
    std::vector<Transaction> toVector() const;

    // What the figures read of every line, without making it.
    Money amount(size_t i) const;
    bool isIncome(size_t i) const;
    bool isTransfer(size_t i) const;
    // The line's category is "Transfert bancaire" (a move between own accounts).
    bool isBankTransfer(size_t i) const;
    // The calendar day of the line's date as stored (QDateTime::date()), as a Julian day; kNoDay
    // when that date is not valid.
    qint64 julianDay(size_t i) const;
    const QDateTime& transactionDate(size_t i) const;
    const std::optional<QString>& bankAccountId(size_t i) const;
    // The line's category, and a key equal for the lines of one category (and only for them):
    // lines are grouped by category without comparing texts.
    const QString& category(size_t i) const;
    uint32_t categoryKey(size_t i) const;
    // The line's title as the UTF-8 bytes held (empty when it has none): searched without making
    // the line.
    std::string_view titleUtf8(size_t i) const;

    void append(const Transaction& line);

    // About what the list holds in memory: its arrays as allocated and each shared text once.
    size_t heldBytes() const;

    // Removes the lines whose id is `id` (lines without an id when it is absent); the number removed.
    size_t removeWithId(const std::optional<QString>& id);
    // Removes the transfer lines whose transfer id is `transferId`; the number removed.
    size_t removeTransfer(const QString& transferId);

    // Reading the lines one by one, each made as it is reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Transaction;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Transaction;

        const_iterator() = default;
        const_iterator(const TransactionList* list, size_t i) : list_(list), i_(i) {}
        Transaction operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const TransactionList* list_ = nullptr;
        size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, rows_.size()}; }

private:
    friend class TransactionListBuilder;

    using TextIndex = uint32_t;
    static constexpr TextIndex kNoText = 0;  // an identifier that is absent

    // A text of the line's own, in the block: absent when `size` is kAbsent.
    struct OwnText {
        static constexpr uint32_t kAbsent = UINT32_MAX;
        uint32_t offset = 0;
        uint32_t size = kAbsent;
    };

    // A line: each field of kTransactionFields in its place among those of its storage.
    struct Row {
        std::array<Money, storageCount(FieldStorage::kAmount)> amounts{};
        std::array<uint32_t, storageCount(FieldStorage::kDate)> dates{};  // indexes among the dates
        // Indexes among the shared texts, kNoText for an absent one; a category is always a text.
        std::array<TextIndex, storageCount(FieldStorage::kSharedText)> shared{};
        std::array<OwnText, storageCount(FieldStorage::kOwnText)> own{};
        std::array<bool, storageCount(FieldStorage::kFlag)> flags{};
    };

    // Where field `F` lies in a line.
    template <size_t F, typename R>
    static auto& heldIn(R& row) {
        constexpr size_t slot = storageSlot(F);
        constexpr FieldStorage storage = storageOf(kTransactionFields[F]);
        if constexpr (storage == FieldStorage::kSharedText) {
            return row.shared[slot];
        } else if constexpr (storage == FieldStorage::kOwnText) {
            return row.own[slot];
        } else if constexpr (storage == FieldStorage::kAmount) {
            return row.amounts[slot];
        } else if constexpr (storage == FieldStorage::kFlag) {
            return row.flags[slot];
        } else {
            return row.dates[slot];
        }
    }
    // The fields the list reads without making the line.
    static constexpr size_t kId = fieldOf(&Transaction::id);
    static constexpr size_t kCategory = fieldOf(&Transaction::category);
    static constexpr size_t kAmount = fieldOf(&Transaction::amount);
    static constexpr size_t kIsIncome = fieldOf(&Transaction::isIncome);
    static constexpr size_t kDate = fieldOf(&Transaction::transactionDate);
    static constexpr size_t kBankAccountId = fieldOf(&Transaction::bankAccountId);
    static constexpr size_t kIsTransfer = fieldOf(&Transaction::isTransfer);
    static constexpr size_t kTransferId = fieldOf(&Transaction::transferId);
    static constexpr size_t kTitle = fieldOf(&Transaction::title);

    // Bytes appended one short text after another, as the lines of a long reply are read: a text
    // of up to 16 bytes is copied by a few loads and stores in place, with no call.
    class ByteBlock {
    public:
        ByteBlock() = default;
        ByteBlock(const ByteBlock& other) : ByteBlock() { *this = other; }
        ByteBlock& operator=(const ByteBlock& other) {
            if (this != &other) {
                ByteBlock copy;
                copy.reserve(other.size_);
                copy.append(other.view(0, other.size_));
                *this = std::move(copy);
            }
            return *this;
        }
        ByteBlock(ByteBlock&& other) noexcept { *this = std::move(other); }
        ByteBlock& operator=(ByteBlock&& other) noexcept {
            if (this != &other) {
                bytes_ = std::move(other.bytes_);
                size_ = std::exchange(other.size_, 0);
                capacity_ = std::exchange(other.capacity_, 0);
            }
            return *this;
        }

        size_t size() const { return size_; }
        size_t capacity() const { return capacity_; }
        // The bytes from `offset` on, `size` of them.
        std::string_view view(size_t offset, size_t size) const {
            return size == 0 ? std::string_view() : std::string_view(bytes_.get() + offset, size);
        }
        void clear() { size_ = 0; }
        void reserve(size_t bytes) {
            if (bytes > capacity_) regrow(bytes);
        }

        void append(std::string_view text) {
            const size_t n = text.size();
            if (n == 0) return;
            if (capacity_ - size_ < n) regrow(std::max(n + size_, 2 * capacity_));
            char* to = bytes_.get() + size_;
            const char* from = text.data();
            // Loads and stores that may overlap, all within the text and its place.
            if (n > 16) {
                std::memcpy(to, from, n);
            } else if (n >= 8) {
                copy<uint64_t>(to, from);
                copy<uint64_t>(to + n - 8, from + n - 8);
            } else if (n >= 4) {
                copy<uint32_t>(to, from);
                copy<uint32_t>(to + n - 4, from + n - 4);
            } else if (n >= 2) {
                copy<uint16_t>(to, from);
                copy<uint16_t>(to + n - 2, from + n - 2);
            } else if (n == 1) {
                *to = *from;
            }
            size_ += n;
        }

    private:
        template <typename T>
        static void copy(char* to, const char* from) {
            T word;
            std::memcpy(&word, from, sizeof word);
            std::memcpy(to, &word, sizeof word);
        }
        void regrow(size_t bytes) {
            std::unique_ptr<char[]> grown(new char[bytes]);
            if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
            bytes_ = std::move(grown);
            capacity_ = bytes;
        }

        std::unique_ptr<char[]> bytes_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    struct Text {
        std::optional<QString> text;
        bool bankTransfer = false;
    };
    struct Day {
        QDateTime dateTime;
        qint64 julianDay = kNoDay;
    };

    // A shared text, held once however often it is added.
    TextIndex addText(const QString& text);
    TextIndex addText(const std::optional<QString>& text) {
        return text ? addText(*text) : kNoText;
    }
    uint32_t addDate(const QDateTime& date);
    // A text of a line's own, as UTF-8 bytes; throws std::length_error past 4 GiB of them.
    OwnText addOwnText(std::string_view utf8) {
        if (ownTexts_.size() + utf8.size() >= OwnText::kAbsent)
            throw std::length_error("transaction texts");
        const OwnText text{static_cast<uint32_t>(ownTexts_.size()),
                           static_cast<uint32_t>(utf8.size())};
        ownTexts_.append(utf8);
        return text;
    }
    OwnText addOwnText(const std::optional<QString>& text);
    // Keeps the first `lines` lines (a reading given up halfway). The shared texts, dates and own
    // texts that only the dropped lines used stay until the list is cleared, which keeping none does.
    void truncate(size_t lines);

    std::optional<QString> ownText(OwnText text) const;
    bool ownTextIs(OwnText text, const std::optional<QByteArray>& utf8) const;
    template <typename Matches>
    size_t removeRows(Matches&& matches);

    std::vector<Row> rows_;
    std::vector<Text> texts_;  // [kNoText] is the absent text
    QHash<QString, TextIndex> textIndexes_;
    std::vector<Day> dates_;
    ByteBlock ownTexts_;
};

inline Money TransactionList::amount(size_t i) const { return heldIn<kAmount>(rows_[i]); }
inline bool TransactionList::isIncome(size_t i) const { return heldIn<kIsIncome>(rows_[i]); }
inline bool TransactionList::isTransfer(size_t i) const { return heldIn<kIsTransfer>(rows_[i]); }
inline bool TransactionList::isBankTransfer(size_t i) const {
    return texts_[heldIn<kCategory>(rows_[i])].bankTransfer;
}
inline qint64 TransactionList::julianDay(size_t i) const {
    return dates_[heldIn<kDate>(rows_[i])].julianDay;
}
inline const QDateTime& TransactionList::transactionDate(size_t i) const {
    return dates_[heldIn<kDate>(rows_[i])].dateTime;
}
inline const std::optional<QString>& TransactionList::bankAccountId(size_t i) const {
    return texts_[heldIn<kBankAccountId>(rows_[i])].text;
}
inline const QString& TransactionList::category(size_t i) const {
    return *texts_[heldIn<kCategory>(rows_[i])].text;
}
inline uint32_t TransactionList::categoryKey(size_t i) const { return heldIn<kCategory>(rows_[i]); }
inline std::string_view TransactionList::titleUtf8(size_t i) const {
    const OwnText title = heldIn<kTitle>(rows_[i]);
    return title.size == OwnText::kAbsent ? std::string_view()
                                          : ownTexts_.view(title.offset, title.size);
}

}  // namespace mivelo
