// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update/app_update_service.h"

#include "app/api/api_client.h"
#include "app/api/app_settings.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QCoroNetworkReply>
#include <limits>
#include <memory>

namespace mivelo {

namespace {
// Fetches the manifest with one GET request and turns it into update details, or into nothing.
// checkForUpdate tests the address, waits for the reply under a deadline and passes the decoded
// body to readManifest, which compares the versions through isNewer and versionParts and fills
// gaps with the message here or the fallback address. The service may be destroyed during the
// wait, so what follows it uses only the reply and copies taken beforehand. The parsing functions
// are static and depend on their arguments alone.
const QString kDefaultMessage = QStringLiteral("Une nouvelle version de Mivelo est disponible.");

// Deletion goes through the event loop because the coroutine may resume inside one of the reply's
// own signals, where a direct delete would destroy the object still emitting it.
struct LaterDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

// The value of a manifest key in its text form, trimmed; nothing when missing or null.
std::optional<QString> textOf(const Json& manifest, const char* key) {
    const auto it = manifest.find(key);
    // An empty string still counts as a value, so readManifest's defaults apply only to a missing
    // or null key.
    if (it == manifest.end() || it->is_null()) return std::nullopt;
    return jsonTextForm(*it).trimmed();
}
}  // namespace

AppUpdateService& AppUpdateService::instance() {
    // Lives as long as the process, like the API client: a check may still be running when the
    // home screen goes away.
    static AppUpdateService* service = new AppUpdateService(
        settings::updateManifestUrl(), settings::appVersion(), settings::websiteUrl());
    return *service;
}

// The network manager is a child of the service and owns the replies it creates, so destroying the
// service also destroys a reply still in flight.
AppUpdateService::AppUpdateService(QString manifestUrl, QString installedVersion,
                                   QString fallbackDownloadUrl, std::chrono::milliseconds deadline,
                                   QObject* parent)
    : QObject(parent),
      manifestUrl_(std::move(manifestUrl)),
      installedVersion_(std::move(installedVersion)),
      fallbackDownloadUrl_(std::move(fallbackDownloadUrl)),
      deadline_(deadline),
      network_(new QNetworkAccessManager(this)) {}

bool AppUpdateService::isAcceptableManifestUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::checkForUpdate() {
    const QUrl url(manifestUrl_);
    if (!isAcceptableManifestUrl(url)) co_return std::nullopt;

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Copied into the coroutine's frame, since the members may no longer exist after the co_await.
    const QString installed = installedVersion_;
    const QString fallback = fallbackDownloadUrl_;
    const std::chrono::milliseconds deadline = deadline_;

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(network_->get(request));
    // The unique_ptr cannot tell that the manager has deleted the reply; this pointer becomes null
    // when that happens.
    QPointer<QNetworkReply> watched(reply.get());
    // The limit is on the whole reply, however slowly its bytes trickle in: when it passes, the
    // request is aborted, which finishes the reply with an error.
    QTimer::singleShot(deadline, reply.get(), &QNetworkReply::abort);
    co_await reply.get();
    if (!watched) {  // the service, and its replies with it, went away
        // Letting go without the deleter matters here: it would call deleteLater on an object
        // already destroyed.
        reply.release();
        co_return std::nullopt;
    }

    if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    // A reply such as 204 raises no network error, so the status is tested separately. A missing
    // status reads as 0 and is refused too.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    try {
        const QByteArray body = reply->readAll();
        const Json manifest = ApiClient::decode(body, reply->rawHeader("Content-Type"));
        // A body that is not JSON comes back as an object that holds only "error": no version, no update.
        co_return readManifest(manifest, installed, fallback);
    } catch (const std::exception&) {
        co_return std::nullopt;  // unreadable bytes: silently no update
    }
}

std::optional<AppUpdateInfo> AppUpdateService::readManifest(const Json& manifest,
                                                            const QString& installedVersion,
                                                            const QString& fallbackDownloadUrl) {
    if (!manifest.is_object()) return std::nullopt;
    const QString latest = textOf(manifest, "latest_version").value_or(QString());
    if (latest.isEmpty() || !isNewer(latest, installedVersion)) return std::nullopt;
    const auto force = manifest.find("force_update");
    return AppUpdateInfo(latest, textOf(manifest, "download_url").value_or(fallbackDownloadUrl),
                         textOf(manifest, "message").value_or(kDefaultMessage),
                         force != manifest.end() && asBool(*force));
}

QList<qint64> AppUpdateService::versionParts(const QString& version) {
    QList<qint64> parts;
    qsizetype i = 0;
    const qsizetype n = version.size();
    while (i < n) {
        const auto isDigit = [&](qsizetype at) {
            // The explicit range keeps to ASCII; QChar::isDigit would also accept the digits of
            // other scripts.
            return version[at] >= u'0' && version[at] <= u'9';
        };
        if (!isDigit(i)) {
            ++i;
            continue;
        }
        // The run ends at i, one past its last digit. In "1.10" the second run starts at 2 and
        // ends at 4, so two characters are read and give 10.
        const qsizetype start = i;
        while (i < n && isDigit(i)) ++i;
        bool ok = false;
        const qint64 value = QStringView(version).mid(start, i - start).toLongLong(&ok);
        // An overflowing run still adds an entry, so the parts after it keep their positions in
        // the comparison.
        parts.append(ok ? value : 0);
    }
    return parts;
}

bool AppUpdateService::isNewer(const QString& version, const QString& installed) {
    const QList<qint64> candidate = versionParts(version);
    const QList<qint64> current = versionParts(installed);
    const qsizetype length = std::max(candidate.size(), current.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 a = i < candidate.size() ? candidate[i] : 0;
        const qint64 b = i < current.size() ? current[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

bool AppUpdateService::asBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_null()) return false;
    // Strings end up here, as do arrays and objects. " TRUE " is trimmed and lowered to "true" and
    // counts as set; "on" does not.
    const QString text = jsonTextForm(value).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("yes");
}

}  // namespace mivelo
