#include "app/api/formatting.h"

#include "app/api/value_rules.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mivelo {

namespace {

const char16_t* const kMonthNames[12] = {u"Janvier", u"Février", u"Mars",      u"Avril",   u"Mai",      u"Juin",
                                         u"Juillet", u"Août",    u"Septembre", u"Octobre", u"Novembre", u"Décembre"};
const char16_t* const kShortMonthNames[12] = {u"Jan",  u"Fév", u"Mar", u"Avr", u"Mai", u"Juin",
                                              u"Juil", u"Aoû", u"Sep", u"Oct", u"Nov", u"Déc"};

// Exactly halfway between two cents: the binary value then ends at its third decimal with a 5,
// which happens only when 8 × value is an odd integer (…,125 ,375 ,625 ,875).
bool isCentTie(double magnitude) {
    const double eighths = magnitude * 8;
    return std::isfinite(eighths) && eighths == std::floor(eighths) && std::fmod(eighths, 2.0) == 1.0;
}

// Adds one to the last digit of a decimal text such as "12.37", carrying through the point.
void incrementLastDigit(std::string& text) {
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it == '.') continue;
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    text.insert(text.begin(), '1');
}

std::string fixed(double magnitude, int precision) {
    // 309 integer digits at most for a finite double, plus the point and the decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

QString yearText(int year) { return QString::number(year); }

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString formatMoney(double value) {
    const QString euro = QStringLiteral(" €");
    if (std::isnan(value)) return QStringLiteral("NaN") + euro;
    if (std::isinf(value)) return (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")) + euro;

    const double magnitude = std::fabs(value);
    std::string digits;
    if (isCentTie(magnitude)) {
        // The three decimals are exact here; drop the 5 and round the cents up, away from zero.
        digits = fixed(magnitude, 3);
        digits.pop_back();
        incrementLastDigit(digits);
    } else {
        // Not a tie: the correctly rounded result of the exact value is the nearest cent.
        digits = fixed(magnitude, 2);
    }
    QString text = QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    if (value < 0) text.prepend(QLatin1Char('-'));
    return text + euro;
}

QString formatDate(const QDate& date) {
    return twoDigits(date.day()) + QLatin1Char('/') + twoDigits(date.month()) + QLatin1Char('/') +
           yearText(date.year());
}
QString formatDate(const QDateTime& dateTime) { return formatDate(dateTime.date()); }

QString dateKey(const QDate& date) {
    const int year = date.year();
    QString yearDigits = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    if (year < 0) yearDigits.prepend(QLatin1Char('-'));
    return yearDigits + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-') + twoDigits(date.day());
}
QString dateKey(const QDateTime& dateTime) { return dateKey(dateTime.date()); }

QString monthName(int month) {
    return month >= 1 && month <= 12 ? QString::fromUtf16(kMonthNames[month - 1]) : QString();
}
QString shortMonthName(int month) {
    return month >= 1 && month <= 12 ? QString::fromUtf16(kShortMonthNames[month - 1]) : QString();
}

QString monthLabel(const QDate& date) { return monthName(date.month()) + QLatin1Char(' ') + yearText(date.year()); }
QString monthLabel(const QDateTime& dateTime) { return monthLabel(dateTime.date()); }

QString shortMonth(const QDate& date) { return shortMonthName(date.month()); }
QString shortMonth(const QDateTime& dateTime) { return shortMonth(dateTime.date()); }

std::optional<double> parseAmount(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseDecimalText(cleaned);
}

}  // namespace mivelo
