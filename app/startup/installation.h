// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

namespace mivelo {

class ApiClient;

// Where the first-run marker lives: the folder "Mivelo" under the given local application data
// folder, or nothing when that value is blank (no marker is then read or written).
struct MarkerLocation {
    QString folder;
    QString file;
};
std::optional<MarkerLocation> markerLocation(const std::optional<QString>& localAppData);

// LOCALAPPDATA as the process sees it. Where the variable is unset on a system other than Windows,
// the user's data folder stands in for it; a variable that is set but blank stays blank.
std::optional<QString> localAppDataFolder();

// The marker's content: "Mivelo installation " and the local date and time in ISO-8601 form.
QByteArray markerContent(const QDateTime& now);

// Detects a fresh installation: with no marker, every PIN and the stored sign-in are erased, then
// the marker is written. The stored sign-in is restored in every case.
QCoro::Task<> prepareInstallation(ApiClient& client, std::optional<QString> localAppData,
                                  QDateTime now);

}  // namespace mivelo
