#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// The fixed text forms of amounts and dates: French in style (decimal comma, euro sign after the
// number, day before month) and built by hand, without any locale service.
namespace mivelo {

// Money text: two decimals rounded on the exact binary value with halves away from zero
// (0.125 → "0,13 €", 2.675 → "2,67 €"), a decimal comma, no thousands separator, then a space
// and the euro sign. A negative value that rounds to zero keeps its minus ("-0,00 €"); negative
// zero is zero. NaN and the infinities read "NaN €", "Infinity €" and "-Infinity €".
QString formatMoney(double value);
// The same text, for places without a home screen at hand.
inline QString moneyStatic(double value) { return formatMoney(value); }

// "07/03/2026": day and month with two digits, the year without filling ("01/01/5").
QString formatDate(const QDate& date);
QString formatDate(const QDateTime& dateTime);

// "2026-03-07": the year with at least four digits, month and day with two; the time is dropped.
QString dateKey(const QDate& date);
QString dateKey(const QDateTime& dateTime);

// "Mars 2026".
QString monthLabel(const QDate& date);
QString monthLabel(const QDateTime& dateTime);

// "Mar": the short month name alone.
QString shortMonth(const QDate& date);
QString shortMonth(const QDateTime& dateTime);

// Month names by number 1 to 12 (empty outside).
QString monthName(int month);
QString shortMonthName(int month);

// An amount typed by the user: trimmed, every "," turned into ".", then read as decimal text
// ("12,5" → 12.5, ",5" → 0.5, "1 000" → none, "1.000" → 1). Sign and size are the forms' business.
std::optional<double> parseAmount(const QString& text);

}  // namespace mivelo
