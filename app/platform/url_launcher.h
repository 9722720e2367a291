// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QUrl>
#include <memory>

namespace mivelo {

// Opens a web address in the default browser and answers whether it could.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

// QDesktopServices. Only http and https addresses are opened: an address from a server or a
// manifest never starts a local program or opens a local file; anything else answers false.
std::unique_ptr<UrlLauncher> makeDesktopUrlLauncher();

namespace platform {
// The process-wide launcher: the desktop one until something else is installed (tests).
UrlLauncher& urlLauncher();
void setUrlLauncher(std::unique_ptr<UrlLauncher> launcher);
}  // namespace platform

}  // namespace mivelo
