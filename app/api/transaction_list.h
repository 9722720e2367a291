#pragma once
#include "app/api/records.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo {

// A long list of lines held compactly, as a history is read from the server. The texts that many
// lines share (user, category, account, date) are held once; the texts of each line's own (id,
// title, transfer) lie in one block of UTF-8; each line is a small fixed record of indexes into
// them. A line becomes a Transaction only when it is read; what the figures need of every line
// (amount, direction, day, account) is read without making one.
//
// Texts go through UTF-8 and back unchanged: a QString read from JSON is always valid UTF-16.
class TransactionList {
public:
    using TextIndex = uint32_t;
    static constexpr TextIndex kNoText = 0;  // an identifier that is absent
    static constexpr qint64 kNoDay = INT64_MIN;

    // A text of the line's own, in the block: absent when `size` is kAbsent.
    struct OwnText {
        static constexpr uint32_t kAbsent = UINT32_MAX;
        uint32_t offset = 0;
        uint32_t size = kAbsent;
    };

    struct Row {
        double amount = 0;
        uint32_t date = 0;  // index among the dates
        TextIndex userId = kNoText;
        TextIndex category = kNoText;  // always a text, never kNoText once added
        TextIndex categoryId = kNoText;
        TextIndex recurringId = kNoText;
        TextIndex bankAccountId = kNoText;
        OwnText id;
        OwnText title;
        OwnText transferId;
        bool isIncome = false;
        bool isTransfer = false;
    };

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
    // Keeps the first `lines` lines (a reading given up halfway). The shared texts, dates and own
    // texts that only the dropped lines used stay until the list is cleared, which keeping none does.
    void truncate(size_t lines);

    // The line as a record of its own, its texts made now.
    Transaction operator[](size_t i) const;
    std::vector<Transaction> toVector() const;

    // What the figures read of every line, without making it.
    double amount(size_t i) const { return rows_[i].amount; }
    bool isIncome(size_t i) const { return rows_[i].isIncome; }
    // The line's category is "Transfert bancaire" (a move between own accounts).
    bool isBankTransfer(size_t i) const { return texts_[rows_[i].category].bankTransfer; }
    // The calendar day of the line's date as stored (QDateTime::date()), as a Julian day; kNoDay
    // when that date is not valid.
    qint64 julianDay(size_t i) const { return dates_[rows_[i].date].julianDay; }
    const QDateTime& transactionDate(size_t i) const { return dates_[rows_[i].date].dateTime; }
    const std::optional<QString>& bankAccountId(size_t i) const { return texts_[rows_[i].bankAccountId].text; }

    void append(const Transaction& line);

    // About what the list holds in memory: its arrays as allocated and each shared text once.
    size_t heldBytes() const;

    // Removes the lines whose id is `id` (lines without an id when it is absent); the number removed.
    size_t removeWithId(const std::optional<QString>& id);
    // Removes the transfer lines whose transfer id is `transferId`; the number removed.
    size_t removeTransfer(const QString& transferId);

    // For readers that build lines straight from parsed text.
    // A shared text, held once however often it is added.
    TextIndex addText(const QString& text);
    const std::optional<QString>& text(TextIndex index) const { return texts_[index].text; }
    uint32_t addDate(const QDateTime& date);
    // A text of a line's own, as UTF-8 bytes; throws std::length_error past 4 GiB of them.
    OwnText addOwnText(std::string_view utf8) {
        if (ownTexts_.size() + utf8.size() >= OwnText::kAbsent) throw std::length_error("transaction texts");
        const OwnText text{static_cast<uint32_t>(ownTexts_.size()), static_cast<uint32_t>(utf8.size())};
        ownTexts_.append(utf8);
        return text;
    }
    void appendRow(const Row& row) { rows_.push_back(row); }
    std::span<const Row> rows() const { return rows_; }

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
    struct Text {
        std::optional<QString> text;
        bool bankTransfer = false;
    };
    struct Day {
        QDateTime dateTime;
        qint64 julianDay = kNoDay;
    };

    std::optional<QString> ownText(OwnText text) const;
    OwnText addOwnText(const std::optional<QString>& text);
    bool ownTextIs(OwnText text, const std::optional<QByteArray>& utf8) const;
    template <typename Matches>
    size_t removeRows(Matches&& matches);

    std::vector<Row> rows_;
    std::vector<Text> texts_;  // [kNoText] is the absent text
    QHash<QString, TextIndex> textIndexes_;
    std::vector<Day> dates_;
    std::string ownTexts_;
};

}  // namespace mivelo
