/*
 * Finds where the session bus listens and checks, without blocking the thread, that something
 * there answers. An address is split into entries, and the first that yields a local or TCP socket
 * becomes the endpoint. The probe connects to it, sends the opening of the D-Bus handshake and
 * waits for a line, an error or the timeout, whichever comes first. The awaiting thread must run
 * an event loop, since the sockets and the result both depend on it.
 */
#include "app/platform/session_bus_probe.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace mivelo {

namespace {

// Values in a bus address are percent-escaped.
QString unescape(const QString& value) { return QUrl::fromPercentEncoding(value.toUtf8()); }

// Parses one entry, or returns none so that the caller tries the next. "unix:path=/tmp/a" splits
// at colon 4 into the transport "unix" and the pair path=/tmp/a, giving a Path endpoint. Unknown
// keys are ignored.
std::optional<SessionBusEndpoint> endpointOf(const QString& entry) {
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    const QString transport = entry.left(colon);
    QString path, abstract, host;
    // Stays -1 when the port is missing or not a number; the range check below then rejects the
    // entry, as it does for 0 or 70000.
    int port = -1;
    for (const QString& pair : entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = pair.left(eq);
        // Unescaped only after the splitting, so an escaped separator such as %2C stays part of
        // the value.
        const QString value = unescape(pair.mid(eq + 1));
        if (key == QLatin1String("path")) path = value;
        else if (key == QLatin1String("abstract")) abstract = value;
        else if (key == QLatin1String("host")) host = value;
        else if (key == QLatin1String("port")) {
            bool ok = false;
            port = value.toInt(&ok);
            if (!ok) port = -1;
        }
    }
    if (transport == QLatin1String("unix")) {
        if (!path.isEmpty()) return SessionBusEndpoint{SessionBusEndpoint::Kind::Path, path, 0};
        if (!abstract.isEmpty()) return SessionBusEndpoint{SessionBusEndpoint::Kind::Abstract, abstract, 0};
    } else if (transport == QLatin1String("tcp") && port > 0 && port < 65536) {
        return SessionBusEndpoint{SessionBusEndpoint::Kind::Tcp,
                                  host.isEmpty() ? QStringLiteral("localhost") : host, quint16(port)};
    }
    return std::nullopt;
}

// The start of the handshake: a zero byte, then an EXTERNAL authentication as the current user.
QByteArray authLine() {
#ifdef Q_OS_UNIX
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
#else
    const QByteArray uid = "0";
#endif
    // The user id travels as the hex of its decimal digits: 1000 becomes 31303030.
    return QByteArray(1, '\0') + "AUTH EXTERNAL " + uid.toHex() + "\r\n";
}

// One probe: resolves `done` once, with the first thing that happens.
class ProbeConnection : public QObject {
    Q_OBJECT
public:
    // Only wires the signals; nothing connects before start(), which leaves the caller time to
    // listen for done. The socket is a child of this object and is deleted with it.
    explicit ProbeConnection(const SessionBusEndpoint& endpoint) {
        if (endpoint.kind == SessionBusEndpoint::Kind::Tcp) {
            auto* socket = new QTcpSocket(this);
            device_ = socket;
            connect(socket, &QTcpSocket::connected, this, &ProbeConnection::onConnected);
            connect(socket, &QTcpSocket::errorOccurred, this, &ProbeConnection::onFailed);
            host_ = endpoint.name;
            port_ = endpoint.port;
        } else {
            auto* socket = new QLocalSocket(this);
            device_ = socket;
            if (endpoint.kind == SessionBusEndpoint::Kind::Abstract)
                socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
            connect(socket, &QLocalSocket::connected, this, &ProbeConnection::onConnected);
            connect(socket, &QLocalSocket::errorOccurred, this, &ProbeConnection::onFailed);
            host_ = endpoint.name;
        }
        connect(device_, &QIODevice::readyRead, this, [this] {
            // Any complete line counts, even a refusal. A partial line keeps the probe waiting for
            // more data.
            if (device_->canReadLine()) finish(BusProbe::Answers);
        });
    }

    void start() {
        if (auto* tcp = qobject_cast<QTcpSocket*>(device_)) tcp->connectToHost(host_, port_);
        else static_cast<QLocalSocket*>(device_)->connectToServer(host_);
    }

Q_SIGNALS:
    void done(mivelo::BusProbe result);

private:
    void onConnected() {
        // Set before the write, so that an error during it already counts as one after connecting.
        connected_ = true;
        device_->write(authLine());
    }
    // Refused or missing before connecting: no bus. Closed after connecting: the bus spoke, in
    // its way, and the D-Bus library will fail fast on it rather than hang.
    void onFailed() { finish(connected_ ? BusProbe::Answers : BusProbe::Absent); }
    void finish(BusProbe result) {
        // A later event, such as the peer closing after its answer, must not emit a second result.
        if (finished_) return;
        finished_ = true;
        emit done(result);
    }

    QIODevice* device_ = nullptr;
    // For a local socket, the path or abstract name.
    QString host_;
    quint16 port_ = 0;
    bool connected_ = false;
    bool finished_ = false;
};

// The coroutine can resume from inside the probe's own signal; deferring deletion keeps the object
// alive until finish() has returned.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

SessionBusEndpoint sessionBusEndpoint(const QString& address, const QString& runtimeDir) {
    if (address.trimmed().isEmpty()) {
        if (!runtimeDir.isEmpty()) {
            const QString socket = QDir(runtimeDir).filePath(QStringLiteral("bus"));
            if (QFileInfo::exists(socket)) return {SessionBusEndpoint::Kind::Path, socket, 0};
        }
        return {};
    }
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (std::optional<SessionBusEndpoint> endpoint = endpointOf(entry.trimmed())) return *endpoint;
    // An address was given but no entry fits, as with "autolaunch:" alone. Other makes the probe
    // report Unknown, where None would claim that there is no bus.
    return {SessionBusEndpoint::Kind::Other, {}, 0};
}

SessionBusEndpoint sessionBusEndpointFromEnvironment() {
    return sessionBusEndpoint(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                              qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QCoro::Task<BusProbe> probeSessionBus(SessionBusEndpoint endpoint, std::chrono::milliseconds timeout) {
    if (endpoint.kind == SessionBusEndpoint::Kind::None) co_return BusProbe::Absent;
    if (endpoint.kind == SessionBusEndpoint::Kind::Other) co_return BusProbe::Unknown;
    std::unique_ptr<ProbeConnection, LaterDeleter> probe(new ProbeConnection(endpoint));
    // Listen before starting: a missing socket file fails at once.
    auto outcome = qCoro(probe.get(), &ProbeConnection::done, timeout);
    probe->start();
    const std::optional<BusProbe> result = co_await outcome;
    // No value means that the timeout passed first, whether still connecting or waiting for a
    // line.
    co_return result.value_or(BusProbe::Silent);
}

}  // namespace mivelo

#include "session_bus_probe.moc"
