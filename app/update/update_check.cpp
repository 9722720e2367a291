// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update/update_check.h"

#include "app/budget/home_page_state.h"
#include "app/update/app_update_service.h"

#include <QPointer>

namespace mivelo {

namespace {
QCoro::Task<> runUpdateCheck(QPointer<HomePageState> state, QPointer<AppUpdateService> service,
                             UpdatePresenter present) {
    if (!state || !service) co_return;
    QCoro::Task<std::optional<AppUpdateInfo>> check = service->checkForUpdate();
    std::optional<AppUpdateInfo> update = co_await check;
    if (!state || !update || state->updateDialogShown()) co_return;
    state->setUpdateDialogShown();
    const std::optional<QUrl> address = downloadAddress(update->downloadUrl);
    try {
        QCoro::Task<> shown = present(std::move(*update), address);
        co_await shown;
    } catch (const std::exception&) {
        // Nothing waits for this task: a dialog that fails to show is not worth a message.
    }
}
}  // namespace

std::optional<QUrl> downloadAddress(const QString& text) {
    if (text.isEmpty()) return QUrl();
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QCoro::Task<> checkForAppUpdate(HomePageState& state, AppUpdateService& service,
                                UpdatePresenter present) {
    // Guards are taken now, while both are certainly alive; the check outlives neither.
    return runUpdateCheck(QPointer<HomePageState>(&state), QPointer<AppUpdateService>(&service),
                          std::move(present));
}

}  // namespace mivelo
