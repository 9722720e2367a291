// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/startup/installation.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Records, at each erase, whether the marker already existed: it must not.
class WatchingStore : public InMemorySecureStore {
public:
    QString markerPath;
    QList<bool> markerSeenAtErase;
    QCoro::Task<> removeAll() override {
        markerSeenAtErase.append(QFileInfo::exists(markerPath));
        co_await InMemorySecureStore::removeAll();
    }
};
}  // namespace

// Drives prepareInstallation() against in-memory stores and a real temporary folder. Most cases
// compare the ordered log in store->operations as well as the final values, because the order of
// erase, marker and session restore decides what a failure midway leaves behind. init() rebuilds
// the stores, the client and the folder before each case.
class TestInstallation : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Non-owning, like prefs below: init() moves ownership to the platform services and refreshes
    // both pointers for each case.
    WatchingStore* store = nullptr;
    InMemoryPreferencesStore* prefs = nullptr;
    std::unique_ptr<ApiClient> client;
    // Month, day, hour, minute, second and milliseconds all need leading zeros, so missing padding
    // shows up: the expected text is 2026-03-07T09:05:03.042.
    const QDateTime now{QDate(2026, 3, 7), QTime(9, 5, 3, 42)};

    QString markerFile() const { return dir.path() + "/Mivelo/installation.marker"; }

    // Puts three entries in the secure store and one in the preferences. The second PIN belongs to
    // an account that is not the current user, so an erase limited to the signed-in user would
    // leave it behind. Writing to the maps directly adds nothing to store->operations.
    void storeSignInAndPins() {
        store->values["api_token"] = "tok";
        store->values[AppLock::pinKey("a@x.fr")] = "111111";
        store->values[AppLock::pinKey("b@x.fr")] = "222222";
        prefs->values["current_user_key"] = "a@x.fr";
    }

private slots:
    void init() {
        // One temporary folder serves the whole class, so a marker or blocking file from the
        // previous case has to go. This deletes the folder itself too, hence the mkpath that
        // follows.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        auto ownedStore = std::make_unique<WatchingStore>();
        auto ownedPrefs = std::make_unique<InMemoryPreferencesStore>();
        // The raw pointers must be taken before the moves below empty the unique_ptrs.
        store = ownedStore.get();
        prefs = ownedPrefs.get();
        store->markerPath = markerFile();
        platform::setSecureStore(std::move(ownedStore));
        platform::setPreferences(std::move(ownedPrefs));
        // Built after the stores are installed, because it is handed whatever the platform
        // services return at this moment.
        client = std::make_unique<ApiClient>("http://127.0.0.1:1/api", platform::secureStore(),
                                             platform::preferences());
        storeSignInAndPins();
    }

    // An empty "file" column means that no location is expected at all.
    void markerLocationRules_data() {
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("file");
        const QString sep = QDir::separator();
        QTest::newRow("unset") << false << ""
                               << "";
        QTest::newRow("empty") << true << ""
                               << "";
        QTest::newRow("blank") << true << " \t "
                               << "";
        // Blank text counts as no folder, but the spaces around a real value are kept: " /data "
        // stays untrimmed in the resulting path.
        QTest::newRow("value used as read")
            << true << " /data "
            << " /data " + sep + "Mivelo" + sep + "installation.marker";
    }
    void markerLocationRules() {
        QFETCH(bool, isSet);
        QFETCH(QString, value);
        QFETCH(QString, file);
        // Unset becomes nullopt, while a variable set to nothing stays an optional holding an
        // empty string, so the two cases reach the function as different inputs.
        const auto location = markerLocation(isSet ? std::optional<QString>(value) : std::nullopt);
        QCOMPARE(location.has_value(), !file.isEmpty());
        if (location) QCOMPARE(location->file, file);
    }

    void freshInstallationErasesThenWritesTheMarker() {
        QVERIFY(run(prepareInstallation(*client, dir.path(), now)).ok());

        QVERIFY(store->values.isEmpty());  // every PIN and the token
        // This key lives in the preferences, which the secure store's removeAll() does not reach,
        // so the erase alone could not clear it.
        QVERIFY(!prefs->values.contains("current_user_key"));
        QVERIFY(!client->isAuthenticated());
        // A one-element list also proves that the erase ran exactly once.
        QCOMPARE(store->markerSeenAtErase, QList<bool>{false});
        // Erase, sign out, then restore: the order of the store operations.
        QCOMPARE(store->operations,
                 (QStringList{"removeAll", "remove:api_token", "read:api_token"}));

        QFile marker(markerFile());
        QVERIFY(marker.open(QIODevice::ReadOnly));
        // Compares the whole content, so even a trailing newline would fail.
        QCOMPARE(marker.readAll(), QByteArray("Mivelo installation 2026-03-07T09:05:03.042"));
    }

    // The marker file decides, not its folder: an existing Mivelo folder still leads to an erase,
    // and unrelated files in it survive.
    void folderWithoutMarkerIsAFreshInstallation() {
        QVERIFY(QDir().mkpath(dir.path() + "/Mivelo"));
        QFile other(dir.path() + "/Mivelo/other.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(run(prepareInstallation(*client, dir.path(), now)).ok());
        QVERIFY(store->values.isEmpty());
        QVERIFY(QFileInfo::exists(markerFile()));
        QVERIFY(QFileInfo::exists(dir.path() + "/Mivelo/other.txt"));
    }

    void markerPresentOrNoFolderErasesNothing_data() {
        QTest::addColumn<int>("mode");  // 0: marker present, 1: variable unset, 2: variable blank
        QTest::newRow("marker present") << 0;
        QTest::newRow("variable unset") << 1;
        QTest::newRow("variable blank") << 2;
    }
    // All three modes expect the same result: the session is read back and nothing is removed.
    // They differ only in whether a marker exists at the end.
    void markerPresentOrNoFolderErasesNothing() {
        QFETCH(int, mode);
        std::optional<QString> folder = dir.path();
        if (mode == 0) {
            QVERIFY(QDir().mkpath(dir.path() + "/Mivelo"));
            // Local to this block, so the file is flushed and closed before prepareInstallation()
            // runs.
            QFile marker(markerFile());
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("old content is never read");
        } else {
            folder = mode == 1 ? std::nullopt : std::optional<QString>("   ");
        }
        QVERIFY(run(prepareInstallation(*client, folder, now)).ok());
        QCOMPARE(store->operations, QStringList{"read:api_token"});
        // The token and both PINs from storeSignInAndPins().
        QCOMPARE(store->values.size(), 3);
        QCOMPARE(client->token(), std::optional<QString>("tok"));
        QCOMPARE(client->currentUserKey(), std::optional<QString>("a@x.fr"));
        // Without a folder no marker may appear, even though the temporary folder itself exists.
        QCOMPARE(QFileInfo::exists(markerFile()), mode == 0);
    }

    void secondStartFindsTheMarker() {
        QVERIFY(run(prepareInstallation(*client, dir.path(), now)).ok());
        // The first start erased the sign-in, so it is put back to give the second start something
        // to keep.
        storeSignInAndPins();
        // Drops the first start's entries, leaving the comparison below to cover the second start
        // alone.
        store->operations.clear();
        // A day later, so a rewritten marker would carry 2026-03-08 and fail the check on its
        // ending.
        QVERIFY(run(prepareInstallation(*client, dir.path(), now.addDays(1))).ok());
        QCOMPARE(store->operations, QStringList{"read:api_token"});
        QVERIFY(client->isAuthenticated());
        QFile marker(markerFile());
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QVERIFY(
            marker.readAll().endsWith("2026-03-07T09:05:03.042"));  // written once, never rewritten
    }

    void failedEraseLeavesNoMarker() {
        // Set after init() has filled the store, so there are still secrets left to erase on the
        // retry.
        store->failing = true;
        auto outcome = run(prepareInstallation(*client, dir.path(), now));
        QVERIFY(outcome.failedWith<PlatformError>());
        QVERIFY(!QFileInfo::exists(markerFile()));  // the next start erases again

        store->failing = false;
        // With no marker left by the failed attempt, this start counts as fresh again and
        // completes both the erase and the marker.
        QVERIFY(run(prepareInstallation(*client, dir.path(), now)).ok());
        QVERIFY(QFileInfo::exists(markerFile()));
        QVERIFY(store->values.isEmpty());
    }

    void unwritableFolderStillRestoresTheSession() {
        // A plain file where the folder should be: creating the folder fails after the erasing.
        QFile blocker(dir.path() + "/Mivelo");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto outcome = run(prepareInstallation(*client, dir.path(), now));
        // The folder error is still reported, although the restore ran after it.
        QVERIFY(outcome.failedWith<PlatformError>());
        QVERIFY(outcome.failureText().contains("Mivelo"));
        // The restore's read comes last, so the failure did not cut the sequence short. It finds
        // no token because the erase had already succeeded.
        QCOMPARE(store->operations.last(), QString("read:api_token"));
        QVERIFY(!client->isAuthenticated());
    }

    // Checks only the shape, using the real clock; the exact text for a fixed time is compared in
    // freshInstallationErasesThenWritesTheMarker().
    void markerContentForm() {
        static const QRegularExpression form(QStringLiteral(
            "^Mivelo installation \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
        QVERIFY(
            form.match(QString::fromUtf8(markerContent(QDateTime::currentDateTime()))).hasMatch());
    }
};

// No widgets are used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
