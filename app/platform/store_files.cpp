// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/store_files.h"

#include "app/common/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

#include <sodium.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mivelo::storefiles {

void ensureFolder(const QString& folder) {
    QDir dir(folder);
    if (dir.exists()) return;
    if (!QDir().mkpath(folder))
        throw PlatformError(
            QStringLiteral("Impossible de créer le dossier du stockage sécurisé de Mivelo."));
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // QFile::rename never overwrites an existing target.
    if (!QFile::rename(path, target)) {
        qWarning("secure store: cannot move %s aside", qPrintable(path));
        throw PlatformError(QStringLiteral(
            "Impossible de mettre de côté le stockage sécurisé endommagé de Mivelo."));
    }
    syncFolder(QFileInfo(path).absolutePath());
    return target;
}

void replaceFile(const QString& path, const QByteArray& data, const QString& failureText) {
    ensureFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is what could leave half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("secure store: cannot open %s for writing: %s", qPrintable(path),
                 qPrintable(file.errorString()));
        throw PlatformError(failureText);
    }
    // Applies to the temporary file, which becomes the target at commit.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.flush()) {
        qWarning("secure store: cannot write %s: %s", qPrintable(path),
                 qPrintable(file.errorString()));
        file.cancelWriting();
        throw PlatformError(failureText);
    }
#ifdef Q_OS_UNIX
    // commit() asks for a sync too, but ignores its failure: a store that did not reach the disk
    // must not be reported as written.
    if (::fsync(file.handle()) != 0) {
        qWarning("secure store: fsync of %s failed", qPrintable(path));
        file.cancelWriting();
        throw PlatformError(failureText);
    }
#endif
    if (!file.commit()) {
        qWarning("secure store: cannot replace %s: %s", qPrintable(path),
                 qPrintable(file.errorString()));
        throw PlatformError(failureText);
    }
    syncFolder(QFileInfo(path).absolutePath());
}

void syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder);  // NTFS journals the rename itself
#endif
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

}  // namespace mivelo::storefiles
