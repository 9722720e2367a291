// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/session_bus_probe.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace mivelo {

namespace {

// Values in a bus address are percent-escaped.
QString unescape(const QString& value) { return QUrl::fromPercentEncoding(value.toUtf8()); }

// Parses one entry such as "unix:path=/run/user/1000/bus,guid=ab": the text before the colon is
// the transport, the rest comma-separated pairs. Keys not tested below, like guid, are ignored.
// None means the entry cannot be opened here, which sessionBusEndpoints() turns into Other.
std::optional<SessionBusEndpoint> endpointOf(const QString& entry) {
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    const QString transport = entry.left(colon);
    QString path, abstract, host;
    int port = -1;
    for (const QString& pair : entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = pair.left(eq);
        // Unescaped only after the splits on ',' and '=', so an escaped separator stays inside its
        // value: "path=/tmp/a%2Cb" gives "/tmp/a,b".
        const QString value = unescape(pair.mid(eq + 1));
        if (key == QLatin1String("path"))
            path = value;
        else if (key == QLatin1String("abstract"))
            abstract = value;
        else if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("port")) {
            bool ok = false;
            port = value.toInt(&ok);
            if (!ok) port = -1;
        }
    }
    if (transport == QLatin1String("unix")) {
        if (!path.isEmpty()) return SessionBusEndpoint{SessionBusEndpoint::Kind::Path, path, 0};
        if (!abstract.isEmpty())
            return SessionBusEndpoint{SessionBusEndpoint::Kind::Abstract, abstract, 0};
    } else if (transport == QLatin1String("tcp") && port > 0 && port < 65536) {
        // The range test above must precede this narrowing: 70000 would otherwise wrap to port
        // 4464.
        return SessionBusEndpoint{SessionBusEndpoint::Kind::Tcp,
                                  host.isEmpty() ? QStringLiteral("localhost") : host,
                                  quint16(port)};
    }
    return std::nullopt;
}

// The start of the handshake: a zero byte, then an EXTERNAL authentication as the current user.
QByteArray authLine() {
#ifdef Q_OS_UNIX
    // The identity travels as the hex of its decimal digits, not of the number: uid 1000 is sent
    // as "31303030".
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
#else
    const QByteArray uid = "0";
#endif
    // The zero byte is built by count because a string literal starting with '\0' would be taken
    // as empty.
    return QByteArray(1, '\0') + "AUTH EXTERNAL " + uid.toHex() + "\r\n";
}

// One probe: resolves `done` once, with the first thing that happens.
class ProbeConnection : public QObject {
    Q_OBJECT
public:
    // Only wires the signals; start() connects, so the caller can listen for `done` first. The
    // socket is a child of this object and goes away with it.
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
        // Half a line is not an answer yet: the probe keeps waiting for the newline or the
        // timeout. What the line says does not matter, so a rejection counts as an answer too.
        connect(device_, &QIODevice::readyRead, this, [this] {
            if (device_->canReadLine()) finish(BusProbe::Answers);
        });
    }

    // For a local socket, host_ holds the socket path or abstract name, and port_ is unused.
    void start() {
        if (auto* tcp = qobject_cast<QTcpSocket*>(device_))
            tcp->connectToHost(host_, port_);
        else
            static_cast<QLocalSocket*>(device_)->connectToServer(host_);
    }

Q_SIGNALS:
    void done(mivelo::BusProbe result);

private:
    void onConnected() {
        // Set before the write, so an error raised from here on is reported as Answers, not
        // Absent.
        connected_ = true;
        device_->write(authLine());
    }
    // Refused or missing before connecting: no bus. Closed after connecting: the bus spoke, in
    // its way, and the D-Bus library will fail fast on it rather than hang.
    void onFailed() { finish(connected_ ? BusProbe::Answers : BusProbe::Absent); }
    // Several signals can arrive for one probe, such as a line followed by the bus closing the
    // connection; the flag lets just the first through.
    void finish(BusProbe result) {
        if (finished_) return;
        finished_ = true;
        emit done(result);
    }

    QIODevice* device_ = nullptr;
    QString host_;
    quint16 port_ = 0;
    bool connected_ = false;
    bool finished_ = false;
};

// The awaiting coroutine may resume inside a signal of the probe's own socket, where deleting it
// directly would destroy the sender in mid-emission. Deletion therefore needs an event loop, or
// posted events sent by hand.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

SessionBusEndpoint sessionBusEndpoint(const QString& address, const QString& runtimeDir) {
    for (const SessionBusEndpoint& entry : sessionBusEndpoints(address, runtimeDir))
        if (entry.kind != SessionBusEndpoint::Kind::Other) return entry;
    // Tells "nothing configured" from "nothing usable": a blank address without a runtime socket
    // gives None, while "autolaunch:" or a lone ";" gives Other.
    if (address.trimmed().isEmpty()) return {};
    return {SessionBusEndpoint::Kind::Other, {}, 0};
}

QList<SessionBusEndpoint> sessionBusEndpoints(const QString& address, const QString& runtimeDir) {
    QList<SessionBusEndpoint> entries;
    if (address.trimmed().isEmpty()) {
        if (!runtimeDir.isEmpty()) {
            const QString socket = QDir(runtimeDir).filePath(QStringLiteral("bus"));
            if (QFileInfo::exists(socket))
                entries.append({SessionBusEndpoint::Kind::Path, socket, 0});
        }
        return entries;
    }
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty()) continue;
        // An entry that cannot be opened keeps its place as Other instead of being dropped, so the
        // probe can still report Unknown for it.
        entries.append(endpointOf(entry.trimmed())
                           .value_or(SessionBusEndpoint{SessionBusEndpoint::Kind::Other, {}, 0}));
    }
    return entries;
}

SessionBusEndpoint sessionBusEndpointFromEnvironment() {
    return sessionBusEndpoint(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                              qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

// The endpoint is taken by value because the coroutine outlives the call that started it.
QCoro::Task<BusProbe> probeSessionBus(SessionBusEndpoint endpoint,
                                      std::chrono::milliseconds timeout) {
    if (endpoint.kind == SessionBusEndpoint::Kind::None) co_return BusProbe::Absent;
    if (endpoint.kind == SessionBusEndpoint::Kind::Other) co_return BusProbe::Unknown;
    std::unique_ptr<ProbeConnection, LaterDeleter> probe(new ProbeConnection(endpoint));
    // Listen before starting: a missing socket file fails at once.
    auto outcome = qCoro(probe.get(), &ProbeConnection::done, timeout);
    probe->start();
    // No value means the timeout ran out. It covers connecting as well as answering, so a TCP host
    // that never reacts is also Silent.
    const std::optional<BusProbe> result = co_await outcome;
    co_return result.value_or(BusProbe::Silent);
}

QCoro::Task<BusProbe> probeSessionBus(QList<SessionBusEndpoint> endpoints,
                                      std::chrono::milliseconds timeout) {
    // Shared by all entries: with 1000 ms in total, an entry refused after 300 ms leaves 700 ms
    // for the next.
    const QDeadlineTimer deadline(timeout);
    bool unknown = false;
    for (const SessionBusEndpoint& endpoint : endpoints) {
        if (endpoint.kind == SessionBusEndpoint::Kind::Other) {
            unknown = true;
            continue;
        }
        // Past the deadline, an entry still to be tried counts as silent, as one still connecting does.
        const auto left = std::max(
            std::chrono::milliseconds(0),
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        // Rounding up keeps a last fraction of a millisecond as 1, so zero means the deadline has
        // really passed.
        if (left == std::chrono::milliseconds(0)) co_return BusProbe::Silent;
        QCoro::Task<BusProbe> probing = probeSessionBus(endpoint, left);
        const BusProbe result = co_await probing;
        // Only Absent moves on to the next entry; a silent one ends the search, since the library
        // would hang on it before reaching the others.
        if (result != BusProbe::Absent) co_return result;
    }
    // Reached when no entry took a connection. A skipped entry might still lead to a bus, hence
    // Unknown; an empty list gives Absent.
    co_return unknown ? BusProbe::Unknown : BusProbe::Absent;
}

namespace {

const char kBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// A socket path that is no socket: the D-Bus library fails on it at once, without a bus of its own.
const char kNoBus[] = "unix:path=/dev/null";

// Set by leaveOutSilentSessionBus() and not reset afterwards, so the decision holds for the rest
// of the process.
bool& leftOut() {
    static bool value = false;
    return value;
}

QList<SessionBusEndpoint> endpointsFromEnvironment() {
    return sessionBusEndpoints(qEnvironmentVariable(kBusVariable),
                               qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

}  // namespace

bool leaveOutSilentSessionBus(std::chrono::milliseconds deadline) {
    // Taken before the environment is changed below; the warning still needs the original
    // endpoints.
    const QList<SessionBusEndpoint> endpoints = endpointsFromEnvironment();
    const bool probeable = std::any_of(
        endpoints.cbegin(), endpoints.cend(),
        [](const SessionBusEndpoint& e) { return e.kind != SessionBusEndpoint::Kind::Other; });
    if (!probeable) return false;  // nothing to wait for: no event loop needed

    // The probe's sockets need an event loop; before the program's own application object exists,
    // a short-lived one serves, gone before the program makes its own.
    static int argc = 1;
    // QCoreApplication keeps referring to argc and argv after its constructor returns, hence the
    // static storage.
    static char name[] = "mivelo";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> ownApplication;
    if (!QCoreApplication::instance()) ownApplication.emplace(argc, argv);
    const BusProbe probe = QCoro::waitFor(probeSessionBus(endpoints, deadline));
    // The probe's connection goes now, not with the application object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Comes after the deferred deletions, so that the probe's socket is gone before the
    // application object it ran under.
    ownApplication.reset();
    // Absent and Answers do not hang the library, and Unknown proves nothing, so in those cases
    // the environment stays as it was.
    if (probe != BusProbe::Silent) return false;

    leftOut() = true;
    const QString address = qEnvironmentVariable(kBusVariable);
    // Must come before the check below: while the variable is set, endpointsFromEnvironment()
    // parses it and does not look at the runtime folder.
    qunsetenv(kBusVariable);
    // Without the variable, the library would take the runtime folder's socket.
    if (!endpointsFromEnvironment().isEmpty()) qputenv(kBusVariable, kNoBus);
    // With a blank variable, the only endpoint is the runtime folder's socket, and the `probeable`
    // test has established that the list is not empty.
    const QString where = address.isEmpty() ? endpoints.constFirst().name : address;
    qWarning(
        "Le bus de session D-Bus (%s) accepte les connexions mais ne répond pas : D-Bus est laissé "
        "de côté "
        "pour cette exécution, et le trousseau du système avec lui. / The D-Bus session bus (%s) "
        "accepts "
        "connections but does not answer: D-Bus is left out for this run, and the system keychain "
        "with it.",
        qUtf8Printable(where), qUtf8Printable(where));
    return true;
}

bool sessionBusLeftOut() { return leftOut(); }

}  // namespace mivelo

#include "session_bus_probe.moc"
