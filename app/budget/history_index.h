// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/money.h"
#include "app/api/transaction_list.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The search over every month of the history, and over one account's whole register: the lines
// indexed once per list, newest first, each with its title and category lower-cased as bytes, so
// that a keystroke compares bytes and makes no line. Pure: the list, the account and the last day
// are parameters.
//
// The matching is the month page's (passesFilters in month_figures.cpp) for its search alone: a
// line passes when its title or its category, lower-cased by QString::toLower (no locale), holds
// the query lower-cased the same way; an empty query lets every line through. Here both sides are
// compared as UTF-8, which holds a text exactly when its UTF-16 form holds it (a UTF-8 text can
// only be found at a character's first byte). The title and the category are searched apart, as
// there: a query never matches across the two. The one difference: a query holding half of a
// surrogate pair, which no keyboard types, is compared as its UTF-8 form, where that half is a
// replacement character; the month page would find the titles holding the pair. The month page's
// type and category filters play no part here.
namespace mivelo {

// The text as the search compares it: QString::toLower, as UTF-8.
std::string searchFolded(QStringView text);
// The same of a text held as UTF-8, appended to `out`: the bytes searchFolded gives for the text
// they hold. Letters of ASCII and Latin-1 are lower-cased byte by byte, punctuation and currency
// signs copied; a text with any other character beyond ASCII goes through QString::toLower whole.
void appendSearchFolded(std::string& out, std::string_view utf8);

// A month as one integer (year × 12 + month − 1), for grouping; kNoMonth stands for a line without
// a valid date.
inline constexpr int kNoMonth = INT_MIN;
int monthKeyOfDay(qint64 julianDay);
QDate monthOfKey(int key);  // its first day; invalid for kNoMonth

class HistoryIndex {
public:
    HistoryIndex() = default;

    // Every line of the list, newest first: by day, lines of one day in list order (the server
    // lists the newest first), then the lines without a valid date in list order.
    static HistoryIndex ofEveryLine(const TransactionList& lines);
    // The register of one account: its lines dated up to `lastDay` (a Julian day), newest first
    // as above, each with the account's balance once it is carried out. That balance starts from
    // `openingBalance` and adds every line of the register oldest first, incomes in and expenses
    // out, moves between own accounts included: the server's balance of the account, as of the
    // last day, is the newest line's.
    static HistoryIndex ofAccount(const TransactionList& lines, const QString& bankAccountId,
                                  qint64 lastDay, Money openingBalance);

    size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    bool hasBalances() const { return !balances_.empty(); }

    // Of entry `e` (0 is the newest line): its position in the list it was made from, its day
    // (TransactionList::kNoDay without one), its month key, its amount signed (incomes positive),
    // whether it moves money between own accounts, and the balance after it (register only).
    uint32_t position(size_t e) const { return positions_[e]; }
    qint64 julianDay(size_t e) const { return days_[e]; }
    int monthKey(size_t e) const { return months_[e]; }
    Money signedAmount(size_t e) const { return Money::fromCents(signedCents_[e]); }
    bool isBankTransfer(size_t e) const { return bankTransfers_[e] != 0; }
    Money balanceAfter(size_t e) const { return balances_[e]; }
    // The lower-cased title, as searched.
    std::string_view foldedTitle(size_t e) const {
        const uint32_t begin = e == 0 ? 0 : titleEnds_[e - 1];
        return std::string_view(titles_).substr(begin, titleEnds_[e] - begin);
    }
    // The entries of that day, [first, last).
    std::pair<size_t, size_t> entriesOnDay(qint64 julianDay) const;

    // Whether the entry passes the query, already lower-cased by searchFolded.
    bool matches(size_t e, std::string_view foldedQuery) const;
    // The entries that pass the query, in order: all of them, or those among `among`.
    std::vector<uint32_t> matching(std::string_view foldedQuery) const;
    std::vector<uint32_t> matching(std::string_view foldedQuery,
                                   std::span<const uint32_t> among) const;

private:
    template <typename Keep>
    static HistoryIndex build(const TransactionList& lines, Keep keep);
    void addLine(const TransactionList& lines, uint32_t position);
    std::vector<uint8_t> categoriesMatching(std::string_view foldedQuery) const;

    std::vector<uint32_t> positions_;
    std::vector<qint64> days_;
    std::vector<int> months_;
    std::vector<qint64> signedCents_;
    std::vector<uint8_t> bankTransfers_;
    std::vector<uint32_t> categories_;  // per entry, among categoryTexts_
    std::vector<Money> balances_;
    std::string titles_;  // every folded title end to end
    std::vector<uint32_t> titleEnds_;
    std::vector<std::string> categoryTexts_;  // folded, one per category of the list
    std::vector<int32_t> categoryOfKey_;      // the list's category key to categoryTexts_, -1: none
};

// A query typed a character at a time: when the new query (lower-cased) holds the previous one,
// only the previous results are searched again; any other query searches the whole index.
class HistorySearch {
public:
    // The index must outlive the search, or be handed again with reset().
    explicit HistorySearch(const HistoryIndex* index = nullptr) : index_(index) {}
    void reset(const HistoryIndex* index);

    // The entries that pass the query (as typed; trimmed and lower-cased here), in order.
    const std::vector<uint32_t>& search(QStringView query);
    const std::vector<uint32_t>& results() const { return results_; }
    // How many entries the last search looked at.
    size_t examined() const { return examined_; }

private:
    const HistoryIndex* index_ = nullptr;
    bool searched_ = false;
    std::string folded_;
    std::vector<uint32_t> results_;
    size_t examined_ = 0;
};

// The results grouped by month for one list: a header row at the top of each month, then its
// lines, in the entries' order. Each month's total is that of its listed lines, incomes minus
// expenses; with LeaveOutBankTransfers, moves between own accounts ("Transfert bancaire") are
// listed but not counted, as in the month's figures; with EveryLine they count, as in an account's
// balance.
enum class HistoryTotals { LeaveOutBankTransfers, EveryLine };

struct HistoryGroup {
    int month = kNoMonth;
    Money total;
    uint32_t lines = 0;
    bool operator==(const HistoryGroup&) const = default;
};

struct HistoryRows {
    static constexpr bool isHeader(int32_t row) { return row < 0; }
    static constexpr size_t groupOf(int32_t header) { return static_cast<size_t>(-1 - header); }

    // An entry of the index (>= 0), or the header of group groupOf(row) (< 0).
    std::vector<int32_t> rows;
    std::vector<HistoryGroup> groups;
    size_t lineCount() const { return rows.size() - groups.size(); }
};

HistoryRows groupByMonth(const HistoryIndex& index, std::span<const uint32_t> entries,
                         HistoryTotals totals);

}  // namespace mivelo
