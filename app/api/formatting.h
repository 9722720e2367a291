// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// The fixed text forms of amounts and dates: French in style (decimal comma, euro sign after the
// number, day before month) and built by hand, without any locale service.
namespace mivelo {

// Money text: the cents with a decimal comma and two decimals, no thousands separator, then a
// space and the euro sign ("12,50 €", "-0,29 €", "1000000,00 €"). A zero is always "0,00 €".
QString formatMoney(Money value);
// The same text, for places without a home screen at hand.
inline QString moneyStatic(Money value) { return formatMoney(value); }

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

// An amount typed by the user: trimmed, every "," turned into ".", then read as decimal text and
// rounded to the cent, halves away from zero ("12,5" → 12,50, ",5" → 0,50, "2,675" → 2,68,
// "1 000" → none, "1.000" → 1,00). None as well for "Infinity", "NaN" and what lies beyond
// kMaxAmount, which the server would refuse. The sign is the forms' business.
std::optional<Money> parseAmount(const QString& text);

}  // namespace mivelo
