// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypted file store in one process: its contract, what the file reveals, damaged files,
// keys that cannot be reached, and operations that overlap.
#include "store_test_helpers.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Answers like a keychain: after a short wait, or with a failure.
class SlowKeyProvider : public StoreKeyProvider {
public:
    // Both load() and create() hand out this one key. A new provider acts as if no key existed
    // yet, so a test whose store file is already sealed must set made first.
    explicit SlowKeyProvider(QByteArray key) : key_(std::move(key)) {}
    // After the wait there are three outcomes: an exception while unreachable is set, nullopt
    // while no key has been made, otherwise the key. The flags are read after the wait, so a
    // change made during it still counts.
    QCoro::Task<std::optional<QByteArray>> load() override {
        ++loads;
        QTimer timer;
        timer.start(std::chrono::milliseconds(20));
        // This suspension is what lets other operations on the same store start before the key
        // arrives.
        co_await timer;
        if (unreachable)
            throw PlatformError(QStringLiteral("Le trousseau du système ne répond pas."));
        if (!made) co_return std::nullopt;
        // A copy is returned so that key_ stays intact for later calls.
        co_return QByteArray(key_);
    }
    // The unreachable check comes before the counter, so creates counts only the calls that really
    // delivered a key.
    QCoro::Task<QByteArray> create() override {
        QTimer timer;
        timer.start(std::chrono::milliseconds(20));
        co_await timer;
        if (unreachable)
            throw PlatformError(QStringLiteral("Le trousseau du système ne répond pas."));
        ++creates;
        made = true;
        co_return QByteArray(key_);
    }
    // Says whether load() finds a key; create() sets it, and tests set it by hand to imitate a key
    // from an earlier session.
    bool made = false;
    bool unreachable = false;
    int loads = 0;
    int creates = 0;

private:
    QByteArray key_;
};

// Runs two writes and a removal that overlap on one store. The store is passed as a plain pointer
// and must outlive the task, which holds here because the callers wait for run() to return.
QCoro::Task<> writeThreeAtOnce(SecureStore* store) {
    // Started together: each runs up to its first suspension before the next starts.
    QCoro::Task<> first = store->write(QStringLiteral("a"), QStringLiteral("1"));
    QCoro::Task<> second = store->write(QStringLiteral("b"), QStringLiteral("2"));
    QCoro::Task<> third = store->remove(QStringLiteral("old"));
    // The operations are already under way, so the order of these awaits does not order the work.
    // Each await passes on the exception of its own operation, which makes the whole task fail.
    co_await first;
    co_await second;
    co_await third;
}

}  // namespace

// Drives FileSecureStore through run(), which waits for a task and returns its value or its
// failure. The tests share one folder that cleanup() empties after each of them. Persistence is
// checked by opening another store on the same paths, and damage by rewriting the file's bytes
// directly between operations.
class TestSecureStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString storePath() const { return dir_.filePath(QStringLiteral("store.dat")); }
    QString keyPath() const { return dir_.filePath(QStringLiteral("store.key")); }
    // Every call builds a new store with a new key provider on the same two paths, so a second
    // store knows only what the first one left on disk.
    std::unique_ptr<FileSecureStore> openStore() {
        return std::make_unique<FileSecureStore>(storePath(), makeKeyFileProvider(keyPath()));
    }
    // A healthy store holding api_token = "jeton-1", sealed with the key file's key.
    QByteArray makeHealthyStore() {
        // A failed write is only logged, because QVERIFY returns without a value and cannot be
        // used in a function that returns one. Callers have to notice bad bytes themselves, as
        // damagedFile does with its size check.
        auto store = openStore();
        const auto written =
            run(store->write(QStringLiteral("api_token"), QStringLiteral("jeton-1")));
        if (!written.ok()) qWarning("%s", qPrintable(written.failureText()));
        return readBytes(storePath());
    }

private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void cleanup() {
        // Removing the whole folder also takes the key file and any damaged copies, whose number
        // the tests count. It is recreated because dir_ keeps handing out paths inside it.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void keepsValuesAcrossInstances() {
        // A key built from encoded user data: the address is 15 bytes in UTF-8, which gives 20
        // base64 characters and no padding.
        const QString pinKey =
            QStringLiteral("mivelo_pin_") +
            QString::fromLatin1(
                QByteArrayLiteral("zoé@exemple.fr").toBase64(QByteArray::Base64UrlEncoding));
        const QString accented = QStringLiteral("Café « crème » l’été 12,50 €");
        // Much longer than the other values, to show that length is not limited to short secrets.
        const QString large(20000, QLatin1Char('x'));
        {
            auto store = openStore();
            // There are two levels here: value belongs to the outcome of the operation, and the
            // optional inside it tells whether the key exists. A missing key is therefore a
            // successful read.
            QVERIFY(!run(store->read(QStringLiteral("api_token"))).value->has_value());
            QVERIFY2(!QFileInfo::exists(storePath()) && !QFileInfo::exists(keyPath()),
                     "a read of an empty store creates nothing");
            QVERIFY(run(store->write(QStringLiteral("api_token"), QStringLiteral("ancien"))).ok());
            // The second write to the same key must replace the first; the reopened store is
            // expected to return jeton-2.
            QVERIFY(run(store->write(QStringLiteral("api_token"), QStringLiteral("jeton-2"))).ok());
            QVERIFY(run(store->write(pinKey, QStringLiteral("123456"))).ok());
            QVERIFY(run(store->write(QStringLiteral("texte"), accented)).ok());
            QVERIFY(run(store->write(QStringLiteral("vide"), QString())).ok());
            QVERIFY(run(store->write(QStringLiteral("grand"), large)).ok());
        }
        auto reopened = openStore();
        QCOMPARE(*run(reopened->read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton-2")));
        QCOMPARE(*run(reopened->read(pinKey)).value,
                 std::optional<QString>(QStringLiteral("123456")));
        QCOMPARE(*run(reopened->read(QStringLiteral("texte"))).value,
                 std::optional<QString>(accented));
        // An empty string is stored as a value, distinct from the absent key checked a few lines
        // below.
        QCOMPARE(*run(reopened->read(QStringLiteral("vide"))).value,
                 std::optional<QString>(QString()));
        QCOMPARE(*run(reopened->read(QStringLiteral("grand"))).value,
                 std::optional<QString>(large));
        QVERIFY(!run(reopened->read(QStringLiteral("absent"))).value->has_value());

        QVERIFY(run(reopened->remove(pinKey)).ok());
        // Removing a key that is not there counts as success.
        QVERIFY(run(reopened->remove(QStringLiteral("absent"))).ok());
        // A third instance is needed to see that the removal reached the file, and that it left
        // the other keys in place.
        auto third = openStore();
        QVERIFY(!run(third->read(pinKey)).value->has_value());
        QCOMPARE(*run(third->read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton-2")));

        QVERIFY(run(third->removeAll()).ok());
        auto fourth = openStore();
        for (const QString& key :
             {QStringLiteral("api_token"), QStringLiteral("texte"), QStringLiteral("vide")})
            QVERIFY2(!run(fourth->read(key)).value->has_value(), qPrintable(key));
        // removeAll must leave a store that can still be written, not only an empty one.
        QVERIFY(run(fourth->write(QStringLiteral("après"), QStringLiteral("ok"))).ok());
        QCOMPARE(*run(openStore()->read(QStringLiteral("après"))).value,
                 std::optional<QString>(QStringLiteral("ok")));
    }

    void fileRevealsNothing() {
        const QString secretKey = QStringLiteral("clé_très_secrète_4242");
        const QString secretValue = QStringLiteral("valeur-témoin-PLAINTEXT-7f3a9c");
        auto store = openStore();
        QVERIFY(run(store->write(secretKey, secretValue)).ok());
        const QByteArray first = readBytes(storePath());
        QVERIFY(!first.isEmpty());
        // The key name matters as much as the value. Both are searched for as UTF-8, Latin-1, the
        // in-memory UTF-16 bytes and base64, so a merely re-encoded copy would be found too.
        for (const QString& text : {secretKey, secretValue}) {
            QVERIFY2(!first.contains(text.toUtf8()), qPrintable(text));
            QVERIFY2(!first.contains(text.toLatin1()), qPrintable(text));
            QVERIFY2(!first.contains(
                         QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)),
                     qPrintable(text));
            QVERIFY2(!first.contains(text.toUtf8().toBase64()), qPrintable(text));
        }
        // The same content written again is sealed under a fresh nonce.
        QVERIFY(run(store->write(secretKey, secretValue)).ok());
        const QByteArray second = readBytes(storePath());
        // The size depends on the content and not on the nonce, so equal content gives files of
        // equal length.
        QCOMPARE(second.size(), first.size());
        // The nonce takes the 24 bytes from offset 9 to 32, and the sealed part starts at 9 + 24 =
        // 33. Both must differ between the two writes.
        QVERIFY(second.mid(9, 24) != first.mid(9, 24));
        QVERIFY(second.mid(33) != first.mid(33));
#ifdef Q_OS_UNIX
        // Octal 0600: the owner may read and write, nobody else has access.
        QCOMPARE(modeOf(storePath()), 0600);
        QCOMPARE(modeOf(keyPath()), 0600);
#endif
    }

    // The meaning of "at" depends on the damage: the length to keep for truncate, the byte to
    // change for flip, the size for garbage. A negative number counts from the end, and otherKey
    // and append ignore it. The offsets follow the file layout: version at 8, nonce from 9, sealed
    // data from 33.
    void damagedFile_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("at");
        QTest::newRow("empty file") << "truncate" << 0;
        QTest::newRow("magic only") << "truncate" << 5;
        QTest::newRow("header without nonce") << "truncate" << 9;
        QTest::newRow("header only") << "truncate" << 33;
        QTest::newRow("header and part of the tag") << "truncate" << 40;
        QTest::newRow("one byte short") << "truncate" << -1;
        QTest::newRow("flipped magic") << "flip" << 0;
        QTest::newRow("flipped version") << "flip" << 8;
        QTest::newRow("flipped nonce") << "flip" << 20;
        QTest::newRow("flipped ciphertext") << "flip" << 40;
        QTest::newRow("flipped tag") << "flip" << -1;
        QTest::newRow("garbage") << "garbage" << 300;
        QTest::newRow("sealed with another key") << "otherKey" << 0;
        QTest::newRow("valid but with a byte appended") << "append" << 0;
    }
    void damagedFile() {
        QFETCH(QString, damage);
        QFETCH(int, at);
        QByteArray bytes = makeHealthyStore();
        // Guarantees that offsets such as 40 fall inside the file, so that each truncation
        // shortens it and each flip hits an existing byte.
        QVERIFY(bytes.size() > 100);
        if (damage == QLatin1String("truncate")) {
            bytes.truncate(at >= 0 ? at : bytes.size() + at);
        } else if (damage == QLatin1String("flip")) {
            // With at = -1 this is size - 1, the last byte of the file.
            const int index = at >= 0 ? at : bytes.size() + at;
            // XOR with a non-zero mask changes the byte whatever its value was.
            bytes[index] = char(bytes[index] ^ 0x20);
        } else if (damage == QLatin1String("garbage")) {
            bytes = QByteArray(at, '\0');
            // A fixed formula instead of random data keeps failures repeatable; the first bytes
            // are 7, 138 and 13 (269 & 0xff).
            for (int i = 0; i < at; ++i) bytes[i] = char((i * 131 + 7) & 0xff);
        } else if (damage == QLatin1String("otherKey")) {
            // The old file has to go first, otherwise the other store would meet data sealed with
            // a key it does not have. The result is a well-formed file that does not match the key
            // file.
            QVERIFY(QFile::remove(storePath()));  // the key file stays
            FileSecureStore other(storePath(), makeFixedKeyProvider(keyOf('\x5a')));
            const auto sealed =
                run(other.write(QStringLiteral("api_token"), QStringLiteral("autre")));
            QVERIFY2(sealed.ok(), qPrintable(sealed.failureText()));
            bytes = readBytes(storePath());
        } else if (damage == QLatin1String("append")) {
            bytes.append('\0');
        }
        QVERIFY(writeBytes(storePath(), bytes));

        auto store = openStore();
        // The second attempt on the same object shows that a failed read is not remembered as an
        // empty store.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto read = run(store->read(QStringLiteral("api_token")));
            QVERIFY(read.failedWith<SecureStoreDamaged>());
            // Damage must also count as a PlatformError, so code that handles only the general
            // error still catches it.
            QVERIFY(read.failedWith<PlatformError>());
            QVERIFY2(read.failureText().startsWith(
                         QStringLiteral("Le stockage sécurisé de Mivelo est illisible")),
                     qPrintable(read.failureText()));
        }
        QCOMPARE(readBytes(storePath()), bytes);  // reads leave it alone
        QVERIFY(damagedCopies(dir_.path(), QStringLiteral("store.dat")).isEmpty());

        // Unlike a read, a write may replace the damaged file, but only after its bytes have been
        // kept in a copy beside it.
        QVERIFY(run(store->write(QStringLiteral("nouveau"), QStringLiteral("départ"))).ok());
        const QStringList copies = damagedCopies(dir_.path(), QStringLiteral("store.dat"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(copies.first()), bytes);

        auto reopened = openStore();
        QCOMPARE(*run(reopened->read(QStringLiteral("nouveau"))).value,
                 std::optional<QString>(QStringLiteral("départ")));
        // The old value is not carried over: the new store holds only what was written after the
        // damage.
        QVERIFY(!run(reopened->read(QStringLiteral("api_token"))).value->has_value());
        // Still one copy, since opening and reading the healthy file must not set anything aside.
        QCOMPARE(damagedCopies(dir_.path(), QStringLiteral("store.dat")).size(), 1);
    }

    void removalsOnDamagedFileStartAfresh_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("remove") << false;
        QTest::newRow("removeAll") << true;
    }
    void removalsOnDamagedFileStartAfresh() {
        QFETCH(bool, all);
        QByteArray bytes = makeHealthyStore();
        // Offset 50 lies beyond the 33 bytes of header and nonce, so the file still looks like a
        // store and fails only when it is unsealed.
        bytes[50] = char(bytes[50] ^ 1);
        QVERIFY(writeBytes(storePath(), bytes));
        auto store = openStore();
        // Only the chosen branch is evaluated, so exactly one of the two operations starts. Either
        // one must succeed on an unreadable file and keep a copy of it.
        QVERIFY(run(all ? store->removeAll() : store->remove(QStringLiteral("api_token"))).ok());
        const QStringList copies = damagedCopies(dir_.path(), QStringLiteral("store.dat"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(copies.first()), bytes);
        QVERIFY(!run(store->read(QStringLiteral("api_token"))).value->has_value());
        QVERIFY(run(store->write(QStringLiteral("k"), QStringLiteral("v"))).ok());
        QCOMPARE(*run(openStore()->read(QStringLiteral("k"))).value,
                 std::optional<QString>(QStringLiteral("v")));
    }

    // Damages the file twice under one open store. The second write must notice the bytes changed
    // behind its back, and its copy needs a name of its own or it would overwrite the first.
    void secondDamageKeepsFirstCopy() {
        QVERIFY(writeBytes(storePath(), QByteArrayLiteral("premier")));
        auto store = openStore();
        QVERIFY(run(store->write(QStringLiteral("k"), QStringLiteral("v"))).ok());
        QVERIFY(writeBytes(storePath(), QByteArrayLiteral("second")));
        QVERIFY(run(store->write(QStringLiteral("k"), QStringLiteral("v"))).ok());
        QStringList contents;
        for (const QString& copy : damagedCopies(dir_.path(), QStringLiteral("store.dat")))
            contents.append(QString::fromLatin1(readBytes(copy)));
        // Sorted so that the comparison does not depend on the order in which the copies are
        // listed.
        contents.sort();
        QCOMPARE(contents, QStringList({QStringLiteral("premier"), QStringLiteral("second")}));
    }

    // A key that cannot be reached now says nothing about the file: nothing is moved or replaced.
    void unreachableKeyLeavesStoreAlone() {
        {
            FileSecureStore store(storePath(), std::make_unique<SlowKeyProvider>(keyOf('\x11')));
            QVERIFY(run(store.write(QStringLiteral("api_token"), QStringLiteral("jeton"))).ok());
        }
        const QByteArray before = readBytes(storePath());
        auto again = std::make_unique<SlowKeyProvider>(keyOf('\x11'));
        // The file is already sealed with this key; without the flag the provider would report
        // that no key exists, which is a different case.
        again->made = true;
        again->unreachable = true;
        // Taken before the move, because the store owns the provider afterwards. The pointer stays
        // usable while the store lives.
        SlowKeyProvider* keys = again.get();
        FileSecureStore store(storePath(), std::move(again));
        const auto read = run(store.read(QStringLiteral("api_token")));
        QVERIFY(read.failedWith<PlatformError>());
        // The distinction matters because damage allows a later write to replace the file, while a
        // missing answer from the keychain must not.
        QVERIFY(!read.failedWith<SecureStoreDamaged>());
        QVERIFY(run(store.write(QStringLiteral("autre"), QStringLiteral("x")))
                    .failedWith<PlatformError>());
        // Even clearing everything is refused while the key is out of reach.
        QVERIFY(run(store.removeAll()).failedWith<PlatformError>());
        QCOMPARE(readBytes(storePath()), before);
        QVERIFY(damagedCopies(dir_.path(), QStringLiteral("store.dat")).isEmpty());

        keys->unreachable = false;
        // The same store object recovers once the key can be fetched, so the earlier failure must
        // not be cached.
        QCOMPARE(*run(store.read(QStringLiteral("api_token"))).value,
                 std::optional<QString>(QStringLiteral("jeton")));
    }

    // Operations that overlap while the key is being fetched must not lose each other's changes.
    void overlappingOperationsKeepEachOther() {
        {
            FileSecureStore seed(storePath(), makeFixedKeyProvider(keyOf('\x22')));
            QVERIFY(run(seed.write(QStringLiteral("old"), QStringLiteral("x"))).ok());
            QVERIFY(run(seed.write(QStringLiteral("keep"), QStringLiteral("y"))).ok());
        }
        auto provider = std::make_unique<SlowKeyProvider>(keyOf('\x22'));
        provider->made = true;
        FileSecureStore store(storePath(), std::move(provider));
        // Starting from old and keep, the three operations must leave a, b and keep. If each
        // changed its own snapshot taken before the others saved, the last to save would undo the
        // rest.
        QVERIFY(run(writeThreeAtOnce(&store)).ok());

        FileSecureStore check(storePath(), makeFixedKeyProvider(keyOf('\x22')));
        QCOMPARE(*run(check.read(QStringLiteral("a"))).value,
                 std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(*run(check.read(QStringLiteral("b"))).value,
                 std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(*run(check.read(QStringLiteral("keep"))).value,
                 std::optional<QString>(QStringLiteral("y")));
        QVERIFY(!run(check.read(QStringLiteral("old"))).value->has_value());
    }

    // Two first writes that overlap make one key, not two.
    void overlappingFirstWritesMakeOneKey() {
        // made stays false, so the first operations find no key and one has to be created while
        // the others wait.
        auto provider = std::make_unique<SlowKeyProvider>(keyOf('\x33'));
        SlowKeyProvider* keys = provider.get();
        FileSecureStore store(storePath(), std::move(provider));
        QVERIFY(run(writeThreeAtOnce(&store)).ok());
        // Only the counter can reveal a second creation, because this provider returns the same
        // bytes each time and the values would still be readable.
        QCOMPARE(keys->creates, 1);
        FileSecureStore check(storePath(), makeFixedKeyProvider(keyOf('\x33')));
        QCOMPARE(*run(check.read(QStringLiteral("a"))).value,
                 std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(*run(check.read(QStringLiteral("b"))).value,
                 std::optional<QString>(QStringLiteral("2")));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
