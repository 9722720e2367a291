// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/common/errors.h"
#include "app/platform/secure_store.h"
#include "app/platform/store_key_provider.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <coroutine>
#include <deque>
#include <memory>

namespace mivelo {

// The store file cannot be opened: truncated, altered, sealed with another key, or its key is
// lost. Nothing is changed by the read; the next write moves the file aside and starts afresh.
class SecureStoreDamaged : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The whole key→value map in one file, sealed with XChaCha20-Poly1305 under a key kept by a
// StoreKeyProvider.
//
// File layout: magic "MIVELOSS" (8 bytes), format version (1 byte), nonce (24 bytes), then the
// sealed map with its 16-byte tag. Magic, version and nonce are the associated data. The map is
// compact JSON, padded to a multiple of 256 bytes so the file size says little about its content.
// Every write draws a fresh nonce and replaces the file atomically (temporary file, fsync, rename,
// fsync of the folder), so a crash leaves the old or the new content.
//
// A damaged file is never deleted: the first write, remove or removeAll after it renames it to
// "<name>.damaged-<date>-<time>" and starts a new store. Operations of one store object run one
// after the other, so concurrent writes never lose each other's changes.
class FileSecureStore : public SecureStore {
public:
    FileSecureStore(QString filePath, std::unique_ptr<StoreKeyProvider> keys);
    ~FileSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;

    const QString& filePath() const { return path_; }

private:
    struct Snapshot;
    class Turn;
    class TurnAwaiter;

    TurnAwaiter waitTurn();
    void endTurn();
    QCoro::Task<Snapshot> open();
    QCoro::Task<QByteArray> keyForNewStore();
    void moveDamagedAside(const Snapshot& snapshot);
    void save(const QMap<QString, QString>& map, const QByteArray& key);

    QString path_;
    std::unique_ptr<StoreKeyProvider> keys_;
    QByteArray cachedKey_;
    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiting_;
    QObject resumeContext_;
};

// The folder that holds the store and its key file: "Mivelo" in the user's local data folder.
QString defaultSecureStoreFolder();

// The store of this platform in `folder`: key by DPAPI on Windows, else by the system keychain
// when one answers, else in a key file beside the store.
std::unique_ptr<SecureStore> makeDefaultSecureStore(QString folder);

}  // namespace mivelo
