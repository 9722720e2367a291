// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The key file used on systems without DPAPI, alone or as the keychain's fallback.
namespace mivelo::keyfile {

// The key in the file, or none when there is no file. Throws StoreKeyDamaged when the file does
// not hold exactly one key, PlatformError when it cannot be read.
std::optional<QByteArray> read(const QString& path);

// Writes `key` to a new file readable by the user alone and returns it. The file appears whole
// or not at all. When a valid key file appeared meanwhile (another process), that key is
// returned instead and `key` is dropped; an invalid one is moved aside first.
QByteArray create(const QString& path, QByteArray key);

}  // namespace mivelo::keyfile
