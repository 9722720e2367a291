// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/private_temp.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace mivelo::server {

// Makes a private folder, points TMPDIR at it for the object's lifetime and undoes both in the
// destructor; the old TMPDIR is saved first, because the new value overwrites it.
PrivateTemporaryFolder::PrivateTemporaryFolder() {
    if (const char* current = std::getenv("TMPDIR")) previous_ = current;
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string folder = (base / "mivelo-server-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `folder` then holds the real name.
    if (::mkdtemp(folder.data()) == nullptr)  // mode 0700
        throw std::runtime_error("impossible de créer le dossier temporaire dans " + base.string());
    path_ = folder;
    ::setenv("TMPDIR", path_.c_str(), 1);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    if (previous_)
        ::setenv("TMPDIR", previous_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace mivelo::server
