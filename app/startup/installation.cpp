// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/installation.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace mivelo {

namespace {

void writeAndSync(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush())
        throw PlatformError(QStringLiteral("Impossible d’écrire le fichier « %1 » : %2")
                                .arg(path, file.errorString()));
#ifdef Q_OS_WIN
    const int synced = _commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0)
        throw PlatformError(
            QStringLiteral("Impossible d’enregistrer le fichier « %1 » sur le disque.").arg(path));
}

}  // namespace

std::optional<MarkerLocation> markerLocation(const std::optional<QString>& localAppData) {
    if (!localAppData || localAppData->trimmed().isEmpty()) return std::nullopt;
    // The value is used as read; trimming only serves the emptiness test.
    const QString folder = *localAppData + QDir::separator() + QStringLiteral("Mivelo");
    return MarkerLocation{folder,
                          folder + QDir::separator() + QStringLiteral("installation.marker")};
}

std::optional<QString> localAppDataFolder() {
    if (qEnvironmentVariableIsSet("LOCALAPPDATA")) return qEnvironmentVariable("LOCALAPPDATA");
#ifdef Q_OS_WIN
    return std::nullopt;
#else
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) return std::nullopt;
    return dataHome;
#endif
}

QByteArray markerContent(const QDateTime& now) {
    // Milliseconds are the clock's finest unit here, so the microsecond digits never appear.
    return QByteArrayLiteral("Mivelo installation ") +
           now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
}

QCoro::Task<> prepareInstallation(ApiClient& client, std::optional<QString> localAppData,
                                  QDateTime now) {
    platform::preferences();  // make sure the preferences are loaded before anything reads them

    // A failure here must not keep the stored sign-in from being restored: it is reported after.
    std::exception_ptr markerFailure;
    try {
        if (const std::optional<MarkerLocation> marker = markerLocation(localAppData);
            marker && !QFileInfo::exists(marker->file)) {
            // Erase first, write the marker last: an interruption in between repeats the erasing next time.
            co_await AppLock::clearAll();
            co_await client.logout();
            if (!QDir().mkpath(marker->folder))
                throw PlatformError(
                    QStringLiteral("Impossible de créer le dossier « %1 ».").arg(marker->folder));
            writeAndSync(marker->file, markerContent(now));
        }
    } catch (...) {
        markerFailure = std::current_exception();
    }

    co_await client.loadSession();
    if (markerFailure) std::rethrow_exception(markerFailure);
}

}  // namespace mivelo
