// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/time_zone.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace mivelo::server {

namespace {

// Answers which UTC offset, and so which calendar date, holds at a unix time. TimeZone::named
// checks the name, loads the compiled zone file, copies its transitions and offsets into a Rules
// object and gives the text after the data to parsePosix, which walks it with a Reader.
// utcOffsetAt then draws on the system zone when there are no Rules, on the table of transitions,
// or on the POSIX rule that posixOffsetAt works out for times past the table. dateAt adds that
// offset and cuts the sum into days. Rules are filled before being stored as const.
constexpr std::int64_t kDay = 86400;

// One end of daylight saving time in a POSIX TZ rule.
struct RuleDay {
    char kind = 'M';  // 'M' month.week.weekday, 'J' day 1..365 without 29 February, 'N' day 0..365
    int month = 0, week = 0, weekday = 0, day = 0;
    std::int64_t seconds = 2 * 3600;  // local time of the change
};

struct PosixRule {
    std::int64_t standardOffset = 0;  // seconds east of UTC
    bool hasDaylight = false;
    std::int64_t daylightOffset = 0;
    RuleDay start, end;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the rule text. A failed read may leave it part of the way through, so parsePosix
// gives up at the first failure instead of trying another form.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool done() const { return i_ >= s_.size(); }
    // The NUL at the end matches no digit, letter or separator, so callers need no end test of
    // their own.
    char peek() const { return done() ? '\0' : s_[i_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    std::optional<int> number() {
        if (!isDigit(peek())) return std::nullopt;
        // The bound keeps `v` under a million however many digits follow; digits left over make
        // the next expected separator fail.
        int v = 0;
        while (isDigit(peek()) && v < 100000) v = v * 10 + (s_[i_++] - '0');
        return v;
    }
    bool name() {
        // Names in angle brackets may hold digits and signs, as in <+03>-3; bare names are letters
        // only, at least three.
        if (take('<')) {
            while (!done() && peek() != '>') ++i_;
            return take('>');
        }
        std::size_t n = 0;
        while (!done() && ((peek() >= 'A' && peek() <= 'Z') || (peek() >= 'a' && peek() <= 'z')))
            ++i_, ++n;
        return n >= 3;
    }
    // [+-]hh[:mm[:ss]] as seconds.
    std::optional<std::int64_t> time() {
        int sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        auto h = number();
        if (!h) return std::nullopt;
        std::int64_t total = *h * 3600;
        if (take(':')) {
            auto m = number();
            if (!m) return std::nullopt;
            total += *m * 60;
            if (take(':')) {
                auto sec = number();
                if (!sec) return std::nullopt;
                total += *sec;
            }
        }
        return sign * total;
    }
    std::optional<RuleDay> ruleDay() {
        RuleDay r;
        if (take('M')) {
            auto m = number();
            if (!m || !take('.')) return std::nullopt;
            auto w = number();
            if (!w || !take('.')) return std::nullopt;
            auto d = number();
            if (!d || *m < 1 || *m > 12 || *w < 1 || *w > 5 || *d > 6) return std::nullopt;
            r.kind = 'M', r.month = *m, r.week = *w, r.weekday = *d;
        } else if (take('J')) {
            auto d = number();
            if (!d || *d < 1 || *d > 365) return std::nullopt;
            r.kind = 'J', r.day = *d;
        } else {
            // Day 0 is allowed here, as this form counts from 0 and does count 29 February.
            auto d = number();
            if (!d || *d > 365) return std::nullopt;
            r.kind = 'N', r.day = *d;
        }
        if (take('/')) {
            auto t = time();
            if (!t) return std::nullopt;
            r.seconds = *t;
        }
        return r;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// "CET-1CEST,M3.5.0,M10.5.0/3": POSIX offsets count west of UTC, hence the minus signs.
std::optional<PosixRule> parsePosix(std::string_view text) {
    Reader r(text);
    PosixRule rule;
    if (!r.name()) return std::nullopt;
    auto standard = r.time();
    if (!standard) return std::nullopt;
    // "CET-1" reads as -3600 and is stored as +3600, one hour east.
    rule.standardOffset = -*standard;
    if (r.done()) return rule;
    if (!r.name()) return std::nullopt;
    rule.hasDaylight = true;
    // Without an offset of its own, daylight time is one hour ahead of standard time.
    rule.daylightOffset = rule.standardOffset + 3600;
    if (r.peek() != ',') {
        auto dst = r.time();
        if (!dst) return std::nullopt;
        rule.daylightOffset = -*dst;
    }
    if (!r.take(',')) return std::nullopt;  // zone files always spell the rule out
    auto start = r.ruleDay();
    if (!start || !r.take(',')) return std::nullopt;
    auto end = r.ruleDay();
    // Anything left after the second day makes the whole rule invalid.
    if (!end || !r.done()) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
    return rule;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Day number (days since 1970-01-01) of a rule day in `year`.
std::int64_t ruleDayNumber(const RuleDay& d, int year) {
    if (d.kind == 'J') {
        int day = d.day - 1;  // 0-based, 29 February never counted
        // Day 60 is 1 March in either kind of year; in a leap year 29 February pushes it and later
        // days along by one.
        if (isLeap(year) && d.day >= 60) ++day;
        return toDayNumber(Date{year, 1, 1}) + day;
    }
    if (d.kind == 'N') return toDayNumber(Date{year, 1, 1}) + d.day;
    const std::int64_t first = toDayNumber(Date{year, d.month, 1});
    const int firstWeekday =
        static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    // Goes to the first such weekday of the month, then on by whole weeks. For M3.5.0 in 2024, 1
    // March is a Friday (5): 2 days on gives the 3rd, and 28 more the 31st.
    std::int64_t day = first + (d.weekday - firstWeekday + 7) % 7 + (d.week - 1) * 7;
    // Week 5 means the last one, so a day past the month's end steps back. M10.5.0 in 2024 first
    // lands on 3 November and comes back to 27 October.
    const std::int64_t last = first + daysInMonth(year, d.month) - 1;
    while (day > last) day -= 7;
    return day;
}

std::int64_t posixOffsetAt(const PosixRule& rule, std::int64_t t) {
    if (!rule.hasDaylight) return rule.standardOffset;
    // Division rounding down, so that times before 1970 fall on the right day.
    const auto floorDiv = [](std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    };
    // The rule days depend on the year, which is taken in local standard time.
    const int year = fromDayNumber(floorDiv(t + rule.standardOffset, kDay)).year;
    // The start is given in standard time and the end in daylight time, so each subtracts the
    // offset in force just before the change. With the CET rule above, 02:00 less one hour and
    // 03:00 less two both give 01:00 UTC.
    const std::int64_t start =
        ruleDayNumber(rule.start, year) * kDay + rule.start.seconds - rule.standardOffset;
    const std::int64_t end =
        ruleDayNumber(rule.end, year) * kDay + rule.end.seconds - rule.daylightOffset;
    // When the start falls later in the year than the end, as in the southern hemisphere, daylight
    // time is everything outside the span from end to start.
    const bool daylight = start < end ? (t >= start && t < end) : !(t >= end && t < start);
    return daylight ? rule.daylightOffset : rule.standardOffset;
}

std::int64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    // Passing through 32 signed bits keeps the sign: FF FF F1 F0 is -3600, not a large positive
    // number.
    if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
}

// The name is joined to the zone directory to make a path, so a leading slash or ".." is refused
// before any file is opened.
bool validZoneName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name.front() == '/' ||
        name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '/' ||
               c == '_' || c == '-' || c == '+';
    });
}

}  // namespace

// The two vectors run in parallel: offsets[i] starts to apply at transitions[i].
struct TimeZone::Rules {
    std::vector<std::int64_t> transitions;  // unix seconds, ascending
    std::vector<std::int64_t> offsets;      // offset in force from each transition
    std::int64_t initialOffset = 0;         // before the first transition
    std::optional<PosixRule> after;         // after the last transition
};

// rules_ stays null, which is what sends utcOffsetAt to the C library.
TimeZone::TimeZone() : name_("système") {}

TimeZone TimeZone::named(const std::string& name, const std::string& zoneDirectory) {
    const std::string unknown =
        "Fuseau horaire inconnu : " + name + " (attendu un nom comme Europe/Paris)";
    if (!validZoneName(name)) throw std::runtime_error(unknown);
    std::ifstream in(zoneDirectory + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error(unknown);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();

    struct Counts {
        std::int64_t isut, isstd, leap, time, type, chars;
    };
    const auto header = [&](std::size_t at) -> std::optional<Counts> {
        // The length test comes first, so the counts read below lie within the file.
        if (at + 44 > size || bytes.compare(at, 4, "TZif") != 0) return std::nullopt;
        const auto* c = data + at + 20;
        Counts n{bigEndian(c, 4),      bigEndian(c + 4, 4),  bigEndian(c + 8, 4),
                 bigEndian(c + 12, 4), bigEndian(c + 16, 4), bigEndian(c + 20, 4)};
        // Transitions name their type by a single byte, hence at most 256 types; at least one is
        // needed for the initial offset.
        if (n.isut < 0 || n.isstd < 0 || n.leap < 0 || n.time < 0 || n.type < 1 || n.type > 256 ||
            n.chars < 0)
            return std::nullopt;
        return n;
    };
    // The parts named here include ones that are not used, such as leap seconds, because their
    // size is needed to find what comes after the block.
    const auto blockSize = [](const Counts& n, int timeBytes) {
        return static_cast<std::size_t>(n.time * timeBytes + n.time + n.type * 6 + n.chars +
                                        n.leap * (timeBytes + 4) + n.isstd + n.isut);
    };

    auto first = header(0);
    if (!first) throw std::runtime_error(unknown);
    std::size_t at = 44;
    int timeBytes = 4;
    Counts n = *first;
    if (data[4] >=
        '2') {  // version 2 and later repeat the data with 64-bit times, then a POSIX rule
        // The 32-bit block is stepped over unread; the second header brings counts of its own, and
        // they may differ.
        at += blockSize(*first, 4);
        auto second = header(at);
        if (!second) throw std::runtime_error(unknown);
        n = *second;
        at += 44;
        timeBytes = 8;
    }
    // Checked once for the whole block, so the pointer reads below need no further bounds tests.
    if (at + blockSize(n, timeBytes) > size) throw std::runtime_error(unknown);

    auto rules = std::make_shared<Rules>();
    const unsigned char* times = data + at;
    const unsigned char* indices = times + n.time * timeBytes;
    const unsigned char* types = indices + n.time;
    std::vector<std::int64_t> typeOffsets;
    // A type entry takes six bytes, of which the first four are the offset.
    for (std::int64_t i = 0; i < n.type; ++i) typeOffsets.push_back(bigEndian(types + i * 6, 4));
    for (std::int64_t i = 0; i < n.time; ++i) {
        const unsigned index = indices[i];
        // The index comes from the file and may point past the types it declares.
        if (index >= typeOffsets.size()) throw std::runtime_error(unknown);
        rules->transitions.push_back(bigEndian(times + i * timeBytes, timeBytes));
        rules->offsets.push_back(typeOffsets[index]);
    }
    rules->initialOffset = typeOffsets.front();
    if (timeBytes == 8) {
        const std::size_t footer = at + blockSize(n, timeBytes);
        if (footer < size && bytes[footer] == '\n') {
            const auto close = bytes.find('\n', footer + 1);
            // An empty footer means no rule. Then, as with one parsePosix cannot read, `after`
            // stays empty and the last transition's offset holds on.
            if (close != std::string::npos && close > footer + 1)
                rules->after =
                    parsePosix(std::string_view(bytes).substr(footer + 1, close - footer - 1));
        }
    }
    TimeZone zone;
    zone.name_ = name;
    zone.rules_ = std::move(rules);
    return zone;
}

std::int64_t TimeZone::utcOffsetAt(std::int64_t t) const {
    if (!rules_) {
        const std::time_t when = static_cast<std::time_t>(t);
        std::tm local{};
        localtime_r(&when, &local);
        return local.tm_gmtoff;
    }
    const auto& r = *rules_;
    // With no transitions at all, the rule covers the whole of time, if there is one.
    if (r.transitions.empty() || t < r.transitions.front())
        return r.transitions.empty() && r.after ? posixOffsetAt(*r.after, t) : r.initialOffset;
    if (t >= r.transitions.back() && r.after) return posixOffsetAt(*r.after, t);
    const auto it = std::upper_bound(r.transitions.begin(), r.transitions.end(), t);
    // upper_bound finds the first transition later than `t`, so the one before it is in force; a
    // time equal to a transition already gets the new offset. The tests above make sure there is
    // one before.
    return r.offsets[static_cast<std::size_t>(it - r.transitions.begin()) - 1];
}

Date TimeZone::dateAt(std::int64_t t) const {
    const std::int64_t local = t + utcOffsetAt(t);
    std::int64_t days = local / kDay;
    // Division cuts toward zero, so a negative remainder means one day too many: -1 gives day 0
    // and must become day -1, 31 December 1969.
    if (local % kDay < 0) --days;
    return fromDayNumber(days);
}

}  // namespace mivelo::server
