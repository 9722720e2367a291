// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

// File helpers shared by the encrypted store and its key files.
namespace mivelo::storefiles {

// Creates the folder (and its parents) if needed; a folder we create is private to the user.
// Throws PlatformError.
void ensureFolder(const QString& folder);

// Renames a damaged file to "<path>.damaged-<yyyyMMdd-HHmmss>[-n]" and returns the new path.
// Throws PlatformError when the rename fails: a damaged file is never deleted or overwritten.
QString moveAside(const QString& path);

// Replaces the file atomically with `data`, readable by the user alone: temporary file in the same
// folder, flushed to disk, renamed over the old one, then the folder itself flushed. Throws
// PlatformError with `failureText`.
void replaceFile(const QString& path, const QByteArray& data, const QString& failureText);

// Flushes a folder's entries (a rename or a new file in it) to disk where the system allows it.
void syncFolder(const QString& folder);

// Wipes a buffer that held a secret.
void wipe(QByteArray& bytes);

}  // namespace mivelo::storefiles
