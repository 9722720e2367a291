// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/file_secure_store.h"

#include "app/platform/store_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace mivelo {

namespace {

constexpr char kMagic[8] = {'M', 'I', 'V', 'E', 'L', 'O', 'S', 'S'};
constexpr unsigned char kFormatVersion = 1;
constexpr int kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kHeaderSize = int(sizeof kMagic) + 1 + kNonceSize;
constexpr size_t kPadBlock = 256;

static_assert(kStoreKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void initSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) qFatal("libsodium cannot be initialised");
    });
}

QString damagedText() {
    return QStringLiteral(
        "Le stockage sécurisé de Mivelo est illisible (fichier endommagé ou clé différente). "
        "Il sera mis de côté et remplacé à la prochaine modification.");
}

QString saveFailedText() {
    return QStringLiteral("Impossible d’enregistrer le stockage sécurisé de Mivelo.");
}

QByteArray seal(const QMap<QString, QString>& map, const QByteArray& key) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(it.key(), it.value());
    QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const size_t unpadded = size_t(plain.size());
    plain.resize(qsizetype((unpadded / kPadBlock + 1) * kPadBlock));
    size_t padded = 0;
    if (sodium_pad(&padded, reinterpret_cast<unsigned char*>(plain.data()), unpadded, kPadBlock,
                   size_t(plain.size())) != 0)
        throw PlatformError(saveFailedText());
    plain.resize(qsizetype(padded));

    QByteArray out(kHeaderSize + plain.size() + kTagSize, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, kMagic, sizeof kMagic);
    bytes[sizeof kMagic] = kFormatVersion;
    unsigned char* nonce = bytes + sizeof kMagic + 1;
    randombytes_buf(nonce, kNonceSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes + kHeaderSize, &sealedSize, reinterpret_cast<const unsigned char*>(plain.constData()),
        size_t(plain.size()), bytes, kHeaderSize, nullptr, nonce,
        reinterpret_cast<const unsigned char*>(key.constData()));
    storefiles::wipe(plain);
    out.resize(kHeaderSize + qsizetype(sealedSize));
    return out;
}

// The map inside a sealed file, or none when the file does not open with this key or does not
// hold a map.
std::optional<QMap<QString, QString>> unseal(const QByteArray& file, const QByteArray& key) {
    if (key.size() != kStoreKeySize || file.size() < kHeaderSize + kTagSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    QByteArray plain(file.size() - kHeaderSize - kTagSize, Qt::Uninitialized);
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr,
            bytes + kHeaderSize, size_t(file.size() - kHeaderSize), bytes, kHeaderSize,
            bytes + sizeof kMagic + 1,
            reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    size_t unpadded = 0;
    if (sodium_unpad(&unpadded, reinterpret_cast<const unsigned char*>(plain.constData()),
                     size_t(plainSize), kPadBlock) != 0) {
        storefiles::wipe(plain);
        return std::nullopt;
    }
    plain.truncate(qsizetype(unpadded));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(plain, &error);
    storefiles::wipe(plain);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

bool headerLooksRight(const QByteArray& file) {
    return file.size() >= kHeaderSize + kTagSize &&
           std::memcmp(file.constData(), kMagic, sizeof kMagic) == 0 &&
           static_cast<unsigned char>(file.at(sizeof kMagic)) == kFormatVersion;
}

}  // namespace

// What a file holds when an operation starts.
struct FileSecureStore::Snapshot {
    bool exists = false;
    bool damaged = false;
    QMap<QString, QString> map;
    QByteArray key;  // the key that opened the file
};

// One operation at a time: an operation awaits its turn, and leaves it when it ends, even by a
// failure.
class FileSecureStore::TurnAwaiter {
public:
    explicit TurnAwaiter(FileSecureStore* store) : store_(store) {}
    bool await_ready() {
        if (store_->busy_) return false;
        store_->busy_ = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> waiting) { store_->waiting_.push_back(waiting); }
    void await_resume() {}

private:
    FileSecureStore* store_;
};

class FileSecureStore::Turn {
public:
    explicit Turn(FileSecureStore* store) : store_(store) {}
    ~Turn() { store_->endTurn(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    FileSecureStore* store_;
};

FileSecureStore::FileSecureStore(QString filePath, std::unique_ptr<StoreKeyProvider> keys)
    : path_(std::move(filePath)), keys_(std::move(keys)) {
    initSodium();
}

FileSecureStore::~FileSecureStore() { storefiles::wipe(cachedKey_); }

FileSecureStore::TurnAwaiter FileSecureStore::waitTurn() { return TurnAwaiter(this); }

void FileSecureStore::endTurn() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    // The turn passes straight to the next operation (busy_ stays set); it resumes from the event
    // loop rather than inside the frame of the one that ends.
    const std::coroutine_handle<> next = waiting_.front();
    waiting_.pop_front();
    QTimer::singleShot(0, &resumeContext_, [next] { next.resume(); });
}

QCoro::Task<FileSecureStore::Snapshot> FileSecureStore::open() {
    Snapshot snapshot;
    QFile file(path_);
    if (!file.exists()) co_return snapshot;
    snapshot.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("secure store: cannot open %s: %s", qPrintable(path_),
                 qPrintable(file.errorString()));
        throw PlatformError(QStringLiteral("Le stockage sécurisé de Mivelo est inaccessible."));
    }
    const QByteArray content = file.readAll();
    file.close();
    if (!headerLooksRight(content)) {
        snapshot.damaged = true;
        co_return snapshot;
    }

    if (!cachedKey_.isEmpty()) {
        if (auto map = unseal(content, cachedKey_)) {
            snapshot.map = std::move(*map);
            snapshot.key = cachedKey_;
            co_return snapshot;
        }
        // Another process may have started a new store with a new key: ask the provider again.
        storefiles::wipe(cachedKey_);
    }

    std::optional<QByteArray> key;
    try {
        key = co_await keys_->load();
    } catch (const StoreKeyDamaged&) {
        snapshot.damaged = true;
        co_return snapshot;
    }
    // A PlatformError (key out of reach for now) goes to the caller: the file may be fine.
    if (!key) {
        snapshot.damaged = true;  // sealed with a key that is gone
        co_return snapshot;
    }
    // The provider may have waited on a keychain: read again what is on disk now.
    QFile again(path_);
    if (!again.open(QIODevice::ReadOnly)) {
        if (!again.exists()) {
            snapshot.exists = false;
            co_return snapshot;
        }
        throw PlatformError(QStringLiteral("Le stockage sécurisé de Mivelo est inaccessible."));
    }
    const QByteArray current = again.readAll();
    auto map = unseal(current, *key);
    if (!map) {
        snapshot.damaged = true;
        co_return snapshot;
    }
    cachedKey_ = *key;
    snapshot.key = *key;
    snapshot.map = std::move(*map);
    co_return snapshot;
}

QCoro::Task<QByteArray> FileSecureStore::keyForNewStore() {
    // A valid key that exists is reused (the file was lost, or is damaged while its key is fine);
    // a missing or unusable one is replaced by a fresh one.
    // A keeper that cannot be reached right now gets no say either: there is no readable store
    // its key could belong to, and create() falls back where it must.
    std::optional<QByteArray> key;
    try {
        key = co_await keys_->load();
    } catch (const PlatformError&) {
        key.reset();
    }
    if (!key) key = co_await keys_->create();
    if (key->size() != kStoreKeySize) throw PlatformError(saveFailedText());
    cachedKey_ = *key;
    co_return *key;
}

void FileSecureStore::moveDamagedAside(const Snapshot& snapshot) {
    if (!snapshot.damaged) return;
    const QString aside = storefiles::moveAside(path_);
    qWarning("secure store: damaged file moved to %s", qPrintable(aside));
}

void FileSecureStore::save(const QMap<QString, QString>& map, const QByteArray& key) {
    storefiles::replaceFile(path_, seal(map, key), saveFailedText());
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key) {
    co_await waitTurn();
    Turn turn(this);
    const Snapshot snapshot = co_await open();
    if (snapshot.damaged) throw SecureStoreDamaged(damagedText());
    auto it = snapshot.map.constFind(key);
    if (it == snapshot.map.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> FileSecureStore::write(QString key, QString value) {
    co_await waitTurn();
    Turn turn(this);
    Snapshot snapshot = co_await open();
    QByteArray sealingKey = snapshot.key;
    if (!snapshot.exists || snapshot.damaged) {
        // Get the key first: if it cannot be had, a damaged file stays where it is.
        sealingKey = co_await keyForNewStore();
        moveDamagedAside(snapshot);
        snapshot.map.clear();
    }
    snapshot.map.insert(key, value);
    save(snapshot.map, sealingKey);
}

QCoro::Task<> FileSecureStore::remove(QString key) {
    co_await waitTurn();
    Turn turn(this);
    const Snapshot snapshot = co_await open();
    if (!snapshot.exists) co_return;
    if (snapshot.damaged) {
        // Nothing can be read from it any more: the key is gone with it.
        moveDamagedAside(snapshot);
        co_return;
    }
    if (!snapshot.map.contains(key)) co_return;
    QMap<QString, QString> map = snapshot.map;
    map.remove(key);
    save(map, snapshot.key);
}

QCoro::Task<> FileSecureStore::removeAll() {
    co_await waitTurn();
    Turn turn(this);
    const Snapshot snapshot = co_await open();
    if (!snapshot.exists) co_return;
    if (snapshot.damaged) {
        moveDamagedAside(snapshot);
        co_return;
    }
    if (snapshot.map.isEmpty()) co_return;
    save({}, snapshot.key);
}

QString defaultSecureStoreFolder() {
    // LOCALAPPDATA on Windows, ~/.local/share on Linux, ~/Library/Application Support on macOS.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Mivelo");
}

std::unique_ptr<SecureStore> makeDefaultSecureStore(QString folder) {
    const QString keyPath = folder + QStringLiteral("/secure-store.key");
#ifdef Q_OS_WIN
    auto keys = makeDpapiKeyProvider(keyPath);
#else
    auto keys = makeVaultKeyProvider(
        makeKeychainVault(QStringLiteral("Mivelo"), QStringLiteral("secure-store-key")), keyPath);
#endif
    return std::make_unique<FileSecureStore>(folder + QStringLiteral("/secure-store.dat"),
                                             std::move(keys));
}

}  // namespace mivelo
