// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/key_file.h"
#include "app/platform/store_files.h"
#include "app/platform/store_key_provider.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mivelo {

namespace {

QString unreadableKeyText() {
    return QStringLiteral("La clé du stockage sécurisé de Mivelo est inaccessible.");
}
QString invalidKeyText() {
    return QStringLiteral("La clé du stockage sécurisé de Mivelo est invalide.");
}
QString keySaveFailedText() {
    return QStringLiteral("Impossible d’enregistrer la clé du stockage sécurisé de Mivelo.");
}

#ifdef Q_OS_UNIX
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Creates `path` holding `key` without ever replacing an existing file. Returns false when a file
// is already there.
bool createExclusive(const QString& path, const QByteArray& key) {
    QByteArray nonce(8, Qt::Uninitialized);
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".tmp-" + nonce.toHex();
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw PlatformError(keySaveFailedText());
    // The umask can only remove bits from 0600; this makes the mode exact whatever it is.
    const bool written =
        ::fchmod(fd, 0600) == 0 && writeAll(fd, key.constData(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw PlatformError(keySaveFailedText());
    }
    // link() publishes the complete file under its name and fails if the name is taken.
    if (::link(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            ::unlink(temporary.constData());
            return false;
        }
        // File systems without hard links: a rename is atomic too, at the price of a (rare) race.
        if (::rename(temporary.constData(), target.constData()) != 0) {
            ::unlink(temporary.constData());
            throw PlatformError(keySaveFailedText());
        }
    } else {
        ::unlink(temporary.constData());
    }
    storefiles::syncFolder(QFileInfo(path).absolutePath());
    return true;
}
#endif

class FixedKeyProvider : public StoreKeyProvider {
public:
    explicit FixedKeyProvider(QByteArray key) : key_(std::move(key)) {}
    ~FixedKeyProvider() override { storefiles::wipe(key_); }
    QCoro::Task<std::optional<QByteArray>> load() override {
        if (key_.size() != kStoreKeySize) throw StoreKeyDamaged(invalidKeyText());
        co_return QByteArray(key_);  // a copy: QCoro moves from an lvalue given to co_return
    }
    QCoro::Task<QByteArray> create() override {
        if (key_.size() != kStoreKeySize) throw PlatformError(keySaveFailedText());
        co_return QByteArray(key_);  // a copy: QCoro moves from an lvalue given to co_return
    }

private:
    QByteArray key_;
};

class KeyFileProvider : public StoreKeyProvider {
public:
    explicit KeyFileProvider(QString path) : path_(std::move(path)) {}
    QCoro::Task<std::optional<QByteArray>> load() override { co_return keyfile::read(path_); }
    QCoro::Task<QByteArray> create() override {
        QByteArray key(kStoreKeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        co_return keyfile::create(path_, std::move(key));
    }

private:
    QString path_;
};

}  // namespace

namespace keyfile {

std::optional<QByteArray> read(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("secure store: cannot read key file %s: %s", qPrintable(path),
                 qPrintable(file.errorString()));
        throw PlatformError(unreadableKeyText());
    }
    QByteArray key = file.read(kStoreKeySize + 1);
    if (key.size() != kStoreKeySize) {
        storefiles::wipe(key);
        throw StoreKeyDamaged(invalidKeyText());
    }
    // A key file that others can read (copied around, restored from a backup) is tightened.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & others)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

QByteArray create(const QString& path, QByteArray key) {
    storefiles::ensureFolder(QFileInfo(path).absolutePath());
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            if (std::optional<QByteArray> existing = read(path)) {
                storefiles::wipe(key);
                return *existing;
            }
        } catch (const StoreKeyDamaged&) {
            storefiles::moveAside(path);
        }
#ifdef Q_OS_UNIX
        if (createExclusive(path, key)) return key;
            // Lost a race with another process: take its key on the next turn.
#else
        storefiles::replaceFile(path, key, keySaveFailedText());
        return key;
#endif
    }
    throw PlatformError(keySaveFailedText());
}

}  // namespace keyfile

std::unique_ptr<StoreKeyProvider> makeFixedKeyProvider(QByteArray key) {
    return std::make_unique<FixedKeyProvider>(std::move(key));
}

std::unique_ptr<StoreKeyProvider> makeKeyFileProvider(QString path) {
    if (sodium_init() < 0) qFatal("libsodium cannot be initialised");
    return std::make_unique<KeyFileProvider>(std::move(path));
}

}  // namespace mivelo
