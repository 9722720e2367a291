// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/api_client.h"

#include "app/platform/platform_services.h"
#include "app/api/app_settings.h"
#include "app/api/list_reading.h"
#include "app/api/transaction_list_reader.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

namespace mivelo {

namespace {

const QString kTokenKey = QStringLiteral("api_token");
const QString kUserKey = QStringLiteral("current_user_key");

// Refuses values JSON cannot carry (NaN, infinities) before anything is sent.
void checkEncodable(const JsonBody& value) {
    switch (value.type()) {
        case JsonBody::value_t::number_float:
            if (!std::isfinite(value.get<double>()))
                throw PlatformError(
                    QStringLiteral("Impossible d’encoder la requête : un nombre non fini (NaN ou "
                                   "infini) ne peut pas être envoyé."));
            break;
        case JsonBody::value_t::object:
        case JsonBody::value_t::array:
            for (const auto& item : value) checkEncodable(item);
            break;
        default:
            break;
    }
}

QByteArray encodeBody(const JsonBody& body) {
    checkEncodable(body);
    try {
        return QByteArray::fromStdString(body.dump());
    } catch (const JsonBody::exception&) {
        throw PlatformError(QStringLiteral("Impossible d’encoder la requête : texte invalide."));
    }
}

// Deeper than this, a reply is read as text: copying or printing a value nested without limit
// would exhaust the stack.
constexpr int kMaxJsonDepth = 512;

bool nestedTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Errors of the connection itself, as opposed to those Qt derives from an HTTP status.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ContentReSendError ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// A body as it arrives, in the network's own pieces.
struct BodyPieces {
    QByteArrayList pieces;
    qsizetype size = 0;

    // Takes what has arrived, at most kStep bytes of it; true when more is waiting. Reading
    // exactly what one network piece holds hands over that piece itself; more than one are
    // copied, a bounded amount at a time, so that timers and painting get their turn in between.
    bool takeFrom(QNetworkReply& reply) {
        qint64 taken = 0;
        for (qint64 available = reply.bytesAvailable(); available > 0;
             available = reply.bytesAvailable()) {
            if (taken >= kStep) return true;
            QByteArray piece = reply.read(std::min(available, kStep - taken));
            if (piece.isEmpty()) return false;
            taken += piece.size();
            size += piece.size();
            pieces.append(std::move(piece));
        }
        return false;
    }
    static constexpr qint64 kStep = qint64(64) << 10;  // below the allocator's own mapping size

    void moveInto(ReceivedReply& reply) {
        holdBody(reply, std::exchange(pieces, {}));
        size = 0;
    }
};

// Fewer bytes than the announced length (a compressed body is announced by its compressed size,
// so it is not compared).
bool bodyCutShort(const QNetworkReply& reply, qsizetype received) {
    if (!reply.hasRawHeader("Content-Length")) return false;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return false;
    bool ok = false;
    const qint64 announced = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && received < announced;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Marks a reply aborted because its client is going away. Any other abort that the caller did not
// ask for is a limit passing: the network stack aborts a reply idle for too long the same way.
constexpr char kClientGone[] = "mivelo_client_gone";

bool limitPassed(const QNetworkReply& reply) {
    return reply.error() == QNetworkReply::TimeoutError ||
           (reply.error() == QNetworkReply::OperationCanceledError &&
            !reply.property(kClientGone).toBool());
}

}  // namespace

ApiClient& ApiClient::instance() {
    // Lives as long as the process: requests may still be finishing while the UI goes away.
    static ApiClient* client =
        new ApiClient(settings::apiBaseUrl(), platform::secureStore(), platform::preferences());
    return *client;
}

ApiClient::ApiClient(QString baseUrl, SecureStore& secureStore, PreferencesStore& preferences,
                     QObject* parent)
    : QObject(parent),
      baseUrl_(std::move(baseUrl)),
      secureStore_(&secureStore),
      preferences_(&preferences),
      network_(new QNetworkAccessManager(this)) {
    // A redirect is reported like any other non-2xx reply: the bearer token never follows it elsewhere.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::~ApiClient() {
    // Requests still waiting end now with a failure, so that whoever awaits them resumes and
    // finishes instead of waiting for ever.
    // The reply leaves the network manager so that it outlives it until its task has resumed and
    // released it.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        if (!reply->isRunning()) continue;
        reply->setParent(nullptr);
        reply->setProperty(kClientGone, true);
        reply->abort();
    }
}

HeaderList ApiClient::headers() const {
    HeaderList list{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    if (isAuthenticated()) list.append({"Authorization", "Bearer " + token_->toUtf8()});
    return list;
}

QCoro::Task<Json> ApiClient::request(QString method, QString path, std::optional<JsonBody> body,
                                     QObject* context) {
    QCoro::Task<ReceivedReply> receiving =
        receive(std::move(method), std::move(path), std::move(body), {}, context);
    co_return acceptReply(co_await receiving);
}

namespace {

// Reads `reply` on a worker; see readList.
QCoro::Task<> readAway(ReceivedReply reply, std::function<void(const ReceivedReply& reply)> read) {
    // Parsing and reading a long list takes hundreds of milliseconds: a worker does it, and this
    // resumes on the UI thread once it is all done. Nothing here touches the client afterwards,
    // which may be gone by then. An exception crosses back as it was thrown.
    auto work = [reply = std::move(reply), read = std::move(read)]() -> std::exception_ptr {
        try {
            read(reply);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    };
    QFuture<std::exception_ptr> reading = QtConcurrent::run(std::move(work));
    const std::exception_ptr failure = co_await reading;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

QCoro::Task<ReceivedReply> ApiClient::receiveList(QString path, QByteArray ifNoneMatch) {
    // The sign-in the reply belongs to: a list received for another one is not kept.
    const std::optional<QString> token = token_;
    QByteArray kept;
    if (const auto found = keptLists_.constFind(path); found != keptLists_.cend())
        kept = found->tag;
    const QByteArray sentTag = ifNoneMatch.isEmpty() ? kept : ifNoneMatch;
    QCoro::Task<ReceivedReply> receiving =
        send(QStringLiteral("GET"), path, std::nullopt, sentTag, nullptr, requestDeadline_);
    ReceivedReply reply = co_await receiving;
    if (reply.status == 304) {
        // Unchanged since the tag that was sent: the caller's own copy, or the one kept here.
        if (!ifNoneMatch.isEmpty()) co_return reply;
        const auto found = keptLists_.constFind(path);
        if (found != keptLists_.cend() && found->tag == sentTag) co_return found->reply;
        co_return reply;  // nothing kept any more: the caller reports the status
    }
    if (reply.status >= 200 && reply.status < 300 && !reply.etag.isEmpty() && token_ == token)
        keptLists_.insert(path, KeptList{reply.etag, reply});
    else
        keptLists_.remove(path);
    co_return reply;
}

QCoro::Task<> ApiClient::readList(QString path, std::function<void(Json& row)> read) {
    return readWholeList(std::move(path), [read = std::move(read)](const ReceivedReply& reply) {
        readListRows(reply, read);
    });
}

QCoro::Task<> ApiClient::readList(QString path, TransactionListReader reader) {
    return readWholeList(std::move(path), [reader = std::move(reader)](const ReceivedReply& reply) {
        reader.read(reply);
    });
}

QCoro::Task<ListRead> ApiClient::readChangedList(QString path, std::function<void(Json& row)> read,
                                                 QByteArray heldTag) {
    return readChangedWholeList(
        std::move(path),
        [read = std::move(read)](const ReceivedReply& reply) { readListRows(reply, read); },
        std::move(heldTag));
}

QCoro::Task<ListRead> ApiClient::readChangedList(QString path, TransactionListReader reader,
                                                 QByteArray heldTag) {
    return readChangedWholeList(
        std::move(path),
        [reader = std::move(reader)](const ReceivedReply& reply) { reader.read(reply); },
        std::move(heldTag));
}

QCoro::Task<> ApiClient::readWholeList(QString path, ReplyReading read) {
    QCoro::Task<ReceivedReply> receiving = receiveList(std::move(path), {});
    ReceivedReply reply = co_await receiving;
    QCoro::Task<> reading = readAway(std::move(reply), std::move(read));
    co_await reading;
}

QCoro::Task<ListRead> ApiClient::readChangedWholeList(QString path, ReplyReading read,
                                                      QByteArray heldTag) {
    QCoro::Task<ReceivedReply> receiving = receiveList(std::move(path), heldTag);
    ReceivedReply reply = co_await receiving;
    if (reply.status == 304 && !heldTag.isEmpty()) co_return ListRead{heldTag, true};
    const QByteArray tag = reply.etag;
    QCoro::Task<> reading = readAway(std::move(reply), std::move(read));
    co_await reading;
    co_return ListRead{tag, false};
}

QCoro::Task<ReceivedReply> ApiClient::receive(QString method, QString path,
                                              std::optional<JsonBody> body, QByteArray ifNoneMatch,
                                              QObject* context) {
    return send(std::move(method), std::move(path), std::move(body), std::move(ifNoneMatch),
                context, requestDeadline_);
}

QCoro::Task<ReceivedReply> ApiClient::send(QString method, QString path,
                                           std::optional<JsonBody> body, QByteArray ifNoneMatch,
                                           QObject* context, std::chrono::milliseconds deadline) {
    if (method != QLatin1String("GET") && method != QLatin1String("POST") &&
        method != QLatin1String("PUT") && method != QLatin1String("DELETE"))
        throw AppException(QStringLiteral("Méthode HTTP non supportée"));
    if (const QString problem = apiBaseUrlProblem(baseUrl_); !problem.isEmpty())
        throw AppException(problem);

    const QByteArray payload = body ? encodeBody(*body) : QByteArray();
    QNetworkRequest request(QUrl(baseUrl_ + path));
    for (const auto& [name, value] : headers()) request.setRawHeader(name, value);
    if (!ifNoneMatch.isEmpty()) request.setRawHeader("If-None-Match", ifNoneMatch);
    // Nothing moving either way for this long ends the request.
    request.setTransferTimeout(int(inactivityLimit_.count()));

    QNetworkReply* sent = nullptr;
    if (method == QLatin1String("GET"))
        sent = network_->get(request);
    else if (method == QLatin1String("POST"))
        sent = network_->post(request, payload);
    else if (method == QLatin1String("PUT"))
        sent = network_->put(request, payload);
    else if (body)
        sent = network_->sendCustomRequest(request, "DELETE", payload);
    else
        sent = network_->deleteResource(request);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(sent);
    // The body is taken as it arrives, each piece as the network gave it, without a copy: read in
    // one go at the end, a long list would be copied into fresh memory in one long stall of the UI
    // thread. Owned with the connection, which may outlive this call until the reply is deleted.
    const auto arrived = std::make_shared<BodyPieces>();
    // More than a turn's worth waiting: the rest on the next turn of the event loop, after the
    // timers and painting that are due (a real timer, not a posted call, which would run before them).
    auto* nextTurn = new QTimer(sent);
    nextTurn->setSingleShot(true);
    nextTurn->setInterval(0);
    const auto takeArrived = [arrived, sent, nextTurn] {
        if (arrived->takeFrom(*sent)) nextTurn->start();
    };
    QObject::connect(nextTurn, &QTimer::timeout, sent, takeArrived);
    QObject::connect(sent, &QNetworkReply::readyRead, sent, takeArrived);
    // A reply that keeps trickling in is never idle: the whole of it is raced against the deadline.
    const std::chrono::milliseconds idleLimit = inactivityLimit_;
    const auto pastDeadline = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    if (deadline > std::chrono::milliseconds::zero()) {
        QObject::connect(&limit, &QTimer::timeout, sent, [sent, pastDeadline] {
            *pastDeadline = true;
            sent->abort();
        });
        limit.start(deadline);
    }
    // The context going aborts the request; only whether there was one is kept across the wait.
    // The abort is queued: a widget announces its destruction from its own destructor, while the
    // pointers to it still stand, and whoever awaits this request must resume once it is gone.
    const bool tied = context != nullptr;
    const QPointer<QObject> owner(context);
    if (context)
        QObject::connect(context, &QObject::destroyed, sent, &QNetworkReply::abort,
                         Qt::QueuedConnection);

    co_await reply.get();
    limit.stop();

    if (tied && !owner) {
        qWarning("api: %s %s cancelled", qPrintable(method), qPrintable(path));
        throw PlatformError(networkErrorText(QNetworkReply::OperationCanceledError));
    }
    // A transport failure wins over any status already received: a 2xx whose body was cut off,
    // or a reply aborted because this client went away, must never pass for a success.
    const QNetworkReply::NetworkError failure = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(failure) || !statusAttribute.isValid()) {
        if (limitPassed(*reply)) {
            if (*pastDeadline)
                qWarning("api: %s %s failed: not whole after %lld ms", qPrintable(method),
                         qPrintable(path), static_cast<long long>(deadline.count()));
            else
                qWarning("api: %s %s failed: nothing received for %lld ms", qPrintable(method),
                         qPrintable(path), static_cast<long long>(idleLimit.count()));
            throw AppException(noAnswerText());
        }
        qWarning("api: %s %s failed: %s", qPrintable(method), qPrintable(path),
                 qPrintable(reply->errorString()));
        throw PlatformError(networkErrorText(failure));
    }
    // The rest of a long body is taken in turns; the reply is this call's alone meanwhile, so that
    // the network manager going away with its client does not take it along. A client gone in
    // between ends the request as a failure, as it does a request still on the wire: whoever
    // awaits it must not go on to the client.
    reply->setParent(nullptr);
    const QPointer<ApiClient> self(this);
    while (arrived->takeFrom(*reply)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || (tied && !owner)) {
            qWarning("api: %s %s failed: %s", qPrintable(method), qPrintable(path),
                     self ? "cancelled" : "the client went away");
            throw PlatformError(networkErrorText(QNetworkReply::OperationCanceledError));
        }
    }
    const qsizetype receivedSize = arrived->size;
    // Qt may report an error status in place of the connection lost after it: the length tells.
    if (bodyCutShort(*reply, receivedSize)) {
        qWarning("api: %s %s failed: body cut off after %lld bytes", qPrintable(method),
                 qPrintable(path), static_cast<long long>(receivedSize));
        throw PlatformError(networkErrorText(QNetworkReply::RemoteHostClosedError));
    }
    ReceivedReply received{statusAttribute.toInt(),
                           reply->rawHeader("Content-Type"),
                           {},
                           method.toUtf8() + ' ' + path.toUtf8(),
                           reply->rawHeader("ETag"),
                           {}};
    arrived->moveInto(received);
    co_return received;
}

QNetworkReply* ApiClient::openDownload(QString path) {
    if (const QString problem = apiBaseUrlProblem(baseUrl_); !problem.isEmpty())
        throw AppException(problem);
    QNetworkRequest request(QUrl(baseUrl_ + path));
    for (const auto& [name, value] : headers()) request.setRawHeader(name, value);
    request.setTransferTimeout(int(inactivityLimit_.count()));
    return network_->get(request);
}

Json ApiClient::decode(const QByteArray& body, const QByteArray& contentTypeHeader) {
    return decode(body, contentTypeHeader, nullptr);
}

Json ApiClient::decode(const QByteArray& body, const QByteArray& contentTypeHeader, bool* wasJson) {
    if (wasJson) *wasJson = false;
    const ContentType type = parseContentType(contentTypeHeader);
    QString text;
    if (type.charset.isEmpty() && type.mediaType == "application/json") {
        QStringDecoder decoder(QStringConverter::Utf8);
        text = decoder.decode(body);
        if (decoder.hasError())
            throw PlatformError(
                QStringLiteral("Réponse du serveur illisible : octets invalides en UTF-8."));
    } else {
        QStringDecoder decoder(type.charset.isEmpty() ? QByteArray("ISO-8859-1") : type.charset);
        if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Latin1);
        text = decoder.decode(body);
        if (decoder.hasError())
            throw PlatformError(
                QStringLiteral(
                    "Réponse du serveur illisible : octets invalides pour le jeu de caractères %1.")
                    .arg(QString::fromLatin1(type.charset)));
    }
    if (text.trimmed().isEmpty()) {
        if (wasJson) *wasJson = true;  // an empty body is a complete one
        return Json::object();
    }
    const std::string utf8 = text.toStdString();
    Json parsed =
        nestedTooDeep(utf8) ? Json(Json::value_t::discarded) : Json::parse(utf8, nullptr, false);
    if (parsed.is_discarded()) return Json{{"error", utf8}};
    if (wasJson) *wasJson = true;
    return parsed;
}

AppException ApiClient::error(int status, const Json& decoded) {
    QString message = QStringLiteral("Erreur serveur (%1)").arg(status);
    if (decoded.is_object()) {
        if (auto it = decoded.find("error"); it != decoded.end() && !it->is_null()) {
            const QString text = jsonTextForm(*it);
            if (!text.isEmpty()) message = text;
        }
        if (auto it = decoded.find("details"); it != decoded.end() && !it->is_null()) {
            const QString text = jsonTextForm(*it);
            if (!text.isEmpty()) message += QStringLiteral(" : ") + text;
        }
    }
    return AppException(message);
}

std::vector<Json> ApiClient::list(const Json& decoded) {
    const Json* taken = &decoded;
    if (decoded.is_object()) {
        taken = nullptr;
        for (const char* key :
             {"data", "items", "results", "rows", "banks", "transactions", "recurring"}) {
            if (auto it = decoded.find(key); it != decoded.end() && !it->is_null()) {
                taken = &*it;
                break;
            }
        }
        if (!taken) {
            auto it = decoded.find("categories");
            if (it == decoded.end()) return {};
            taken = &*it;
        }
    }
    std::vector<Json> result;
    if (!taken->is_array()) return result;
    for (const Json& element : *taken)
        if (element.is_object()) result.push_back(element);
    return result;
}

Json ApiClient::map(const Json& decoded) { return decoded.is_object() ? decoded : Json::object(); }

QCoro::Task<Json> ApiClient::get(QString path, QObject* context) {
    co_return map(co_await request(QStringLiteral("GET"), std::move(path), std::nullopt, context));
}

QCoro::Task<Json> ApiClient::post(QString path, JsonBody body, QObject* context) {
    co_return map(
        co_await request(QStringLiteral("POST"), std::move(path), std::move(body), context));
}

QCoro::Task<Json> ApiClient::put(QString path, JsonBody body, QObject* context) {
    co_return map(
        co_await request(QStringLiteral("PUT"), std::move(path), std::move(body), context));
}

QCoro::Task<> ApiClient::saveToken(QString token, QString userKey) {
    token_ = token;
    currentUserKey_ = userKey.trimmed().toLower();
    keptLists_.clear();
    const QString key = *currentUserKey_;
    co_await secureStore_->write(kTokenKey, token);
    preferences_->setString(kUserKey, key);
}

QCoro::Task<> ApiClient::loadSession() {
    std::optional<QString> stored = co_await secureStore_->read(kTokenKey);
    token_ = stored;
    currentUserKey_ = preferences_->getString(kUserKey);
    if (stored && !stored->isEmpty()) co_return;
    // A sign-in kept in the preferences by an earlier installation moves to the encrypted store.
    const std::optional<QString> legacy = preferences_->getString(kTokenKey);
    if (!legacy) co_return;
    token_ = legacy;
    co_await secureStore_->write(kTokenKey, *legacy);
    preferences_->remove(kTokenKey);
}

QCoro::Task<> ApiClient::logout() {
    token_.reset();
    currentUserKey_.reset();
    keptLists_.clear();
    // The account goes first: should the encrypted store fail below, a token left behind without
    // its account is signed out at the next start.
    preferences_->remove(kTokenKey);
    preferences_->remove(kUserKey);
    co_await secureStore_->remove(kTokenKey);
}

QString signOutFailedPrefix() {
    return QStringLiteral("La connexion enregistrée sur cet ordinateur n’a pas pu être effacée : ");
}

QString networkErrorText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral(
                "Connexion refusée : le serveur est arrêté ou n’accepte pas de connexion.");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral(
                "La connexion avec le serveur a été coupée avant la fin de sa réponse.");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral(
                "Serveur introuvable : vérifiez votre connexion à Internet et l’adresse du "
                "serveur.");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("Le serveur n’a pas répondu à temps.");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("La requête a été annulée avant la réponse du serveur.");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral(
                "La connexion sécurisée avec le serveur a échoué : son certificat n’a pas pu être "
                "vérifié.");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return QStringLiteral("Le réseau est momentanément indisponible.");
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral(
                "Le serveur a redirigé la requête vers une autre adresse : redirection refusée.");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownProxyError:
            return QStringLiteral("Le proxy réseau n’a pas pu joindre le serveur.");
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("Le proxy réseau demande une authentification.");
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::ContentReSendError:
            return QStringLiteral("La réponse du serveur est incomplète ou invalide.");
        default:
            return QStringLiteral("Erreur réseau : impossible de joindre le serveur.");
    }
}

QString noAnswerText() {
    return QStringLiteral("Le serveur ne répond pas. Vérifiez votre connexion puis réessayez.");
}

QString apiBaseUrlProblem(const QString& baseUrl) {
    const QUrl url(baseUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral(
                   "L’adresse du serveur « %1 » n’est pas une adresse http ou https valide.")
            .arg(baseUrl);
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        const QHostAddress address(host);
        const bool loopback = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                              (!address.isNull() && address.isLoopback());
        if (!loopback)
            return QStringLiteral(
                       "L’adresse du serveur « %1 » n’est pas chiffrée : un serveur distant doit "
                       "être joint en "
                       "HTTPS pour protéger votre connexion.")
                .arg(baseUrl);
    } else if (!QSslSocket::supportsSsl()) {
        return QStringLiteral(
            "Aucune bibliothèque TLS n’est disponible : impossible de joindre le serveur en "
            "HTTPS.");
    }
    return {};
}

}  // namespace mivelo
