// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/close_account_dialog.h"

#include "app/ui/dialog_helper.h"
#include "app/ui/form_error.h"
#include "app/ui/form_layout.h"
#include "app/ui/icons.h"
#include "app/ui/password_field.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace mivelo {

namespace {
using Closing = SecuritySettingsState::Closing;

// The operation's answer kept for the dialog, the saving itself answering only whether it closed.
QCoro::Task<bool> closeInto(CloseAccountDialog::CloseOperation onClose, QString password,
                            std::shared_ptr<Closing> answer) {
    // The answer is shared with closeAndFinish, so writing it stays valid even if the dialog is
    // destroyed during the wait.
    QCoro::Task<Closing> closing = onClose(std::move(password));
    *answer = co_await closing;
    co_return answer->result == Closing::Result::Closed;
}
}  // namespace

CloseAccountDialog::CloseAccountDialog(CloseOperation onClose, QWidget* parent)
    : ModalDialog(parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("closeAccountDialog"));
    setTitle(QStringLiteral("Supprimer mon compte ?"));

    auto* lost = new QLabel(
        QStringLiteral("Toutes vos transactions, comptes, prélèvements, budgets, règles et imports "
                       "seront supprimés définitivement."),
        this);
    lost->setObjectName(QStringLiteral("dialogText"));
    lost->setWordWrap(true);
    lost->setTextFormat(Qt::PlainText);
    body()->addWidget(lost);

    password_ = new PasswordField(this);
    password_->setObjectName(QStringLiteral("closePasswordField"));
    password_->addAction(icons::icon(QStringLiteral("lock_outline"), theme::onSurfaceVariant),
                         QLineEdit::LeadingPosition);
    body()->addWidget(form::labelled(QStringLiteral("Mot de passe"), password_, this));

    error_ = new FormError(this);
    error_->setObjectName(QStringLiteral("closeAccountError"));
    body()->addWidget(error_);
    setInitialFocus(password_);

    QPushButton* cancel = addAction(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        reject();
    });
    close_ = addAction(QStringLiteral("Supprimer définitivement"), ActionStyle::Danger);
    close_->setObjectName(QStringLiteral("closeAccountButton"));
    connect(close_, &QPushButton::clicked, this, &CloseAccountDialog::submit);
    // textEdited reports typing only. Clearing the field from code after a wrong password
    // therefore leaves the new error message in place.
    connect(password_, &QLineEdit::textEdited, error_, &FormError::clear);
}

// Widens the base hint to at least 460 and then asks for the height that goes with that width,
// because the warning wraps: a base width of 400 becomes 460, while 520 stays.
QSize CloseAccountDialog::sizeHint() const {
    // The warning on two lines rather than four narrow ones; a small window narrows it again.
    const int width = std::max(ModalDialog::sizeHint().width(), 460);
    return {width, heightForWidth(width)};
}

void CloseAccountDialog::submit() {
    // A second submission while the first is being saved would ask for the closing twice.
    if (isSaving()) return;
    QCoro::Task<> closing = closeAndFinish(password_->text());  // runs on; the dialog waits
}

QCoro::Task<> CloseAccountDialog::closeAndFinish(QString password) {
    // The dialog can be destroyed while the server is awaited, so no member is used after the wait
    // until this pointer has been tested.
    QPointer<CloseAccountDialog> self(this);
    error_->clear();
    auto answer = std::make_shared<Closing>();
    // The lambda holds copies of the operation, the password and the answer instead of this, and
    // closeInto takes them by value, so the running operation does not depend on the dialog's
    // members. runSaving sees only a boolean; the reason for a refusal travels in the shared
    // answer.
    QCoro::Task<bool> saving = runSaving(
        [onClose = onClose_, password, answer] { return closeInto(onClose, password, answer); },
        close_);
    const bool closed = co_await saving;
    if (!self) co_return;
    if (closed) {
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        accept();
        co_return;
    }
    // Reached when the account was not closed. Only a wrong password empties the field; after any
    // other refusal the same password can be sent again. The focus returns to the field in both
    // cases.
    error_->setError(answer->message);
    if (answer->result == Closing::Result::WrongPassword) password_->clear();
    password_->setFocus(Qt::OtherFocusReason);
}

// The dialog calls accept() only after the operation answered Closed, so Accepted is enough to
// know that the account is gone. If the dialog was destroyed meanwhile there is nothing left to
// delete.
QCoro::Task<bool> askToCloseAccount(QWidget* parent, CloseAccountDialog::CloseOperation onClose) {
    QPointer<CloseAccountDialog> dialog = new CloseAccountDialog(std::move(onClose), parent);
    const int result = co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace mivelo
