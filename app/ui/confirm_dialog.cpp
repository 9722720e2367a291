// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/confirm_dialog.h"

#include "app/ui/dialog_helper.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivelo {

// Fills a modal dialog with a question and two buttons, and turns its outcome into a bool. The
// buttons end the dialog through reject() and accept(); askConfirmation() awaits the resulting
// code and then deletes the dialog.
ConfirmDialog::ConfirmDialog(const Confirmation& confirmation, QWidget* parent)
    : ModalDialog(parent) {
    setObjectName(QStringLiteral("confirmDialog"));
    setTitle(confirmation.title);
    text_ = new QLabel(confirmation.text);
    text_->setObjectName(QStringLiteral("dialogText"));
    text_->setWordWrap(true);
    // Without this a text that looks like HTML, such as a name holding tags, would be rendered as
    // markup.
    text_->setTextFormat(Qt::PlainText);
    theme::setTextRole(text_, theme::TextRole::Secondary);
    body()->addWidget(text_);

    cancel_ = addAction(confirmation.cancelLabel, ActionStyle::Text);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    confirm_ = addAction(confirmation.confirmLabel,
                         confirmation.destructive ? ActionStyle::Danger : ActionStyle::Filled);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    setInitialFocus(confirm_);
}

QCoro::Task<bool> askConfirmation(QWidget* parent, Confirmation confirmation) {
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(confirmation, parent);
    const int result = co_await openDialog(dialog);
    // The pointer is null here if the dialog was destroyed during the wait, for instance along
    // with its parent.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace mivelo
