// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <optional>

namespace mivelo {

class AppUpdateService;
class HomePageState;

// Shows the update dialog for `info` over the home screen and completes when it has closed.
// `address` is the download address, or nothing when the manifest's text is not an address
// (the update button is then disabled).
using UpdatePresenter =
    std::function<QCoro::Task<>(AppUpdateInfo info, std::optional<QUrl> address)>;

// The download address read leniently: nothing when the text is not a valid address. An empty text
// stays an empty address, handed to the browser as it is.
std::optional<QUrl> downloadAddress(const QString& text);

// The home screen's update check, started once when the screen starts and not awaited: asks the
// service, and when a newer version exists and no update dialog was shown yet during this screen's
// life, marks it shown and presents it. Does nothing once the home screen has gone. Never fails.
QCoro::Task<> checkForAppUpdate(HomePageState& state, AppUpdateService& service,
                                UpdatePresenter present);

}  // namespace mivelo
