// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/url_launcher.h"

#include <QDesktopServices>

namespace mivelo {

namespace {

// Opens web addresses with the desktop's default handler and holds the launcher of the process in
// a static slot, which is filled on first use.
class DesktopUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override {
        // "mailto:" addresses and relative paths carry no host, so they stop here.
        if (!url.isValid() || url.host().isEmpty()) co_return false;
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) co_return false;
        co_return QDesktopServices::openUrl(url);
    }
};

std::unique_ptr<UrlLauncher>& launcherSlot() {
    static std::unique_ptr<UrlLauncher> launcher;
    return launcher;
}

}  // namespace

std::unique_ptr<UrlLauncher> makeDesktopUrlLauncher() {
    return std::make_unique<DesktopUrlLauncher>();
}

namespace platform {

UrlLauncher& urlLauncher() {
    auto& slot = launcherSlot();
    if (!slot) slot = makeDesktopUrlLauncher();
    return *slot;
}

// Destroys the launcher held before, so references obtained earlier from urlLauncher() end here;
// null brings the desktop one back on the next call.
void setUrlLauncher(std::unique_ptr<UrlLauncher> launcher) { launcherSlot() = std::move(launcher); }

}  // namespace platform

}  // namespace mivelo
