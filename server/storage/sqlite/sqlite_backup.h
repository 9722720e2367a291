// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace mivelo::server::sqlite {

// Copies the database at `source` into `destination` while servers go on using it: one consistent
// state of the file (every transaction committed when the copy began, none after), taken without
// holding up their writes. The copy is written beside `destination`, checked, synced, and only then
// renamed into place, so that `destination` is never a partial file. Throws on failure.
void backupDatabase(const std::string& source, const std::string& destination);

}  // namespace mivelo::server::sqlite
