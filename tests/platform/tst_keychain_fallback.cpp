// The real keychain adapter on a session bus that accepts connections and never answers: the
// store must fall back to its key file instead of waiting for ever.
#include "store_test_helpers.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

class TestKeychainFallback : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QLocalServer silentBus_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Connections queue on this socket and nothing is ever said on them.
        QVERIFY(silentBus_.listen(dir_.filePath(QStringLiteral("bus"))));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(silentBus_.fullServerName()));
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void silentKeychainFallsBackToKeyFile() {
        auto vault = makeKeychainVault(QStringLiteral("Mivelo tests"), QStringLiteral("secure-store-key"),
                                       std::chrono::milliseconds(500));
        if (!vault) QSKIP("built without QtKeychain");
        const SecretVault::Reply reply = run(vault->read()).value.value_or(SecretVault::Reply{Status::Found, {}});
        QVERIFY(reply.status == SecretVault::Status::Unavailable || reply.status == SecretVault::Status::NoService);

        const QString keyPath = dir_.filePath(QStringLiteral("store.key"));
        const QString storePath = dir_.filePath(QStringLiteral("store.dat"));
        {
            FileSecureStore store(storePath,
                                  makeVaultKeyProvider(makeKeychainVault(QStringLiteral("Mivelo tests"),
                                                                         QStringLiteral("secure-store-key"),
                                                                         std::chrono::milliseconds(500)),
                                                       keyPath));
            const auto written = run(store.write(QStringLiteral("api_token"), QStringLiteral("jeton")));
            QVERIFY2(written.ok(), qPrintable(written.failureText()));
        }
        QCOMPARE(readBytes(keyPath).size(), kStoreKeySize);
        FileSecureStore again(storePath, makeKeyFileProvider(keyPath));
        QCOMPARE(*run(again.read(QStringLiteral("api_token"))).value, std::optional<QString>(QStringLiteral("jeton")));
    }

private:
    using Status = SecretVault::Status;
};

QTEST_GUILESS_MAIN(TestKeychainFallback)
#include "tst_keychain_fallback.moc"
