// SPDX-License-Identifier: GPL-3.0-or-later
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
QDate nextFromToday(const QString& frequency, const QDate& firstRun, int dayOfMonth,
                    const QDateTime& now);

// The end date, raised to the first run when it lies before it.
QDate normalizedEndDate(const QDate& endDate, const QDate& firstRun);

// The run after `run` of an item of day `dayOfMonth`, stepped as the server books them: "weekly"
// seven days later; "yearly" the same month a year later, on `dayOfMonth` while `run` is that day
// clamped to its month, else on `run`'s own day, clamped (a 29 February item falls on the 28th in
// common years and on the 29th again in leap years); any other code the next month on `dayOfMonth`,
// clamped.
QDate followingRun(const QString& frequency, int dayOfMonth, const QDate& run);

// The runs the server will book from `start` to `end`, both included: `start` itself, then each
// run after it (`followingRun`) up to `end`; 0 when start is after end. An end date before the
// item's day in its month leaves that month out. Any code other than "monthly" and "yearly" counts
// weeks.
int remainingInstallments(const QString& frequency, int dayOfMonth, const QDate& start,
                          const QDate& end);

// Instalments left from the item's next run to its end date (on its `dayOfMonth`), times its
// amount; 0 without end date or when the next run is past the end date.
Money remainingAmount(const RecurringTransaction& item);

// "Sans date de fin", "Terminé", "3 mois restants" (monthly) or "4 échéances restantes".
QString remainingLabel(const RecurringTransaction& item);

// How many times the item falls due in the month of `anyDayInMonth`, counting from its next run
// and up to its end date: at most once for monthly and yearly items, four or five times for a weekly
// one; 0 for an unknown frequency. Activity and direction are the caller's business.
int occurrencesInMonth(const RecurringTransaction& item, const QDate& anyDayInMonth);

}  // namespace mivelo
