// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences store on QSettings.
#include "app/common/errors.h"
#include "app/platform/platform_services.h"
#include "app/platform/preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace mivelo;

// Writes strings through the settings-backed preferences store and reads them back, mostly with a
// second store object on the same ini file, so that a value held only in the first object's memory
// would not pass. The tests that name a path share one temporary folder for the whole class, and
// prefs.ini is not cleared between them, so each test has to pick keys that the others leave
// alone. defaultLocation goes through platform::preferences() instead and relies on the test mode
// that initTestCase switches on beforehand.
class TestPreferencesStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString iniPath() const { return dir_.filePath(QStringLiteral("prefs.ini")); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Test mode redirects the QStandardPaths locations, so the file that defaultLocation
        // deletes is not the user's own configuration.
        QStandardPaths::setTestModeEnabled(true);
    }

    void keepsTextAsGiven_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("e-mail") << QStringLiteral("zoé@exemple.fr");
        // An empty value has to come back as present: the test requires has_value() before it
        // compares, so empty must not turn into missing.
        QTest::newRow("empty") << QString();
        QTest::newRow("typographic") << QStringLiteral("l’été « 12,50 € »");
        QTest::newRow("surrounding spaces") << QStringLiteral("  a b  ");
        // In an ini file these characters separate keys, lists and comments or start an escape, so
        // they survive only if the value is quoted or escaped.
        QTest::newRow("separators") << QStringLiteral("a=b;c,d#e\\f");
        QTest::newRow("line breaks") << QStringLiteral("un\ndeux\r\ntrois");
        QTest::newRow("looks like a variant") << QStringLiteral("@Variant(x)");
        QTest::newRow("looks like a boolean") << QStringLiteral("true");
        // A detour through a number would return 12 and lose the leading zeros.
        QTest::newRow("looks like a number") << QStringLiteral("0012");
    }
    void keepsTextAsGiven() {
        QFETCH(QString, value);
        // The writing store is a temporary destroyed at the end of this statement, so no later
        // flush by the test is needed or possible.
        makeSettingsPreferencesStore(iniPath())->setString(QStringLiteral("current_user_key"),
                                                           value);
        const auto reopened = makeSettingsPreferencesStore(iniPath());
        const std::optional<QString> read = reopened->getString(QStringLiteral("current_user_key"));
        QVERIFY(read.has_value());
        QCOMPARE(*read, value);
    }

    void missingAndRemoved() {
        auto store = makeSettingsPreferencesStore(iniPath());
        QVERIFY(!store->getString(QStringLiteral("jamais_écrit")).has_value());
        store->setString(QStringLiteral("api_token"), QStringLiteral("ancien"));
        store->setString(QStringLiteral("autre"), QStringLiteral("reste"));
        store->remove(QStringLiteral("api_token"));
        // Removing a key that was never written must pass without an exception.
        store->remove(QStringLiteral("jamais_écrit"));
        const auto reopened = makeSettingsPreferencesStore(iniPath());
        QVERIFY(!reopened->getString(QStringLiteral("api_token")).has_value());
        QCOMPARE(reopened->getString(QStringLiteral("autre")),
                 std::optional<QString>(QStringLiteral("reste")));
    }

    // The product's store lives under the organisation and application "Mivelo".
    void defaultLocation() {
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/Mivelo/Mivelo.conf");
        // A file left by an earlier run would satisfy the existence check below even if nothing
        // were written now.
        QFile::remove(expected);
        platform::setPreferences(nullptr);
        platform::preferences().setString(QStringLiteral("current_user_key"),
                                          QStringLiteral("a@b.fr"));
        platform::setPreferences(nullptr);
#ifdef Q_OS_UNIX
        QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
#endif
        QCOMPARE(platform::preferences().getString(QStringLiteral("current_user_key")),
                 std::optional<QString>(QStringLiteral("a@b.fr")));
        platform::preferences().remove(QStringLiteral("current_user_key"));
        platform::setPreferences(nullptr);
        QFile::remove(expected);
    }

    void unwritableLocationFails() {
#ifdef Q_OS_UNIX
        // Root ignores permission bits, so the write would succeed and the test would fail for no
        // good reason.
        if (::geteuid() == 0) QSKIP("permissions do not bind root");
        const QString folder = dir_.filePath(QStringLiteral("verrouillé"));
        QVERIFY(QDir().mkpath(folder));
        // Read and execute without write (0500) lets the folder be entered but no file be created
        // in it.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        auto store = makeSettingsPreferencesStore(folder + QStringLiteral("/prefs.ini"));
        // The outcome is kept in a flag because a failing QVERIFY returns at once, which would
        // skip the restoring of the permissions below. A PlatformError with another text also
        // leaves it false.
        bool failed = false;
        try {
            store->setString(QStringLiteral("k"), QStringLiteral("v"));
        } catch (const PlatformError& e) {
            failed = e.displayText() ==
                     QStringLiteral("Impossible d’enregistrer les préférences de Mivelo.");
        }
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(failed);
#else
        QSKIP("POSIX permissions only");
#endif
    }
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
