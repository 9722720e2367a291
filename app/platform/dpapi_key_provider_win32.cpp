// SPDX-License-Identifier: GPL-3.0-or-later
// The store's key wrapped by DPAPI for the current Windows user. Compiled on Windows only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "app/platform/store_files.h"
#include "app/platform/store_key_provider.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

namespace mivelo {

namespace {

// Binds the wrapped key to this use, so that another program's DPAPI blob is never taken for it.
const char kEntropy[] = "Mivelo secure store key v1";

QString unreadableKeyText() {
    return QStringLiteral("La clé du stockage sécurisé de Mivelo est inaccessible.");
}
QString invalidKeyText() {
    return QStringLiteral("La clé du stockage sécurisé de Mivelo est invalide.");
}
QString keySaveFailedText() {
    return QStringLiteral("Impossible d’enregistrer la clé du stockage sécurisé de Mivelo.");
}

DATA_BLOB blobOf(const QByteArray& bytes) {
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));
    return blob;
}

DATA_BLOB entropyBlob() {
    DATA_BLOB blob;
    blob.cbData = DWORD(sizeof kEntropy - 1);
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    return blob;
}

// The key inside a wrapped blob, or none when this Windows user cannot unwrap it or it is not a key.
std::optional<QByteArray> unwrap(const QByteArray& wrapped) {
    DATA_BLOB in = blobOf(wrapped);
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    std::optional<QByteArray> key;
    if (out.cbData == DWORD(kStoreKeySize))
        key = QByteArray(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return key;
}

QByteArray wrap(const QByteArray& key) {
    DATA_BLOB in = blobOf(key);
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Mivelo", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        throw PlatformError(keySaveFailedText());
    QByteArray wrapped(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return wrapped;
}

std::optional<QByteArray> readWrapped(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw PlatformError(unreadableKeyText());
    const QByteArray wrapped = file.readAll();
    std::optional<QByteArray> key = unwrap(wrapped);
    if (!key) throw StoreKeyDamaged(invalidKeyText());
    return key;
}

class DpapiKeyProvider : public StoreKeyProvider {
public:
    explicit DpapiKeyProvider(QString path) : path_(std::move(path)) {}

    QCoro::Task<std::optional<QByteArray>> load() override { co_return readWrapped(path_); }

    QCoro::Task<QByteArray> create() override {
        try {
            if (std::optional<QByteArray> existing = readWrapped(path_)) co_return *existing;
        } catch (const StoreKeyDamaged&) {
            // Wrapped for another user or another machine, or altered: kept aside, never deleted.
            storefiles::moveAside(path_);
        }
        QByteArray key(kStoreKeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        storefiles::replaceFile(path_, wrap(key), keySaveFailedText());
        co_return key;
    }

private:
    QString path_;
};

}  // namespace

std::unique_ptr<StoreKeyProvider> makeDpapiKeyProvider(QString path) {
    if (sodium_init() < 0) qFatal("libsodium cannot be initialised");
    return std::make_unique<DpapiKeyProvider>(std::move(path));
}

}  // namespace mivelo
