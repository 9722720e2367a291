// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <compare>
#include <optional>
#include <stdexcept>

namespace mivelo {

// An amount of money in whole cents, as the server stores it. Sums and differences of cents are
// exact: a month of +0,30 −0,10 −0,20 is zero, where binary fractions leave −5.55e−17 and a
// balance that reads "−0,00 €". Nothing converts to or from a double by itself; chart geometry
// alone takes euros() to scale its drawing.
class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromCents(qint64 cents) { return Money(cents); }

    constexpr qint64 cents() const { return cents_; }
    // For geometry only (a share of a ring, the height of a bar): never for money.
    constexpr double euros() const { return static_cast<double>(cents_) / 100; }

    friend constexpr bool operator==(const Money&, const Money&) = default;
    friend constexpr auto operator<=>(const Money&, const Money&) = default;

    constexpr Money operator-() const { return Money(-cents_); }
    constexpr Money& operator+=(Money other) {
        cents_ += other.cents_;
        return *this;
    }
    constexpr Money& operator-=(Money other) {
        cents_ -= other.cents_;
        return *this;
    }
    friend constexpr Money operator+(Money a, Money b) { return a += b; }
    friend constexpr Money operator-(Money a, Money b) { return a -= b; }
    friend constexpr Money operator*(Money a, qint64 times) { return Money(a.cents_ * times); }

private:
    explicit constexpr Money(qint64 cents) : cents_(cents) {}
    qint64 cents_ = 0;
};

// The largest amount the server accepts for a line, a planned item, a transfer or an opening
// balance: one billion euros. Amounts read or typed beyond it are refused.
inline constexpr Money kMaxAmount = Money::fromCents(100'000'000'000);
// The largest balance read from the server. A balance is an opening balance plus the account's
// lines, so it may pass kMaxAmount; past ten thousand billion euros a JSON number no longer
// tells every cent apart, and no real account comes near.
inline constexpr Money kMaxBalance = Money::fromCents(1'000'000'000'000'000);
// With these bounds no sum the client makes can overflow 64 bits: it would take some ninety
// million lines of kMaxAmount, or nine thousand accounts of kMaxBalance.

// 12.35_eur, 100_eur, 0.5_eur: the literal's digits read at compile time, at most two decimals.
consteval Money operator""_eur(const char* text) {
    qint64 cents = 0;
    int decimals = -1;  // -1 until the point
    for (const char* c = text; *c; ++c) {
        if (*c == '.' && decimals < 0) {
            decimals = 0;
        } else if (*c >= '0' && *c <= '9' && decimals < 2) {
            cents = cents * 10 + (*c - '0');
            if (decimals >= 0) ++decimals;
        } else {
            throw std::invalid_argument("an amount in euros has digits and at most two decimals");
        }
    }
    for (int i = decimals < 0 ? 0 : decimals; i < 2; ++i) cents *= 10;
    return Money::fromCents(cents);
}

// The cents of a decimal text: optional white space, an optional sign, digits with an optional
// point and fraction (or a point and digits), an optional exponent ("e" or "E", optional sign,
// digits), optional white space. Rounded to the cent on its decimal digits, halves away from
// zero ("2.675" is 2,68, "-1.005" is -1,01, "-0.004" is zero), with no binary fraction on the
// way. None when the text is no number, is one of the words "Infinity" and "NaN", or is beyond
// `limit` in size once rounded.
std::optional<Money> moneyFromDecimalText(QStringView text, Money limit);

// The cents of a JSON number in euros, as the server writes its amounts: the double's shortest
// decimal text (the digits written), rounded as above. None when not finite or beyond `limit`.
std::optional<Money> moneyFromNumber(double euros, Money limit);
// The same for a whole number of euros.
std::optional<Money> moneyFromWholeNumber(qint64 euros, Money limit);
std::optional<Money> moneyFromWholeNumber(quint64 euros, Money limit);

// Logs an amount of the server that is refused and read as zero; `text` is its text form.
void logRefusedAmount(const QString& text, Money limit);

}  // namespace mivelo
