// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/calculator/expression_evaluator.h"

#include <limits>
#include <vector>

namespace mivelo {

namespace {

const QString kInvalidCalculation = QStringLiteral("Calcul invalide.");
const QString kInvalidNumber = QStringLiteral("Nombre invalide.");
const QString kDivisionByZero = QStringLiteral("Division par zéro.");

bool isOperator(QChar c) { return c == u'+' || c == u'-' || c == u'*' || c == u'/'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
int precedence(QChar op) { return op == u'*' || op == u'/' ? 2 : 1; }

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// Written out: std::numeric_limits knows no 128-bit integer in standard mode.
constexpr Int128 kInt128Min = -Int128(UInt128(-1) >> 1) - 1;

UInt128 magnitudeOf(Int128 value) {
    return value < 0 ? UInt128(0) - UInt128(value) : UInt128(value);
}

Int128 gcd(Int128 a, Int128 b) {
    UInt128 x = magnitudeOf(a), y = magnitudeOf(b);
    while (y != 0) {
        const UInt128 rest = x % y;
        x = y;
        y = rest;
    }
    // Only called with a denominator, never 0, so the gcd is at most its size and fits.
    return Int128(x);
}

// A number held exactly: a fraction of 128-bit integers in lowest terms, the denominator positive.
// Every decimal the calculator reads is one (12,35 is 247/20), and so is every sum, difference,
// product and quotient of them, until the integers no longer fit: the value is then "too large",
// which propagates like an infinity and makes the calculation invalid at the end.
class Fraction {
public:
    static Fraction tooLarge() { return Fraction(); }
    static Fraction of(Int128 numerator, Int128 denominator) {
        Fraction f;
        f.exact_ = true;
        f.numerator_ = numerator;
        f.denominator_ = denominator;
        f.reduce();
        return f;
    }

    bool exact() const { return exact_; }
    bool isZero() const { return exact_ && numerator_ == 0; }

    friend Fraction operator+(const Fraction& a, const Fraction& b) { return sum(a, b, false); }
    friend Fraction operator-(const Fraction& a, const Fraction& b) { return sum(a, b, true); }
    friend Fraction operator*(const Fraction& a, const Fraction& b) {
        if (!a.exact_ || !b.exact_) return tooLarge();
        // Cross-reduced first, so that the products stay as small as the result allows.
        const Int128 g1 = a.numerator_ == 0 ? 1 : gcd(a.numerator_, b.denominator_);
        const Int128 g2 = b.numerator_ == 0 ? 1 : gcd(b.numerator_, a.denominator_);
        Int128 numerator, denominator;
        if (__builtin_mul_overflow(a.numerator_ / g1, b.numerator_ / g2, &numerator) ||
            __builtin_mul_overflow(a.denominator_ / g2, b.denominator_ / g1, &denominator))
            return tooLarge();
        return of(numerator, denominator);
    }
    // `b` is not zero.
    friend Fraction operator/(const Fraction& a, const Fraction& b) {
        if (!a.exact_ || !b.exact_ || b.numerator_ == kInt128Min) return tooLarge();
        Fraction inverse;
        inverse.exact_ = true;
        inverse.numerator_ = b.numerator_ < 0 ? -b.denominator_ : b.denominator_;
        inverse.denominator_ = b.numerator_ < 0 ? -b.numerator_ : b.numerator_;
        return a * inverse;
    }

    // Rounded to the cent, halves away from zero; none when the cents do not fit 64 bits.
    std::optional<Money> cents() const {
        if (!exact_) return std::nullopt;
        const UInt128 size = magnitudeOf(numerator_);
        const UInt128 denominator = UInt128(denominator_);
        UInt128 cents = size / denominator;
        UInt128 rest = size % denominator;
        // Two decimals, one at a time: ten additions of a rest below the denominator never
        // overflow where a multiplication by ten or a hundred could.
        for (int decimal = 0; decimal < 2; ++decimal) {
            UInt128 digit = 0, tenTimes = 0;
            for (int k = 0; k < 10; ++k) {
                tenTimes += rest;
                if (tenTimes >= denominator) {
                    tenTimes -= denominator;
                    ++digit;
                }
            }
            if (__builtin_mul_overflow(cents, UInt128(10), &cents)) return std::nullopt;
            cents += digit;
            rest = tenTimes;
        }
        if (rest >= denominator - rest) ++cents;  // half a cent or more
        if (cents > UInt128(std::numeric_limits<qint64>::max())) return std::nullopt;
        const qint64 whole = qint64(cents);
        return Money::fromCents(numerator_ < 0 ? -whole : whole);
    }

private:
    Fraction() = default;

    static Fraction sum(const Fraction& a, const Fraction& b, bool subtract) {
        if (!a.exact_ || !b.exact_) return tooLarge();
        const Int128 g = gcd(a.denominator_, b.denominator_);
        Int128 left, right, numerator, denominator;
        if (__builtin_mul_overflow(a.numerator_, b.denominator_ / g, &left) ||
            __builtin_mul_overflow(b.numerator_, a.denominator_ / g, &right) ||
            (subtract ? __builtin_sub_overflow(left, right, &numerator)
                      : __builtin_add_overflow(left, right, &numerator)) ||
            __builtin_mul_overflow(a.denominator_ / g, b.denominator_, &denominator))
            return tooLarge();
        return of(numerator, denominator);
    }

    void reduce() {
        if (numerator_ == 0) {
            denominator_ = 1;
            return;
        }
        const Int128 g = gcd(numerator_, denominator_);
        numerator_ /= g;
        denominator_ /= g;
    }

    bool exact_ = false;
    Int128 numerator_ = 0;
    Int128 denominator_ = 1;
};

// The number buffer holds an optional leading minus, then digits and points only; it is a number
// when it has at least one digit and at most one point ("1." and ".5" are numbers). One with more
// digits than 128 bits hold is too large for the calculation.
Fraction readNumber(QStringView buffer) {
    int digits = 0;
    int points = 0;
    for (QChar c : buffer) {
        if (isDigit(c))
            ++digits;
        else if (c == u'.')
            ++points;
    }
    if (digits == 0 || points > 1) throw FormatError(kInvalidNumber);

    // Trailing zeros of the fraction change nothing: "1,50" is 15/10 like "1,5".
    qsizetype end = buffer.size();
    if (points == 1)
        while (end > 0 && buffer[end - 1] == u'0') --end;
    Int128 numerator = 0, denominator = 1;
    bool fraction = false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = buffer[i];
        if (c == u'.') {
            fraction = true;
        } else if (isDigit(c)) {
            if (__builtin_mul_overflow(numerator, Int128(10), &numerator) ||
                __builtin_add_overflow(numerator, Int128(c.unicode() - u'0'), &numerator) ||
                (fraction && __builtin_mul_overflow(denominator, Int128(10), &denominator)))
                return Fraction::tooLarge();
        }
    }
    if (buffer.startsWith(u'-')) numerator = -numerator;
    return Fraction::of(numerator, denominator);
}

class Stacks {
public:
    void pushValue(Fraction value) { values_.push_back(value); }
    void pushOperator(QChar op) { operators_.push_back(op); }
    bool hasOperators() const { return !operators_.empty(); }
    QChar topOperator() const { return operators_.back(); }

    // Applies the operator on top to the two values on top; false when there is nothing to apply.
    bool applyTop() {
        if (values_.size() < 2 || operators_.empty()) return false;
        const Fraction b = values_.back();
        values_.pop_back();
        const Fraction a = values_.back();
        values_.pop_back();
        const QChar op = operators_.back();
        operators_.pop_back();
        if (op == u'/' && b.isZero()) throw FormatError(kDivisionByZero);
        switch (op.unicode()) {
            case u'+':
                values_.push_back(a + b);
                break;
            case u'-':
                values_.push_back(a - b);
                break;
            case u'*':
                values_.push_back(a * b);
                break;
            default:
                values_.push_back(a / b);
                break;
        }
        return true;
    }

    std::optional<Fraction> single() const {
        if (values_.size() != 1) return std::nullopt;
        return values_.front();
    }

private:
    std::vector<Fraction> values_;
    std::vector<QChar> operators_;
};

}  // namespace

std::optional<Money> evaluate(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    cleaned.remove(QLatin1Char(' '));
    if (cleaned.isEmpty()) return std::nullopt;

    Stacks stacks;
    qsizetype bufferStart = 0;  // the buffer is always the slice [bufferStart, i) of the text
    qsizetype bufferLength = 0;
    const auto buffer = [&] { return QStringView(cleaned).mid(bufferStart, bufferLength); };
    const auto bufferIsEmptyOrSign = [&] {
        return bufferLength == 0 || (bufferLength == 1 && cleaned[bufferStart] == u'-');
    };

    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned[i];
        if (c == u'-' && bufferLength == 0 && (i == 0 || isOperator(cleaned[i - 1]))) {
            bufferStart = i;
            bufferLength = 1;
            continue;
        }
        if (isDigit(c) || c == u'.') {
            if (bufferLength == 0) bufferStart = i;
            ++bufferLength;
            continue;
        }
        if (!isOperator(c) || bufferIsEmptyOrSign()) throw FormatError(kInvalidCalculation);
        stacks.pushValue(readNumber(buffer()));
        while (stacks.hasOperators() && precedence(stacks.topOperator()) >= precedence(c) &&
               stacks.applyTop()) {}
        stacks.pushOperator(c);
        bufferLength = 0;
    }

    if (bufferIsEmptyOrSign()) throw FormatError(kInvalidCalculation);
    stacks.pushValue(readNumber(buffer()));
    while (stacks.hasOperators() && stacks.applyTop()) {}

    const std::optional<Fraction> result = stacks.single();
    const std::optional<Money> cents = result ? result->cents() : std::nullopt;
    if (!cents) throw FormatError(kInvalidCalculation);
    return cents;
}

}  // namespace mivelo
