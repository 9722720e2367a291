// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/money.h"

#include "app/api/formatting.h"
#include "app/api/json_values.h"

#include <cmath>
#include <string>

namespace mivelo {

namespace {

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// More digits than any amount within a limit has (a limit is below 10^18 cents).
constexpr long long kTooManyDigits = 19;

}  // namespace

std::optional<Money> moneyFromDecimalText(QStringView text, Money limit) {
    const QStringView s = text.trimmed();
    const qsizetype n = s.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }

    // The significant digits, leading zeros left out, and how many of them follow the point.
    std::string digits;
    long long fractionDigits = 0;
    qsizetype read = 0;
    for (; i < n && isDigit(s[i]); ++i, ++read)
        if (!digits.empty() || s[i] != u'0') digits += static_cast<char>(s[i].unicode());
    if (i < n && s[i] == u'.') {
        for (++i; i < n && isDigit(s[i]); ++i, ++read) {
            if (!digits.empty() || s[i] != u'0') digits += static_cast<char>(s[i].unicode());
            ++fractionDigits;
        }
    }
    if (read == 0) return std::nullopt;
    long long exponent =
        0;  // saturated: beyond a billion it only tells "far too large" or "far too small"
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            exponentNegative = s[i] == u'-';
            ++i;
        }
        const qsizetype start = i;
        for (; i < n && isDigit(s[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i].unicode() - u'0');
        if (i == start) return std::nullopt;
        if (exponentNegative) exponent = -exponent;
    }
    if (i != n) return std::nullopt;
    if (digits.empty()) return Money();

    // The value is digits × 10^shift cents; a negative shift drops that many digits, the first
    // of them deciding the rounding.
    const long long shift = exponent - fractionDigits + 2;
    const long long kept = static_cast<long long>(digits.size()) + shift;
    if (kept >= kTooManyDigits) return std::nullopt;
    qint64 cents = 0;
    for (long long k = 0; k < kept; ++k)
        cents = cents * 10 + (k < static_cast<long long>(digits.size()) ? digits[k] - '0' : 0);
    if (kept >= 0 && kept < static_cast<long long>(digits.size()) &&
        digits[static_cast<size_t>(kept)] >= '5')
        ++cents;
    if (cents > limit.cents()) return std::nullopt;
    return Money::fromCents(negative ? -cents : cents);
}

std::optional<Money> moneyFromNumber(double euros, Money limit) {
    // Also false for NaN.
    if (!(std::fabs(euros) <= limit.euros() + 1)) return std::nullopt;
    // What the server writes is cents over 100: the double nearest that decimal, which the
    // nearest whole number of cents gives back. Within the limits neighbouring doubles lie far
    // closer together than a cent, so those cents are also the digits of the shortest text.
    const qint64 nearest = std::llround(euros * 100);
    if (static_cast<double>(nearest) / 100 == euros) {
        if (std::llabs(nearest) > limit.cents()) return std::nullopt;
        return Money::fromCents(nearest);
    }
    // Any other number rounds on the digits of its shortest text, as the server rounds it.
    return moneyFromDecimalText(shortestDoubleText(euros), limit);
}

std::optional<Money> moneyFromWholeNumber(qint64 euros, Money limit) {
    const qint64 most = limit.cents() / 100;
    if (euros > most || euros < -most) return std::nullopt;
    return Money::fromCents(euros * 100);
}

std::optional<Money> moneyFromWholeNumber(quint64 euros, Money limit) {
    if (euros > static_cast<quint64>(limit.cents() / 100)) return std::nullopt;
    return Money::fromCents(static_cast<qint64>(euros) * 100);
}

void logRefusedAmount(const QString& text, Money limit) {
    qWarning("records: amount %s refused (not finite, or beyond %s); read as zero",
             qUtf8Printable(text.left(40)), qUtf8Printable(formatMoney(limit)));
}

}  // namespace mivelo
