// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/formatting.h"

#include <iterator>

namespace mivelo {

namespace {

// Builds the texts of amounts, dates and months from plain numbers and the two tables below, and
// reads typed amounts back. The QDateTime overloads keep the date part and call their QDate twins.
// The tables are indexed by month minus one, so the name functions check for 1 to 12 first.
const char16_t* const kMonthNames[12] = {u"Janvier",   u"Février", u"Mars",     u"Avril",
                                         u"Mai",       u"Juin",    u"Juillet",  u"Août",
                                         u"Septembre", u"Octobre", u"Novembre", u"Décembre"};
const char16_t* const kShortMonthNames[12] = {u"Jan",  u"Fév", u"Mar", u"Avr", u"Mai", u"Juin",
                                              u"Juil", u"Aoû", u"Sep", u"Oct", u"Nov", u"Déc"};

QString yearText(int year) { return QString::number(year); }

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString formatMoney(Money value) {
    // Written from the end: the euro sign, the cents, the comma, the euros, then the sign.
    char16_t text[32];
    // The longest text, for the smallest qint64, takes 23 of the 32 places: sign, 17 euro digits,
    // comma, two cents, space and euro sign.
    char16_t* at = text + std::size(text);
    for (const char16_t c : {u'€', u' '}) *--at = c;
    const qint64 cents = value.cents();
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and negating it
    // as signed would overflow.
    quint64 magnitude = cents < 0 ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    *--at = static_cast<char16_t>(u'0' + magnitude % 10);
    *--at = static_cast<char16_t>(u'0' + magnitude / 10 % 10);
    *--at = u',';
    magnitude /= 100;
    // The loop runs at least once, so 5 cents, whose euros are 0, still gives "0,05 €". For 1250
    // it writes 2, then 1.
    do {
        *--at = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (cents < 0) *--at = u'-';
    // The buffer has no terminating zero, so the length is passed explicitly.
    return QString(reinterpret_cast<const QChar*>(at), text + std::size(text) - at);
}

QString formatDate(const QDate& date) {
    // An invalid date has 0 for day, month and year and comes out as "00/00/0".
    return twoDigits(date.day()) + QLatin1Char('/') + twoDigits(date.month()) + QLatin1Char('/') +
           yearText(date.year());
}
QString formatDate(const QDateTime& dateTime) { return formatDate(dateTime.date()); }

QString dateKey(const QDate& date) {
    const int year = date.year();
    // The sign is set apart because zero filling could land before a minus: year -5 becomes
    // "0005", then "-0005".
    QString yearDigits = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    if (year < 0) yearDigits.prepend(QLatin1Char('-'));
    return yearDigits + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-') +
           twoDigits(date.day());
}
QString dateKey(const QDateTime& dateTime) { return dateKey(dateTime.date()); }

QString monthName(int month) {
    return month >= 1 && month <= 12 ? QString::fromUtf16(kMonthNames[month - 1]) : QString();
}
QString shortMonthName(int month) {
    return month >= 1 && month <= 12 ? QString::fromUtf16(kShortMonthNames[month - 1]) : QString();
}

QString monthLabel(const QDate& date) {
    return monthName(date.month()) + QLatin1Char(' ') + yearText(date.year());
}
QString monthLabel(const QDateTime& dateTime) { return monthLabel(dateTime.date()); }

QString shortMonth(const QDate& date) { return shortMonthName(date.month()); }
QString shortMonth(const QDateTime& dateTime) { return shortMonth(dateTime.date()); }

std::optional<Money> parseAmount(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    // An empty result is passed on as it is, so callers must test it before using the amount.
    return moneyFromDecimalText(cleaned, kMaxAmount);
}

}  // namespace mivelo
