// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace mivelo::server {

// A temporary folder of the server's own (mode 0700) made $TMPDIR for the whole process while this
// object lives, then removed with what it holds and the previous $TMPDIR put back. The OFX parser
// copies each file it reads into $TMPDIR and looks beside the copy for a catalog of its own: in the
// shared /tmp, another local user could plant one. Make it before any thread starts (setenv).
class PrivateTemporaryFolder {
public:
    // Throws std::runtime_error when the folder cannot be made.
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

}  // namespace mivelo::server
