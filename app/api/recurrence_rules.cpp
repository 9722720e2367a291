// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/recurrence_rules.h"

#include <algorithm>

namespace mivelo {

namespace {

bool isMonthly(const QString& frequency) { return frequency == u"monthly"; }
bool isYearly(const QString& frequency) { return frequency == u"yearly"; }
bool isWeekly(const QString& frequency) { return frequency == u"weekly"; }

QDate firstOfNextMonth(const QDate& date) {
    const int year = date.year();
    const int month = date.month();
    return month == 12 ? QDate(year + 1, 1, 1) : QDate(year, month + 1, 1);
}

std::optional<QDate> endDateOf(const RecurringTransaction& item) {
    if (!item.endDate) return std::nullopt;
    return item.endDate->date();
}

}  // namespace

QDate clampedDayInMonth(const QDate& anyDayInMonth, int dayOfMonth) {
    if (!anyDayInMonth.isValid()) return {};
    const int day = std::clamp(dayOfMonth, 1, anyDayInMonth.daysInMonth());
    return QDate(anyDayInMonth.year(), anyDayInMonth.month(), day);
}

QDate nextFromToday(const QString& frequency, const QDate& firstRun, int dayOfMonth,
                    const QDateTime& now) {
    // The first run has no time of day: it is "before now" from its midnight on.
    const bool firstRunPast = firstRun.startOfDay() < now;
    if (isWeekly(frequency)) return firstRunPast ? now.date().addDays(1) : firstRun;
    if (isYearly(frequency)) {
        if (!firstRunPast) return firstRun;
        // Built from the first of the month so that a missing 29 February rolls over to 1 March.
        return QDate(now.date().year() + 1, firstRun.month(), 1).addDays(firstRun.day() - 1);
    }
    const QDate candidate = clampedDayInMonth(firstRun, dayOfMonth);
    if (candidate >= now.date()) return candidate;
    return clampedDayInMonth(firstOfNextMonth(firstRun), dayOfMonth);
}

QDate normalizedEndDate(const QDate& endDate, const QDate& firstRun) {
    return endDate < firstRun ? firstRun : endDate;
}

QDate followingRun(const QString& frequency, int dayOfMonth, const QDate& run) {
    if (!run.isValid()) return {};
    if (isWeekly(frequency)) return run.addDays(7);
    if (isYearly(frequency)) {
        // The stored day is kept while the run is on it, so that 28 February gives back the 29th.
        const bool onItsDay = std::clamp(dayOfMonth, 1, run.daysInMonth()) == run.day();
        return clampedDayInMonth(QDate(run.year() + 1, run.month(), 1),
                                 onItsDay ? dayOfMonth : run.day());
    }
    return clampedDayInMonth(firstOfNextMonth(run), dayOfMonth);
}

int remainingInstallments(const QString& frequency, int dayOfMonth, const QDate& start,
                          const QDate& end) {
    if (!start.isValid() || !end.isValid() || start > end) return 0;
    if (isMonthly(frequency)) {
        // Every month after the start's up to the one before the end's holds a run; the end's month
        // holds one unless its day comes after the end.
        const int months = (end.year() - start.year()) * 12 + (end.month() - start.month());
        if (months == 0) return 1;
        return months + (clampedDayInMonth(end, dayOfMonth) <= end ? 1 : 0);
    }
    if (isYearly(frequency)) {
        // A yearly day moves with the month's length: stepped as the server steps, a year at a time.
        int count = 0;
        for (QDate run = start; run.isValid() && run <= end;
             run = followingRun(frequency, dayOfMonth, run))
            ++count;
        return count;
    }
    return static_cast<int>(start.daysTo(end) / 7) + 1;
}

Money remainingAmount(const RecurringTransaction& item) {
    const auto end = endDateOf(item);
    if (!end) return Money();
    const QDate next = item.nextRun.date();
    if (next > *end) return Money();
    return item.amount * remainingInstallments(item.frequency, item.dayOfMonth, next, *end);
}

QString remainingLabel(const RecurringTransaction& item) {
    const auto end = endDateOf(item);
    if (!end) return QStringLiteral("Sans date de fin");
    const QDate next = item.nextRun.date();
    if (next > *end) return QStringLiteral("Terminé");
    const int count = remainingInstallments(item.frequency, item.dayOfMonth, next, *end);
    const QString plural = count > 1 ? QStringLiteral("s") : QString();
    if (isMonthly(item.frequency))
        return QString::number(count) + QStringLiteral(" mois restant") + plural;
    return QString::number(count) + QStringLiteral(" échéance") + plural +
           QStringLiteral(" restante") + plural;
}

int occurrencesInMonth(const RecurringTransaction& item, const QDate& anyDayInMonth) {
    const QDate next = item.nextRun.date();
    if (!next.isValid() || !anyDayInMonth.isValid()) return 0;
    const QDate first(anyDayInMonth.year(), anyDayInMonth.month(), 1);
    const QDate last(first.year(), first.month(), first.daysInMonth());
    const auto end = endDateOf(item);
    if (next > last || (end && *end < first)) return 0;

    const auto withinRun = [&](const QDate& day) { return day >= next && (!end || day <= *end); };
    if (isMonthly(item.frequency))
        return withinRun(clampedDayInMonth(first, item.dayOfMonth)) ? 1 : 0;
    if (isYearly(item.frequency)) {
        if (first.month() != next.month()) return 0;
        return withinRun(clampedDayInMonth(first, next.day())) ? 1 : 0;
    }
    if (isWeekly(item.frequency)) {
        // Days of the month that are a whole number of weeks from the next run, the next run included.
        QDate from = std::max(first, next);
        const qint64 offset = next.daysTo(from) % 7;
        if (offset != 0) from = from.addDays(7 - offset);
        QDate to = last;
        if (end && *end < to) to = *end;
        if (from > to) return 0;
        return static_cast<int>(from.daysTo(to) / 7) + 1;
    }
    return 0;
}

}  // namespace mivelo
