// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/history_index.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace mivelo {

// Turns a transaction list into parallel arrays sorted newest day first, then answers text
// queries, day lookups and month groupings from those arrays. Titles and categories are folded to
// lower-case UTF-8 while the index is built, so a query has to be folded the same way before it is
// compared. Results are entry numbers, meaning places in the sorted order and not places in the
// source list. HistorySearch narrows these results as a query grows, and groupByMonth turns them
// into header and line rows.
std::string searchFolded(QStringView text) {
    const QByteArray bytes = text.toString().toLower().toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void appendSearchFolded(std::string& out, std::string_view utf8) {
    const size_t start = out.size();
    const size_t n = utf8.size();
    // The byte paths below write exactly as many bytes as they read, so one index serves both
    // source and target.
    out.resize(start + n);
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = from[i];
        if (c < 0x80) {
            to[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        // U+0080 to U+00FF: C2 or C3 and one continuation byte. Their capitals, U+00C0 to U+00DE
        // but for the sign ×, lower-case 0x20 further on; the rest lower-case to themselves.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < n && (from[i + 1] & 0xC0) == 0x80) {
            unsigned char next = from[i + 1];
            // É is C3 89 and becomes C3 A9, which is é. 0x97 is the sign ×, which has no lower
            // case.
            if (c == 0xC3 && next <= 0x9E && next != 0x97) next += 0x20;
            to[i] = static_cast<char>(c);
            to[i + 1] = static_cast<char>(next);
            ++i;
            continue;
        }
        // U+2000 to U+20BF, general punctuation (’, …, « ») and the currency signs (€): no case.
        if (c == 0xE2 && i + 2 < n && from[i + 1] >= 0x80 && from[i + 1] <= 0x82 &&
            (from[i + 2] & 0xC0) == 0x80) {
            std::memcpy(to + i, from + i, 3);
            i += 2;
            continue;
        }
        // Any other character: Qt's own lower-casing, for the whole text.
        out.resize(start);
        // Lower-casing here may change the byte length, so what was written so far is dropped and
        // the whole text is appended again. Malformed or cut-off sequences that fit no case above
        // also end up here.
        const QByteArray lowered =
            QString::fromUtf8(utf8.data(), static_cast<qsizetype>(n)).toLower().toUtf8();
        out.append(lowered.constData(), static_cast<size_t>(lowered.size()));
        return;
    }
}

int monthKeyOfDay(qint64 julianDay) {
    if (julianDay == TransactionList::kNoDay) return kNoMonth;
    const QDate day = QDate::fromJulianDay(julianDay);
    if (!day.isValid()) return kNoMonth;
    // March 2024 gives 2024 × 12 + 2 = 24290, which monthOfKey splits back into year 2024 and
    // remainder 2.
    return day.year() * 12 + (day.month() - 1);
}

QDate monthOfKey(int key) {
    if (key == kNoMonth) return {};
    // Floor division: years before 1 are negative.
    int year = key / 12;
    int month = key % 12;
    // C++ division truncates toward zero. December of year -1 has key -1: year 0 and remainder -1,
    // corrected here to remainder 11 and year -1.
    if (month < 0) {
        month += 12;
        --year;
    }
    return QDate(year, month + 1, 1);
}

// ---------------------------------------------------------------------------------------------------

template <typename Keep>
HistoryIndex HistoryIndex::build(const TransactionList& lines, Keep keep) {
    std::vector<uint32_t> order;
    order.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep(i)) order.push_back(static_cast<uint32_t>(i));
    // The server lists the newest first already: most often nothing moves. kNoDay is below every
    // day, so that the lines without one come last.
    const auto newer = [&lines](uint32_t a, uint32_t b) {
        return lines.julianDay(a) > lines.julianDay(b);
    };
    // Lines of equal days count as sorted, and the stable sort keeps their list order, so both
    // paths give the same result.
    if (!std::is_sorted(order.begin(), order.end(), newer))
        std::stable_sort(order.begin(), order.end(), newer);

    HistoryIndex index;
    const size_t n = order.size();
    index.positions_.reserve(n);
    index.days_.reserve(n);
    index.months_.reserve(n);
    index.signedCents_.reserve(n);
    index.bankTransfers_.reserve(n);
    index.categories_.reserve(n);
    index.titleEnds_.reserve(n);
    size_t titleBytes = 0;
    for (uint32_t position : order) titleBytes += lines.titleUtf8(position).size();
    // Folding can lengthen a title, hence the spare eighth. It is only a reservation: the string
    // still grows past it if needed.
    index.titles_.reserve(titleBytes + titleBytes / 8);
    for (uint32_t position : order) index.addLine(lines, position);
    return index;
}

// Called once per kept line, in sorted order. Each call appends one element to every per-entry
// array, which keeps them aligned on the same entry number.
void HistoryIndex::addLine(const TransactionList& lines, uint32_t position) {
    positions_.push_back(position);
    const qint64 day = lines.julianDay(position);
    // Lines come by day: the month of the day before is most often the month of this one.
    const int month = !days_.empty() && days_.back() == day ? months_.back() : monthKeyOfDay(day);
    days_.push_back(day);
    months_.push_back(month);
    const qint64 cents = lines.amount(position).cents();
    signedCents_.push_back(lines.isIncome(position) ? cents : -cents);
    bankTransfers_.push_back(lines.isBankTransfer(position) ? 1 : 0);

    const uint32_t key = lines.categoryKey(position);
    // The table grows on demand, with -1 for keys not met yet, so each category is folded once, at
    // its first line. The reference below is taken after the resize, which may move the elements.
    if (key >= categoryOfKey_.size()) categoryOfKey_.resize(key + 1, -1);
    int32_t& category = categoryOfKey_[key];
    if (category < 0) {
        category = static_cast<int32_t>(categoryTexts_.size());
        categoryTexts_.push_back(searchFolded(lines.category(position)));
    }
    categories_.push_back(static_cast<uint32_t>(category));

    appendSearchFolded(titles_, lines.titleUtf8(position));
    // Only ends are stored, since a title starts where the previous one stops. Titles of 5 and 3
    // bytes give ends 5 and 8, so entry 1 covers bytes 5 to 7.
    titleEnds_.push_back(static_cast<uint32_t>(titles_.size()));
}

HistoryIndex HistoryIndex::ofEveryLine(const TransactionList& lines) {
    return build(lines, [](size_t) { return true; });
}

HistoryIndex HistoryIndex::ofAccount(const TransactionList& lines, const QString& bankAccountId,
                                     qint64 lastDay, Money openingBalance) {
    HistoryIndex index = build(lines, [&](size_t i) {
        const qint64 day = lines.julianDay(i);
        if (day == TransactionList::kNoDay || day > lastDay) return false;
        const std::optional<QString>& account = lines.bankAccountId(i);
        return account && *account == bankAccountId;
    });
    // Oldest first: from the end of the register to its start.
    index.balances_.resize(index.size());
    Money balance = openingBalance;
    // The test comes before the decrement, so the unsigned counter reaches entry 0 and stops. With
    // an opening balance of 100, an older +50 and a newer -30, the balances are 150 for entry 1
    // and 120 for entry 0.
    for (size_t e = index.size(); e-- > 0;) {
        balance += index.signedAmount(e);
        index.balances_[e] = balance;
    }
    return index;
}

std::pair<size_t, size_t> HistoryIndex::entriesOnDay(qint64 julianDay) const {
    // Days are stored in descending order, so the search needs std::greater. A day without lines
    // gives an empty range, first equal to last.
    const auto range = std::equal_range(days_.begin(), days_.end(), julianDay, std::greater<>());
    return {static_cast<size_t>(range.first - days_.begin()),
            static_cast<size_t>(range.second - days_.begin())};
}

namespace {
bool holds(std::string_view text, std::string_view query) {
    if (query.size() > text.size()) return false;
    // The size check above guarantees at least one byte of text here.
    if (query.size() == 1) return std::memchr(text.data(), query[0], text.size()) != nullptr;
    return text.find(query) != std::string_view::npos;
}
}  // namespace

std::vector<uint8_t> HistoryIndex::categoriesMatching(std::string_view foldedQuery) const {
    std::vector<uint8_t> matching(categoryTexts_.size());
    for (size_t c = 0; c < categoryTexts_.size(); ++c)
        matching[c] = holds(categoryTexts_[c], foldedQuery) ? 1 : 0;
    return matching;
}

// Gives the same answer as matching() for a single entry, but tests the category text again on
// every call.
bool HistoryIndex::matches(size_t e, std::string_view foldedQuery) const {
    if (foldedQuery.empty()) return true;
    return holds(categoryTexts_[categories_[e]], foldedQuery) || holds(foldedTitle(e), foldedQuery);
}

std::vector<uint32_t> HistoryIndex::matching(std::string_view foldedQuery) const {
    std::vector<uint32_t> all(size());
    for (size_t e = 0; e < all.size(); ++e) all[e] = static_cast<uint32_t>(e);
    if (foldedQuery.empty()) return all;
    return matching(foldedQuery, all);
}

std::vector<uint32_t> HistoryIndex::matching(std::string_view foldedQuery,
                                             std::span<const uint32_t> among) const {
    // Results go to a new vector in the order of `among`, so the caller may pass a view of the
    // very vector it will overwrite.
    std::vector<uint32_t> kept;
    if (foldedQuery.empty()) return {among.begin(), among.end()};
    // The categories are few: each is tested once, and a line of a matching one needs no more.
    const std::vector<uint8_t> categoryMatches = categoriesMatching(foldedQuery);
    const char* titles = titles_.data();
    for (uint32_t e : among) {
        if (categoryMatches[categories_[e]]) {
            kept.push_back(e);
            continue;
        }
        const uint32_t begin = e == 0 ? 0 : titleEnds_[e - 1];
        if (holds(std::string_view(titles + begin, titleEnds_[e] - begin), foldedQuery))
            kept.push_back(e);
    }
    return kept;
}

// ---------------------------------------------------------------------------------------------------

void HistorySearch::reset(const HistoryIndex* index) {
    index_ = index;
    // Old results are entry numbers of the previous index, so the next search must scan the new
    // one in full.
    searched_ = false;
    folded_.clear();
    results_.clear();
    examined_ = 0;
}

const std::vector<uint32_t>& HistorySearch::search(QStringView query) {
    if (!index_) {
        results_.clear();
        return results_;
    }
    std::string folded = searchFolded(query.trimmed());
    // Whatever holds the new query holds the previous one: only its results can pass.
    const bool narrows = searched_ && folded.find(folded_) != std::string::npos;
    if (narrows && folded == folded_) {
        examined_ = 0;
        return results_;
    }
    // "loy" then "loyer" narrows; going back to "loy" scans the whole index. searched_ matters at
    // first: the initial folded_ is empty, which any query holds, and would narrow from an empty
    // result list.
    if (narrows) {
        examined_ = results_.size();
        results_ = index_->matching(folded, results_);
    } else {
        examined_ = index_->size();
        results_ = index_->matching(folded);
    }
    folded_ = std::move(folded);
    searched_ = true;
    return results_;
}

// ---------------------------------------------------------------------------------------------------

HistoryRows groupByMonth(const HistoryIndex& index, std::span<const uint32_t> entries,
                         HistoryTotals totals) {
    HistoryRows grouped;
    grouped.rows.reserve(entries.size() + entries.size() / 8 + 1);
    const bool everyLine = totals == HistoryTotals::EveryLine;
    HistoryGroup* group = nullptr;
    for (uint32_t e : entries) {
        const int month = index.monthKey(e);
        // Only the previous entry's month is compared, so entries must come in index order;
        // otherwise one month would get several groups.
        if (!group || group->month != month) {
            grouped.groups.push_back({month, Money(), 0});
            // Taken again after each push_back, which may reallocate the groups and leave the old
            // pointer dangling.
            group = &grouped.groups.back();
            // The size after the push makes the first header -1 and the second -2, which groupOf
            // maps back to 0 and 1. Zero stays free for entry 0.
            grouped.rows.push_back(-static_cast<int32_t>(grouped.groups.size()));
        }
        ++group->lines;
        // With +2000, -50 and a bank transfer of -500, the total is 1950 when transfers are left
        // out and 1450 with EveryLine; `lines` is 3 either way.
        if (everyLine || !index.isBankTransfer(e)) group->total += index.signedAmount(e);
        grouped.rows.push_back(static_cast<int32_t>(e));
    }
    return grouped;
}

}  // namespace mivelo
