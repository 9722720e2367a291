// SPDX-License-Identifier: GPL-3.0-or-later
// Where the store's key lives: the key file, and the keychain with its fall-back to the key file.
#include "store_test_helpers.h"

#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace mivelo;
using namespace mivelo::test;
using Status = SecretVault::Status;

namespace {

// Tests how a FileSecureStore obtains its key from a key file, or from a vault with a key file
// behind it, and what becomes of key and store when the key is missing, damaged or out of reach.
// VaultState plays the keychain's content. It is held by shared pointer, so a test can force
// answers and read the counters while the store owns the FakeVault, and it outlives that store.
// Building another store on the same paths and state therefore plays a new session. The folder is
// wiped after each test, so no key or store carries over.
struct VaultState {
    std::optional<QByteArray> secret;
    std::optional<Status> readAnswer;   // forced answer, else Found/NotFound from `secret`
    std::optional<Status> writeAnswer;  // forced answer, else stores and answers Found
    int reads = 0;
    int writes = 0;
};

// In-memory vault driven by a VaultState. Calls are counted before any forced answer is looked at,
// so failed attempts count as well.
class FakeVault : public SecretVault {
public:
    explicit FakeVault(std::shared_ptr<VaultState> state) : state_(std::move(state)) {}
    QCoro::Task<Reply> read() override {
        ++state_->reads;
        // A forced answer hides the secret even when one is stored, and its reply carries empty
        // bytes.
        if (state_->readAnswer) co_return Reply{*state_->readAnswer, {}};
        if (!state_->secret) co_return Reply{Status::NotFound, {}};
        co_return Reply{Status::Found, *state_->secret};
    }
    QCoro::Task<Status> write(QByteArray secret) override {
        ++state_->writes;
        // Returning before the assignment leaves the earlier secret untouched, as a keychain that
        // refuses to store would.
        if (state_->writeAnswer) co_return *state_->writeAnswer;
        state_->secret = secret;
        co_return Status::Found;
    }

private:
    std::shared_ptr<VaultState> state_;
};

}  // namespace

class TestKeyProviders : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString storePath() const { return dir_.filePath(QStringLiteral("store.dat")); }
    QString keyPath() const { return dir_.filePath(QStringLiteral("store.key")); }
    // Each call gives a new store with a new provider, so a key held in memory by an earlier store
    // cannot make a test pass; only what is on disk counts.
    std::unique_ptr<FileSecureStore> keyFileStore() {
        return std::make_unique<FileSecureStore>(storePath(), makeKeyFileProvider(keyPath()));
    }
    // The vault is owned by the provider and dies with the store, while the state passed in lives
    // on and can serve the next one.
    std::unique_ptr<FileSecureStore> vaultStore(const std::shared_ptr<VaultState>& state) {
        return std::make_unique<FileSecureStore>(
            storePath(), makeVaultKeyProvider(std::make_unique<FakeVault>(state), keyPath()));
    }

private slots:
    void init() { QVERIFY(dir_.isValid()); }
    // dir_ is created once for the whole class and the tests reuse the same file names. The folder
    // is emptied and made again under the same path, or the next test would find this one's key.
    void cleanup() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void keyFileIsPrivateAndStable() {
        const QString nested = dir_.filePath(QStringLiteral("Mivelo/store.key"));
#ifdef Q_OS_UNIX
        // With a mask of 0 no permission bit is filtered out, so the modes checked below come from
        // the provider itself. The mask is process-wide and is put back before the first check,
        // because a failing QVERIFY leaves the function at once.
        const mode_t previous = ::umask(0);  // the mode must not depend on the umask
#endif
        auto provider = makeKeyFileProvider(nested);
        const auto made = run(provider->create());
#ifdef Q_OS_UNIX
        ::umask(previous);
#endif
        QVERIFY(made.ok());
        QCOMPARE(made.value->size(), kStoreKeySize);
        QCOMPARE(readBytes(nested), *made.value);
#ifdef Q_OS_UNIX
        QCOMPARE(modeOf(nested), 0600);
        QCOMPARE(modeOf(dir_.filePath(QStringLiteral("Mivelo"))), 0700);
#endif
        // The first star unwraps the result of the run, the second the optional key inside it;
        // create() needs only one.
        QCOMPARE(**run(makeKeyFileProvider(nested)->load()).value, *made.value);
        // create() again finds the valid key instead of replacing it.
        QCOMPARE(*run(makeKeyFileProvider(nested)->create()).value, *made.value);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // fail the test.
        QCOMPARE(
            QDir(dir_.filePath(QStringLiteral("Mivelo"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("store.key")});
    }

    void looseKeyFileIsTightened() {
        QVERIFY(writeBytes(keyPath(), keyOf('k')));
        QVERIFY(QFile::setPermissions(keyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther));
        // Loading alone must narrow the mode from 0644 to 0600, and the key bytes must stay the
        // same.
        QCOMPARE(**run(makeKeyFileProvider(keyPath())->load()).value, keyOf('k'));
#ifdef Q_OS_UNIX
        QCOMPARE(modeOf(keyPath()), 0600);
#endif
    }

    // A key file of the wrong size is a damaged key: reads say so, nothing is replaced silently;
    // the next write moves both the key and the store aside and starts a new store.
    void keyFileOfWrongSize_data() {
        QTest::addColumn<int>("size");
        // The rows surround the right size of 32 bytes: 31 and 33 catch a check that is off by one
        // or only sets a minimum, 16 and 64 catch one that accepts multiples or fractions.
        QTest::newRow("empty") << 0;
        QTest::newRow("half") << 16;
        QTest::newRow("one short") << 31;
        QTest::newRow("one more") << 33;
        QTest::newRow("double") << 64;
    }
    void keyFileOfWrongSize() {
        QFETCH(int, size);
        // This first write creates both files, so the store is sealed with a good key before that
        // key is overwritten.
        QVERIFY(
            run(keyFileStore()->write(QStringLiteral("api_token"), QStringLiteral("jeton"))).ok());
        const QByteArray storeBytes = readBytes(storePath());
        const QByteArray badKey(size, 'b');
        QVERIFY(writeBytes(keyPath(), badKey));

        const auto loaded = run(makeKeyFileProvider(keyPath())->load());
        // The provider names the key as damaged; the store, asked below, reports the same
        // condition as its own SecureStoreDamaged.
        QVERIFY(loaded.failedWith<StoreKeyDamaged>());
        QCOMPARE(loaded.failureText(),
                 QStringLiteral("La clé du stockage sécurisé de Mivelo est invalide."));

        // One store object serves both the failed read and the write after it, so recovery must
        // also work once the damage has been seen.
        auto store = keyFileStore();
        QVERIFY(run(store->read(QStringLiteral("api_token"))).failedWith<SecureStoreDamaged>());
        QCOMPARE(readBytes(keyPath()), badKey);
        QCOMPARE(readBytes(storePath()), storeBytes);

        QVERIFY(run(store->write(QStringLiteral("nouveau"), QStringLiteral("oui"))).ok());
        const QStringList keyCopies = damagedCopies(dir_.path(), QStringLiteral("store.key"));
        const QStringList storeCopies = damagedCopies(dir_.path(), QStringLiteral("store.dat"));
        QCOMPARE(keyCopies.size(), 1);
        QCOMPARE(storeCopies.size(), 1);
        // The copies must hold the exact old bytes: whoever finds the right key again can still
        // open the store set aside.
        QCOMPARE(readBytes(keyCopies.first()), badKey);
        QCOMPARE(readBytes(storeCopies.first()), storeBytes);
        QCOMPARE(readBytes(keyPath()).size(), kStoreKeySize);
#ifdef Q_OS_UNIX
        QCOMPARE(modeOf(keyPath()), 0600);
#endif
        auto reopened = keyFileStore();
        QCOMPARE(*run(reopened->read(QStringLiteral("nouveau"))).value,
                 std::optional<QString>(QStringLiteral("oui")));
        // The old entry reads as absent, not as an error: the new store is healthy and simply
        // starts without the earlier content.
        QVERIFY(!run(reopened->read(QStringLiteral("api_token"))).value->has_value());
    }

    // A store sealed before its key file vanished cannot be opened: said plainly, then replaced.
    void lostKeyFile() {
        QVERIFY(
            run(keyFileStore()->write(QStringLiteral("api_token"), QStringLiteral("jeton"))).ok());
        QVERIFY(QFile::remove(keyPath()));
        auto store = keyFileStore();
        QVERIFY(run(store->read(QStringLiteral("api_token"))).failedWith<SecureStoreDamaged>());
        // A read must not create a key as a side effect, since a new key could not open the
        // existing store anyway.
        QVERIFY(!QFileInfo::exists(keyPath()));
        QVERIFY(run(store->write(QStringLiteral("k"), QStringLiteral("v"))).ok());
        QCOMPARE(damagedCopies(dir_.path(), QStringLiteral("store.dat")).size(), 1);
        QCOMPARE(*run(keyFileStore()->read(QStringLiteral("k"))).value,
                 std::optional<QString>(QStringLiteral("v")));
    }

    void vaultKeepsKeyWhenItAnswers() {
        auto state = std::make_shared<VaultState>();
        QVERIFY(run(vaultStore(state)->write(QStringLiteral("api_token"), QStringLiteral("jeton")))
                    .ok());
        QVERIFY(state->secret.has_value());
        QCOMPARE(state->secret->size(), kStoreKeySize);
        // While the vault works, the key must not also lie on disk next to the store it protects.
        QVERIFY(!QFileInfo::exists(keyPath()));
        QCOMPARE(*run(vaultStore(state)->read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton")));
        // Without the vault's key the file does not open.
        FileSecureStore other(storePath(), makeFixedKeyProvider(keyOf('o')));
        // The other key has the right size, so it is the content of the store that fails to open,
        // not a length check on the key.
        QVERIFY(run(other.read(QStringLiteral("api_token"))).failedWith<SecureStoreDamaged>());
    }

    void fallsBackToKeyFile_data() {
        QTest::addColumn<int>("readAnswer");
        QTest::addColumn<int>("writeAnswer");
        // In the first two rows the read already fails. In the third it answers NotFound, as on a
        // first run, and the trouble shows only when the new key is to be stored.
        QTest::newRow("no keychain service") << int(Status::NoService) << int(Status::NoService);
        QTest::newRow("keychain silent") << int(Status::Unavailable) << int(Status::Unavailable);
        QTest::newRow("keychain refuses to store")
            << int(Status::NotFound) << int(Status::Unavailable);
    }
    void fallsBackToKeyFile() {
        QFETCH(int, readAnswer);
        QFETCH(int, writeAnswer);
        auto state = std::make_shared<VaultState>();
        // The enum passes through the data table as an int and is turned back here.
        state->readAnswer = Status(readAnswer);
        state->writeAnswer = Status(writeAnswer);
        auto store = vaultStore(state);
        QVERIFY(run(store->write(QStringLiteral("api_token"), QStringLiteral("jeton"))).ok());
        // The second write uses the same store object, so the limits on vault calls below cover
        // repeated use and not just the first attempt.
        QVERIFY(run(store->write(QStringLiteral("autre"), QStringLiteral("x"))).ok());
        QCOMPARE(readBytes(keyPath()).size(), kStoreKeySize);
        QVERIFY(state->writes <= 1);  // a keychain that failed is not asked again
        QVERIFY(state->reads <= 1);

        // Once the key file exists it is the key, even when the keychain answers again.
        state->readAnswer.reset();
        state->writeAnswer.reset();
        state->reads = state->writes = 0;
        QCOMPARE(*run(vaultStore(state)->read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton")));
        // The forced write answers never stored a secret, so the vault is still empty here. Zero
        // calls show that the key file is looked at first; asking the vault would cost a wait on
        // each start.
        QCOMPARE(state->reads + state->writes, 0);
    }

    // The keychain holds the key of an existing store but does not answer: fail, keep everything,
    // make no key file (that would orphan the store for good), and do not wait on it twice.
    void silentVaultKeepsExistingStore() {
        auto state = std::make_shared<VaultState>();
        QVERIFY(run(vaultStore(state)->write(QStringLiteral("api_token"), QStringLiteral("jeton")))
                    .ok());
        const QByteArray before = readBytes(storePath());
        state->readAnswer = Status::Unavailable;
        state->writeAnswer = Status::Unavailable;
        // Only the reads are counted from zero, so that the check below covers just the silent
        // session and not the setup.
        state->reads = 0;

        auto store = vaultStore(state);
        const auto read = run(store->read(QStringLiteral("api_token")));
        QVERIFY(read.failedWith<PlatformError>());
        // The two failures must stay distinct: a store reported as damaged is moved aside by the
        // next write, which would put a good store out of use over a passing outage.
        QVERIFY(!read.failedWith<SecureStoreDamaged>());
        QVERIFY2(
            read.failureText().startsWith(QStringLiteral("Le trousseau du système ne répond pas")),
            qPrintable(read.failureText()));
        QVERIFY(run(store->write(QStringLiteral("k"), QStringLiteral("v")))
                    .failedWith<PlatformError>());
        QVERIFY(run(store->read(QStringLiteral("api_token"))).failedWith<PlatformError>());
        // Read, write and read again make three operations on one store but a single vault call,
        // so the user waits for the deadline once.
        QCOMPARE(state->reads, 1);
        QCOMPARE(readBytes(storePath()), before);
        QVERIFY(!QFileInfo::exists(keyPath()));
        QVERIFY(damagedCopies(dir_.path(), QStringLiteral("store.dat")).isEmpty());

        // It answers again in a later session: the store is intact.
        state->readAnswer.reset();
        // A new store plays the later session. Writing to the vault is still forced to fail, so
        // this also shows that reading needs no vault write.
        QCOMPARE(*run(vaultStore(state)->read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton")));
    }

    void vaultKeyOfWrongSize() {
        auto state = std::make_shared<VaultState>();
        QVERIFY(run(vaultStore(state)->write(QStringLiteral("api_token"), QStringLiteral("jeton")))
                    .ok());
        const QByteArray before = readBytes(storePath());
        // Ten bytes instead of 32: the vault answers Found, but what it holds cannot be a key.
        state->secret = QByteArray(10, 'z');
        auto store = vaultStore(state);
        QVERIFY(run(store->read(QStringLiteral("api_token"))).failedWith<SecureStoreDamaged>());
        QCOMPARE(readBytes(storePath()), before);
        QVERIFY(run(store->write(QStringLiteral("k"), QStringLiteral("v"))).ok());
        // The write replaced the bad secret in the vault with a full-size key, so the store below
        // can be opened by a new session.
        QCOMPARE(state->secret->size(), kStoreKeySize);
        QCOMPARE(damagedCopies(dir_.path(), QStringLiteral("store.dat")).size(), 1);
        QCOMPARE(*run(vaultStore(state)->read(QStringLiteral("k"))).value,
                 std::optional<QString>(QStringLiteral("v")));
    }
};

// These tests need an event loop but no window system, so the main function without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestKeyProviders)
#include "tst_key_providers.moc"
