// SPDX-License-Identifier: GPL-3.0-or-later
// The real keychain adapter on session buses that misbehave: one that accepts connections and never
// says a word, one that greets and then falls silent. Either way the store must give up on the
// keychain after its deadline and fall back to its key file, and the calling thread must never
// block (ctest's timeout for this program is far below a hang). Also the probe of the bus, and what
// the program does with a silent bus before it starts.
#include "app/platform/session_bus_probe.h"
#include "store_test_helpers.h"

#include <QHash>
#include <QLocalServer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QSet>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mivelo;
using namespace mivelo::test;

Q_DECLARE_METATYPE(mivelo::SessionBusEndpoint)
Q_DECLARE_METATYPE(mivelo::BusProbe)

namespace {

// A bus socket that accepts every connection. Without `greets` it never reads nor says anything.
// With `greets` it goes through the authentication handshake as a bus does, then never answers
// a single message (the client's first call, which every D-Bus client waits for, stays unanswered).
class FakeBus : public QObject {
public:
    FakeBus(const QString& path, bool greets) {
        server_.listen(path);
        if (greets)
            connect(&server_, &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* socket = server_.nextPendingConnection())
                    connect(socket, &QLocalSocket::readyRead, socket,
                            [this, socket] { converse(socket); });
            });
    }
    bool listening() const { return server_.isListening(); }
    QString path() const { return server_.fullServerName(); }
    QByteArray received() const { return received_; }

private:
    void converse(QLocalSocket* socket) {
        QByteArray& pending = pending_[socket];
        const QByteArray bytes = socket->readAll();
        received_ += bytes;
        if (begun_.contains(socket)) return;  // past the handshake: silence
        pending += bytes;
        for (qsizetype end; (end = pending.indexOf("\r\n")) >= 0;) {
            QByteArray line = pending.left(end);
            pending.remove(0, end + 2);
            while (line.startsWith('\0')) line.remove(0, 1);
            if (line == "AUTH")
                socket->write("REJECTED EXTERNAL\r\n");
            else if (line == "AUTH EXTERNAL")
                socket->write("DATA\r\n");
            else if (line.startsWith("AUTH EXTERNAL ") || line.startsWith("DATA"))
                socket->write("OK 0123456789abcdef0123456789abcdef\r\n");
            else if (line == "NEGOTIATE_UNIX_FD")
                socket->write("AGREE_UNIX_FD\r\n");
            else if (line == "BEGIN") {
                begun_.insert(socket);
                return;
            } else
                socket->write("ERROR\r\n");
        }
    }

    QLocalServer server_;  // without `greets`, connections wait in its backlog, never accepted
    QByteArray received_;
    QHash<QLocalSocket*, QByteArray> pending_;
    QSet<QLocalSocket*> begun_;
};

std::unique_ptr<StoreKeyProvider> keychainProvider(const QString& keyPath) {
    return makeVaultKeyProvider(
        makeKeychainVault(QStringLiteral("Mivelo tests"), QStringLiteral("secure-store-key"),
                          std::chrono::milliseconds(500)),
        keyPath);
}

}  // namespace

class TestKeychainFallback : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void busAddresses_data() {
        using Kind = SessionBusEndpoint::Kind;
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("runtimeDir");
        QTest::addColumn<SessionBusEndpoint>("expected");
        const QString runtime = dir_.path();
        QVERIFY(writeBytes(dir_.filePath(QStringLiteral("bus")), {}));
        QTest::newRow("socket path") << "unix:path=/run/user/1000/bus" << QString()
                                     << SessionBusEndpoint{Kind::Path, "/run/user/1000/bus", 0};
        QTest::newRow("escaped path, guid after it")
            << "unix:path=/tmp/mon%20bus,guid=0123" << QString()
            << SessionBusEndpoint{Kind::Path, "/tmp/mon bus", 0};
        QTest::newRow("abstract") << "unix:abstract=/tmp/dbus-XYZ,guid=42" << QString()
                                  << SessionBusEndpoint{Kind::Abstract, "/tmp/dbus-XYZ", 0};
        QTest::newRow("tcp") << "tcp:host=127.0.0.1,port=5555" << QString()
                             << SessionBusEndpoint{Kind::Tcp, "127.0.0.1", 5555};
        QTest::newRow("first usable entry")
            << "autolaunch:;unix:path=/a/bus;unix:path=/b/bus" << QString()
            << SessionBusEndpoint{Kind::Path, "/a/bus", 0};
        QTest::newRow("only unprobeable transports")
            << "autolaunch:scope=x;systemd:" << QString() << SessionBusEndpoint{Kind::Other, {}, 0};
        QTest::newRow("tcp without a port")
            << "tcp:host=localhost" << QString() << SessionBusEndpoint{Kind::Other, {}, 0};
        QTest::newRow("unset, runtime folder has a bus")
            << QString() << runtime
            << SessionBusEndpoint{Kind::Path, dir_.filePath(QStringLiteral("bus")), 0};
        QTest::newRow("unset, no runtime folder") << QString() << QString() << SessionBusEndpoint{};
        QTest::newRow("unset, runtime folder without a bus")
            << QString() << QStringLiteral("/nonexistent") << SessionBusEndpoint{};
    }
    void busAddresses() {
        QFETCH(QString, address);
        QFETCH(QString, runtimeDir);
        QFETCH(SessionBusEndpoint, expected);
        const SessionBusEndpoint found = sessionBusEndpoint(address, runtimeDir);
        QCOMPARE(int(found.kind), int(expected.kind));
        QCOMPARE(found.name, expected.name);
        QCOMPARE(found.port, expected.port);
    }

    // Every entry, in the order the D-Bus library tries them.
    void busAddressEntries() {
        using Kind = SessionBusEndpoint::Kind;
        const QList<SessionBusEndpoint> entries = sessionBusEndpoints(
            "unix:path=/a/bus;;tcp:host=127.0.0.1,port=5555;autolaunch:;nonsense;unix:abstract=x",
            {});
        const QList<SessionBusEndpoint> expected{{Kind::Path, "/a/bus", 0},
                                                 {Kind::Tcp, "127.0.0.1", 5555},
                                                 {Kind::Other, {}, 0},
                                                 {Kind::Other, {}, 0},
                                                 {Kind::Abstract, "x", 0}};
        QVERIFY(entries == expected);
        QVERIFY(sessionBusEndpoints({}, "/nonexistent").isEmpty());
        QVERIFY(sessionBusEndpoints("  ", {}).isEmpty());
    }

    // Whatever the address holds, the probe ends by its deadline and the calling thread keeps
    // turning. The first entry that takes a connection decides, as in the D-Bus library.
    void probeNeverBlocks_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<BusProbe>("expected");
        QTest::newRow("unparsable") << "nonsense" << BusProbe::Unknown;
        QTest::newRow("only a transport that cannot be probed")
            << "autolaunch:" << BusProbe::Unknown;
        QTest::newRow("silent TCP port")
            << "tcp:host=127.0.0.1,port=%tcp-silent" << BusProbe::Silent;
        QTest::newRow("silent TCP port by name")
            << "tcp:host=localhost,port=%tcp-silent" << BusProbe::Silent;
        QTest::newRow("TCP port nobody listens on")
            << "tcp:host=127.0.0.1,port=%tcp-closed" << BusProbe::Absent;
        QTest::newRow("silent abstract socket") << "unix:abstract=%abstract" << BusProbe::Silent;
        QTest::newRow("missing, then silent")
            << "unix:path=%missing;unix:path=%silent" << BusProbe::Silent;
        QTest::newRow("missing, then answering")
            << "unix:path=%missing;unix:path=%greeting" << BusProbe::Answers;
        QTest::newRow("unprobeable, then silent")
            << "autolaunch:;unix:path=%silent" << BusProbe::Silent;
        QTest::newRow("answering, then silent")
            << "unix:path=%greeting;unix:path=%silent" << BusProbe::Answers;
        QTest::newRow("missing, then nothing usable")
            << "unix:path=%missing;systemd:" << BusProbe::Unknown;
        QTest::newRow("all missing")
            << "unix:path=%missing;tcp:host=127.0.0.1,port=%tcp-closed" << BusProbe::Absent;
    }
    void probeNeverBlocks() {
        QFETCH(QString, address);
        QFETCH(BusProbe, expected);
        FakeBus silent(dir_.filePath(QStringLiteral("silent-entry")), false);
        FakeBus greeting(dir_.filePath(QStringLiteral("greeting-entry")), true);
        QLocalServer abstract;
        abstract.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        const QString abstractName =
            QStringLiteral("mivelo-silent-%1").arg(QCoreApplication::applicationPid());
        QTcpServer tcpSilent;  // listens and never accepts
        QTcpServer tcpClosed;
        QVERIFY(silent.listening() && greeting.listening());
        QVERIFY(abstract.listen(abstractName));
        QVERIFY(tcpSilent.listen(QHostAddress::LocalHost));
        QVERIFY(tcpClosed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = tcpClosed.serverPort();
        tcpClosed.close();
        address.replace("%tcp-silent", QString::number(tcpSilent.serverPort()))
            .replace("%tcp-closed", QString::number(closedPort))
            .replace("%abstract", abstractName)
            .replace("%missing", dir_.filePath(QStringLiteral("nobody-here")))
            .replace("%silent", silent.path())
            .replace("%greeting", greeting.path());

        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(50);
        const auto probed = runWithin(
            probeSessionBus(sessionBusEndpoints(address, {}), std::chrono::milliseconds(500)),
            5000);
        QVERIFY2(probed, "the probe did not end");
        QCOMPARE(*probed->value, expected);
        if (expected == BusProbe::Silent)
            QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    }

    void probeTellsSilentFromAnsweringBuses() {
        const auto probe = [](const QString& path) {
            return run(probeSessionBus({SessionBusEndpoint::Kind::Path, path, 0},
                                       std::chrono::milliseconds(300)))
                .value.value_or(BusProbe::Unknown);
        };
        FakeBus silent(dir_.filePath(QStringLiteral("silent-probe")), false);
        QVERIFY(silent.listening());
        QCOMPARE(probe(silent.path()), BusProbe::Silent);

        FakeBus greeting(dir_.filePath(QStringLiteral("greeting-probe")), true);
        QVERIFY(greeting.listening());
        QCOMPARE(probe(greeting.path()), BusProbe::Answers);
        // The handshake starts with a zero byte and an EXTERNAL authentication.
        QVERIFY2(greeting.received().startsWith(QByteArray("\0AUTH EXTERNAL ", 15)),
                 greeting.received().constData());

        QCOMPARE(probe(dir_.filePath(QStringLiteral("nobody-listens"))), BusProbe::Absent);
    }

    // The store falls back to a key file on either kind of broken bus.
    void brokenBusFallsBackToKeyFile_data() {
        QTest::addColumn<bool>("greets");
        QTest::newRow("never answers") << false;
        QTest::newRow("greets, then falls silent") << true;
    }
    void brokenBusFallsBackToKeyFile() {
        QFETCH(bool, greets);
        const QString tag = greets ? QStringLiteral("greeting") : QStringLiteral("silent");
        FakeBus bus(dir_.filePath(QStringLiteral("bus-") + tag), greets);
        QVERIFY(bus.listening());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(bus.path()));

        // The calling thread keeps turning its event loop while the keychain is asked.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(50);

        auto vault =
            makeKeychainVault(QStringLiteral("Mivelo tests"), QStringLiteral("secure-store-key"),
                              std::chrono::milliseconds(500));
        if (!vault) QSKIP("built without QtKeychain");
        const SecretVault::Reply reply =
            run(vault->read()).value.value_or(SecretVault::Reply{Status::Found, {}});
        // Neither bus ever answers a call: the read can only end by its deadline, and the event
        // loop kept turning while it waited.
        QCOMPARE(reply.status, SecretVault::Status::Unavailable);
        QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("event loop turned %1 times").arg(ticks)));

        const QString keyPath = dir_.filePath(tag + QStringLiteral(".key"));
        const QString storePath = dir_.filePath(tag + QStringLiteral(".dat"));
        {
            FileSecureStore store(storePath, keychainProvider(keyPath));
            const auto written =
                run(store.write(QStringLiteral("api_token"), QStringLiteral("jeton")));
            QVERIFY2(written.ok(), qPrintable(written.failureText()));
        }
        QCOMPARE(readBytes(keyPath).size(), kStoreKeySize);
        FileSecureStore again(storePath, makeKeyFileProvider(keyPath));
        QCOMPARE(*run(again.read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton")));
    }

    // Last, as the bus stays left out of this process from here on.
    // Before the program starts: a silent bus, wherever the D-Bus library would find it, is left out
    // of the run and the log says so in both languages; any other bus is left as it is.
    void silentBusIsLeftOutBeforeStart_data() {
        QTest::addColumn<QString>("address");  // "-" when the variable is unset
        QTest::addColumn<QString>(
            "runtimeBus");  // the runtime folder's socket: "silent", "greeting" or ""
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("variable names a silent bus") << "unix:path=%silent"
                                                     << "" << true;
        QTest::newRow("several entries, the one taken is silent")
            << "unix:path=%missing;unix:path=%silent"
            << "" << true;
        QTest::newRow("silent bus named, another in the runtime folder") << "unix:path=%silent"
                                                                         << "greeting" << true;
        QTest::newRow("runtime folder's silent bus") << "-"
                                                     << "silent" << true;
        QTest::newRow("answering bus") << "unix:path=%greeting"
                                       << "silent" << false;
        QTest::newRow("answering runtime folder's bus") << "-"
                                                        << "greeting" << false;
        QTest::newRow("no bus at all") << "-"
                                       << "" << false;
        QTest::newRow("unparsable address") << "nonsense"
                                            << "" << false;
    }
    void silentBusIsLeftOutBeforeStart() {
        QFETCH(QString, address);
        QFETCH(QString, runtimeBus);
        QFETCH(bool, leftOut);
        const auto saved = [](const char* name) {
            return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                   : std::nullopt;
        };
        const auto restore = qScopeGuard(
            [address = saved("DBUS_SESSION_BUS_ADDRESS"), runtime = saved("XDG_RUNTIME_DIR")] {
                for (const auto& [name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", address},
                                                  std::pair{"XDG_RUNTIME_DIR", runtime}})
                    value ? qputenv(name, *value) : qunsetenv(name);
            });
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        FakeBus silent(dir_.filePath(QStringLiteral("silent-start")), false);
        FakeBus greeting(dir_.filePath(QStringLiteral("greeting-start")), true);
        std::optional<FakeBus> inRuntime;
        if (!runtimeBus.isEmpty())
            inRuntime.emplace(runtime.filePath(QStringLiteral("bus")), runtimeBus == "greeting");
        address.replace("%missing", dir_.filePath(QStringLiteral("nobody-here")))
            .replace("%silent", silent.path())
            .replace("%greeting", greeting.path());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        if (address == "-")
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const bool wasSet = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");

        if (leftOut)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("D-Bus est laissé de côté.*D-Bus is left out"));
        QCOMPARE(leaveOutSilentSessionBus(std::chrono::milliseconds(500)), leftOut);
        if (!leftOut) {
            QCOMPARE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), wasSet);
            QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), before);
            return;
        }
        // Unset when that is enough; else pointing at nothing, so that the runtime folder's socket
        // is not taken in its place.
        QCOMPARE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), !runtimeBus.isEmpty());
        const QList<SessionBusEndpoint> now =
            sessionBusEndpoints(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QCOMPARE(*run(probeSessionBus(now, std::chrono::milliseconds(300))).value,
                 BusProbe::Absent);
    }

    // Once the bus was left out, the keychain is not asked at all for the rest of the run, whatever
    // bus the environment names by then, and it counts as out of reach, not missing: a store sealed
    // with its key must not be taken for lost, nor its key replaced.
    void keychainBehindALeftOutBusIsOutOfReach() {
        QVERIFY(sessionBusLeftOut());
        FakeBus bus(dir_.filePath(QStringLiteral("bus-after-start")), true);
        QVERIFY(bus.listening());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(bus.path()));
        auto vault =
            makeKeychainVault(QStringLiteral("Mivelo tests"), QStringLiteral("secure-store-key"),
                              std::chrono::milliseconds(500));
        if (!vault) QSKIP("built without QtKeychain");
        const auto reply = runWithin(vault->read(), 5000);
        QVERIFY(reply && reply->value);
        QCOMPARE(reply->value->status, SecretVault::Status::Unavailable);
        QTest::qWait(100);
        QVERIFY2(bus.received().isEmpty(), bus.received().constData());
    }

private:
    using Status = SecretVault::Status;
};

QTEST_GUILESS_MAIN(TestKeychainFallback)
#include "tst_keychain_fallback.moc"
