#pragma once
#include "app/api/records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// Date arithmetic of recurring items: next run when an item is saved, instalments left, what remains
// to pay, and the occurrences that fall in a month. Pure functions; "today" and "now" are
// parameters. Every date is a calendar date: an item's `nextRun` and `endDate` are reduced to their
// `date()` as stored.
//
// A day of month applied to a concrete month is clamped to 1 .. the month's last day, so day 31
// falls on 30 April and on 28 or 29 February.
namespace mivelo {

// The date of day `dayOfMonth` (clamped) in the month of `anyDayInMonth`.
QDate clampedDayInMonth(const QDate& anyDayInMonth, int dayOfMonth);

// Next run date of an item saved with first run `firstRun` and day of month `dayOfMonth`.
// "weekly": a first run before `now` (today included, the first run having no time of day) becomes
// tomorrow. "yearly": a past first run moves to the same month and day of next year (29 February
// becomes 1 March in a year without one). Any other code is monthly: `dayOfMonth` in the first
// run's month when that is not before today, else in the month after it (one month only).
QDate nextFromToday(const QString& frequency, const QDate& firstRun, int dayOfMonth, const QDateTime& now);

// The end date, raised to the first run when it lies before it.
QDate normalizedEndDate(const QDate& endDate, const QDate& firstRun);

// Instalments from `start` to `end`, both included; 0 when start is after end. Monthly counts
// calendar months and yearly calendar years whatever the days; any other code counts weeks.
int remainingInstallments(const QString& frequency, const QDate& start, const QDate& end);

// Instalments left from the item's next run to its end date, times its amount; 0 without end date
// or when the next run is past the end date.
Money remainingAmount(const RecurringTransaction& item);

// "Sans date de fin", "Terminé", "3 mois restants" (monthly) or "4 échéances restantes".
QString remainingLabel(const RecurringTransaction& item);

// How many times the item falls due in the month of `anyDayInMonth`, counting from its next run
// and up to its end date: at most once for monthly and yearly items, four or five times for a weekly
// one; 0 for an unknown frequency. Activity and direction are the caller's business.
int occurrencesInMonth(const RecurringTransaction& item, const QDate& anyDayInMonth);

}  // namespace mivelo
