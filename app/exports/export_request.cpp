// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/exports/export_request.h"

#include "app/api/formatting.h"

#include <QUrl>

namespace mivelo {

namespace {
// Turns an ExportChoice into the request path and names the file extension that goes with its
// format. exportPath does not check the order of the months, so exportChoiceProblem has to be
// asked first.
QDate firstDay(const QDate& month) { return QDate(month.year(), month.month(), 1); }
// Stepping back from the next month's first day gives the right length for any month: February
// 2026 goes to 2026-03-01, then 2026-02-28.
QDate lastDay(const QDate& month) { return firstDay(month).addMonths(1).addDays(-1); }
}  // namespace

QString exportSuffix(ExportFormat format) {
    switch (format) {
        case ExportFormat::Csv:
            return QStringLiteral("csv");
        case ExportFormat::Ofx:
            return QStringLiteral("ofx");
        case ExportFormat::Qif:
            return QStringLiteral("qif");
        case ExportFormat::AllData:
            return QStringLiteral("json");
    }
    return QStringLiteral("csv");
}

QString defaultExportFileName(ExportFormat format) {
    return QStringLiteral("mivelo-export.") + exportSuffix(format);
}

QString exportPath(const ExportChoice& choice) {
    if (choice.format == ExportFormat::AllData) return QStringLiteral("/export/all");
    // Each value encoded whole: no character of an id can start another item of the query.
    QByteArray query = "format=" + exportSuffix(choice.format).toLatin1();
    query += "&bank_account_id=" +
             QUrl::toPercentEncoding(choice.bankAccountId.value_or(QStringLiteral("all")));
    // A month that is not valid leaves its bound out of the query.
    if (choice.fromMonth.isValid())
        query += "&from=" + dateKey(firstDay(choice.fromMonth)).toLatin1();
    if (choice.toMonth.isValid()) query += "&to=" + dateKey(lastDay(choice.toMonth)).toLatin1();
    return QStringLiteral("/export?") + QString::fromLatin1(query);
}

QString exportChoiceProblem(const ExportChoice& choice) {
    if (choice.format == ExportFormat::AllData) return {};
    // First days are compared so that the day within a month does not count: from 20 March to 5
    // March is one month and passes.
    if (choice.fromMonth.isValid() && choice.toMonth.isValid() &&
        firstDay(choice.fromMonth) > firstDay(choice.toMonth))
        return QStringLiteral("Le mois « Du » ne peut pas venir après le mois « Au ».");
    return {};
}

}  // namespace mivelo
