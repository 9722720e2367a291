// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/platform/file_secure_store.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace mivelo::test {

// Plain file-system helpers for the store tests: raw file access, a search for copies set aside as
// damaged, a key made of one repeated byte, and permission bits as a number. They share no state.
// A file that cannot be opened and an empty one both read as empty bytes, so a test that must tell
// them apart has to check existence too.
inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

// Files a damaged store or key was moved to, "<name>.damaged-..." in the folder.
inline QStringList damagedCopies(const QString& folder, const QString& name) {
    QStringList paths;
    const QStringList names =
        QDir(folder).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files);
    // entryList() gives bare names, so the folder is put back in front to make paths that
    // readBytes() can open.
    for (const QString& entry : names) paths.append(folder + QLatin1Char('/') + entry);
    return paths;
}

inline QByteArray keyOf(char fill) { return QByteArray(kStoreKeySize, fill); }

// Folds Qt's flags into chmod's octal form: a file that its owner alone may read and write gives
// 0400 | 0200 = 0600.
inline int modeOf(const QString& path) {
    const auto p = QFileInfo(path).permissions();
    int mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 040;
    if (p & QFileDevice::WriteGroup) mode |= 020;
    if (p & QFileDevice::ExeGroup) mode |= 010;
    if (p & QFileDevice::ReadOther) mode |= 04;
    if (p & QFileDevice::WriteOther) mode |= 02;
    if (p & QFileDevice::ExeOther) mode |= 01;
    return mode;
}

}  // namespace mivelo::test
