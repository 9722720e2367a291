// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/ui/modal_dialog.h"

#include <QCoroTask>
#include <QUrl>
#include <optional>

class QLabel;

namespace mivelo {

class UrlLauncher;

// Announces a newer version: its message, the installed and the new version numbers, and a button
// that opens the download address in the browser. A forced update has no "Plus tard", ignores
// Escape and clicks beside it, and stays open after the browser was opened.
class UpdateDialog : public ModalDialog {
    Q_OBJECT
public:
    UpdateDialog(AppUpdateInfo info, std::optional<QUrl> address, QString installedVersion,
                 UrlLauncher& launcher, QWidget* parent);

    // The exact text shown under the title.
    static QString textFor(const AppUpdateInfo& info, const QString& installedVersion);

    QPushButton* laterButton() const { return later_; }  // null for a forced update
    QPushButton* updateButton() const { return update_; }

    int heightForWidth(int width) const override;

private:
    QCoro::Task<> openDownload();

    AppUpdateInfo info_;
    std::optional<QUrl> address_;
    UrlLauncher* launcher_;
    QPushButton* later_ = nullptr;
    QPushButton* update_;
};

// Shows the dialog over the window of `parent` and completes once it has closed (or `parent` is gone).
// The installed version is the application's; the launcher the platform's unless one is given.
QCoro::Task<> showUpdateDialog(QWidget* parent, AppUpdateInfo info, std::optional<QUrl> address);
QCoro::Task<> showUpdateDialog(QWidget* parent, AppUpdateInfo info, std::optional<QUrl> address,
                               QString installedVersion, UrlLauncher* launcher);

}  // namespace mivelo
