// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDate>
#include <QString>
#include <optional>

namespace mivelo {

// What the server exports: the lines of a period as a file for other budget tools, or every piece
// of the person's data in one document.
enum class ExportFormat { Csv, Ofx, Qif, AllData };

// One export as the person chose it. The account and the months only count for the files of a
// period; the months are any day of theirs.
struct ExportChoice {
    ExportFormat format = ExportFormat::Csv;
    std::optional<QString> bankAccountId;  // none: every account
    QDate fromMonth;
    QDate toMonth;
};

// The request's path and query: "/export?format=csv&bank_account_id=all&from=2026-03-01&to=
// 2026-03-31" (from the first day of the first month to the last day of the last), or
// "/export/all".
QString exportPath(const ExportChoice& choice);

// Why the choice cannot be sent (the first month after the last), or an empty text.
QString exportChoiceProblem(const ExportChoice& choice);

// The file's extension for the format, without its dot ("csv", "json").
QString exportSuffix(ExportFormat format);

// The name a file is given when the server proposes none that can be used.
QString defaultExportFileName(ExportFormat format = ExportFormat::Csv);

}  // namespace mivelo
