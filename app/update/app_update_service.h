// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/records.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace mivelo {

// Asks the published update manifest whether a newer version than the installed one exists.
// Needs no sign-in and sends no token. Every failure (network, status, time-out, body) counts as
// "no update" and is never reported.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    // The whole reply must be in within this time.
    static constexpr std::chrono::milliseconds kDeadline{6000};

    // The process-wide service on the configured manifest address and installed version.
    static AppUpdateService& instance();

    // `fallbackDownloadUrl` is used when the manifest names no download address.
    AppUpdateService(QString manifestUrl, QString installedVersion, QString fallbackDownloadUrl,
                     std::chrono::milliseconds deadline = kDeadline, QObject* parent = nullptr);

    const QString& manifestUrl() const { return manifestUrl_; }
    const QString& installedVersion() const { return installedVersion_; }

    // The newer version's details, or nothing. Never fails.
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate();

    // What a manifest announces against the installed version (nothing when not newer or not an object).
    static std::optional<AppUpdateInfo> readManifest(const Json& manifest,
                                                     const QString& installedVersion,
                                                     const QString& fallbackDownloadUrl);

    // Integers of a version text: every run of ASCII digits, in order ("1.2-beta" → 1, 2); a run too
    // large for a 64-bit integer counts 0.
    static QList<qint64> versionParts(const QString& version);
    // True when `version` is newer than `installed`, a missing part counting 0 (1.0.5.0 is not newer than 1.0.5).
    static bool isNewer(const QString& version, const QString& installed);
    // The lenient flag rule: booleans as they are, numbers true unless zero, null false, anything else
    // true when its text is "1", "true" or "yes" in any letter case.
    static bool asBool(const Json& value);

    // Manifest addresses fetched: https anywhere, plain http only on loopback (development, tests),
    // so that nobody on the path can announce a forged download address.
    static bool isAcceptableManifestUrl(const QUrl& url);

private:
    QString manifestUrl_;
    QString installedVersion_;
    QString fallbackDownloadUrl_;
    std::chrono::milliseconds deadline_;
    QNetworkAccessManager* network_;
};

}  // namespace mivelo
