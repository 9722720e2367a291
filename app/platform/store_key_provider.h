// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/common/errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace mivelo {

// Size of the key that seals the encrypted store (XChaCha20-Poly1305).
inline constexpr int kStoreKeySize = 32;

// A key is kept but cannot be used (wrong size, cannot be unwrapped). The store treats its file as
// damaged: reads fail, the next write moves the old key and file aside and starts afresh.
class StoreKeyDamaged : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Keeps the store's key outside the store file. Plain PlatformError means "cannot reach the key
// right now" (a keychain that does not answer): the store then fails without touching anything.
class StoreKeyProvider {
public:
    virtual ~StoreKeyProvider() = default;
    // The kept key, or none when no key was ever made. Throws StoreKeyDamaged or PlatformError.
    virtual QCoro::Task<std::optional<QByteArray>> load() = 0;
    // Makes, keeps and returns a fresh key. An unusable key kept before is moved aside, never
    // deleted; a valid key that appeared meanwhile (another process) is returned instead.
    virtual QCoro::Task<QByteArray> create() = 0;
};

// Always the same key (tests, tools).
std::unique_ptr<StoreKeyProvider> makeFixedKeyProvider(QByteArray key);

// A file of exactly 32 bytes that only the user can read (mode 0600), created atomically.
std::unique_ptr<StoreKeyProvider> makeKeyFileProvider(QString path);

#ifdef Q_OS_WIN
// The key wrapped by DPAPI for the current Windows user, kept in a file.
std::unique_ptr<StoreKeyProvider> makeDpapiKeyProvider(QString path);
#endif

// A secret kept by the operating system's keychain.
class SecretVault {
public:
    enum class Status {
        Found,        // read: the entry exists (data holds it); write: stored
        NotFound,     // read: no entry
        NoService,    // no keychain service on this system: use the fallback for good
        Unavailable,  // the keychain failed or did not answer in time
    };
    struct Reply {
        Status status = Status::Unavailable;
        QByteArray data;
    };
    virtual ~SecretVault() = default;
    virtual QCoro::Task<Reply> read() = 0;
    virtual QCoro::Task<Status> write(QByteArray secret) = 0;
};

// The system keychain (Secret Service, Keychain, ...) through QtKeychain, never with its
// insecure fallback; each job gets `timeout` to answer. Null when built without QtKeychain.
std::unique_ptr<SecretVault> makeKeychainVault(
    QString service, QString entry, std::chrono::milliseconds timeout = std::chrono::seconds(3));

// The key in the vault when it answers, else in a key file (see makeKeyFileProvider). A key file,
// once made, wins: the vault is not asked any more. `vault` may be null.
std::unique_ptr<StoreKeyProvider> makeVaultKeyProvider(std::unique_ptr<SecretVault> vault,
                                                       QString keyFilePath);

}  // namespace mivelo
