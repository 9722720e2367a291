// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/update/update_dialog.h"

#include "app/api/app_settings.h"
#include "app/platform/url_launcher.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace mivelo {

UpdateDialog::UpdateDialog(AppUpdateInfo info, std::optional<QUrl> address,
                           QString installedVersion, UrlLauncher& launcher, QWidget* parent)
    : ModalDialog(parent),
      info_(std::move(info)),
      address_(std::move(address)),
      launcher_(&launcher) {
    setObjectName(QStringLiteral("updateDialog"));
    const QString title = QStringLiteral("Mise à jour disponible");
    setWindowTitle(title);
    setAccessibleName(title);
    setDismissible(!info_.forceUpdate);

    // The title carries an icon, so it is drawn here rather than by the dialog frame.
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(new IconLabel(QStringLiteral("system_update"), 28, theme::primary), 0,
                       Qt::AlignVCenter);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("updateTitle"));
    titleLabel->setWordWrap(true);
    theme::setTextRole(titleLabel, theme::TextRole::Headline);
    heading->addWidget(titleLabel, 1);
    body()->addLayout(heading);

    auto* text = new QLabel(textFor(info_, installedVersion));
    text->setObjectName(QStringLiteral("updateText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::setTextRole(text, theme::TextRole::Secondary);
    text->setMinimumWidth(420);
    body()->addWidget(text);

    if (!info_.forceUpdate) {
        later_ = addAction(QStringLiteral("Plus tard"), ActionStyle::Text);
        later_->setObjectName(QStringLiteral("laterButton"));
        connect(later_, &QPushButton::clicked, this, &QDialog::reject);
    }
    update_ = addAction(QStringLiteral("Mettre à jour"), ActionStyle::Filled);
    update_->setObjectName(QStringLiteral("updateButton"));
    update_->setIcon(icons::icon(QStringLiteral("download"), theme::onPrimary));
    update_->setEnabled(address_.has_value());
    connect(update_, &QPushButton::clicked, this,
            [this] { QCoro::Task<> opening = openDownload(); });
    setInitialFocus(update_);
}

int UpdateDialog::heightForWidth(int width) const {
    // The frame leaves the gap under its own title even though this dialog draws its title in the
    // body (kept in step with ModalDialog's title gap), and the text is measured as wrapped beside
    // a vertical scroll bar, so that one shown while the dialog opens never hides the last lines.
    constexpr int kFrameTitleGap = 16;
    return ModalDialog::heightForWidth(width - style()->pixelMetric(QStyle::PM_ScrollBarExtent)) +
           kFrameTitleGap;
}

QString UpdateDialog::textFor(const AppUpdateInfo& info, const QString& installedVersion) {
    return info.message + QStringLiteral("\n\nVersion installée : ") + installedVersion +
           QStringLiteral("\nNouvelle version : ") + info.latestVersion;
}

QCoro::Task<> UpdateDialog::openDownload() {
    if (!address_) co_return;
    QPointer<UpdateDialog> self(this);
    const QUrl address = *address_;
    bool opened = false;
    try {
        QCoro::Task<bool> opening = launcher_->openUrl(address);
        opened = co_await opening;
    } catch (const std::exception&) {
        opened = false;  // the dialog simply stays open
    }
    if (!self) co_return;
    // A forced update keeps the application covered until a newer version is installed.
    if (opened && !info_.forceUpdate && isVisible()) accept();
}

QCoro::Task<> showUpdateDialog(QWidget* parent, AppUpdateInfo info, std::optional<QUrl> address) {
    return showUpdateDialog(parent, std::move(info), std::move(address), settings::appVersion(),
                            &platform::urlLauncher());
}

QCoro::Task<> showUpdateDialog(QWidget* parent, AppUpdateInfo info, std::optional<QUrl> address,
                               QString installedVersion, UrlLauncher* launcher) {
    if (!parent || !launcher) co_return;
    QPointer<UpdateDialog> dialog =
        new UpdateDialog(std::move(info), std::move(address), installedVersion, *launcher, parent);
    const int result = co_await openDialog(dialog);
    Q_UNUSED(result);
    if (dialog) dialog->deleteLater();
}

}  // namespace mivelo
