// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/security_settings_state.h"
#include "app/ui/modal_dialog.h"

#include <QCoroTask>
#include <functional>

namespace mivelo {

class FormError;
class PasswordField;

// « Supprimer mon compte ? »: what is lost with the account, the password that confirms it,
// « Annuler » and « Supprimer définitivement » (red; Enter in the field too). The dialog closes the
// account through `onClose` and waits for it, busy and not dismissible; it closes once the account
// is closed. A wrong password leaves it open with the server's message and the field emptied;
// another refusal with its message and the password as typed.
class CloseAccountDialog : public ModalDialog {
    Q_OBJECT
public:
    using CloseOperation = std::function<QCoro::Task<SecuritySettingsState::Closing>(QString)>;

    CloseAccountDialog(CloseOperation onClose, QWidget* parent);

    PasswordField* passwordField() const { return password_; }
    QPushButton* closeButton() const { return close_; }
    QSize sizeHint() const override;

private:
    void submit();
    QCoro::Task<> closeAndFinish(QString password);

    CloseOperation onClose_;
    PasswordField* password_;
    FormError* error_;
    QPushButton* close_;
};

// Opens the dialog over the window of `parent`; true once the account was closed.
QCoro::Task<bool> askToCloseAccount(QWidget* parent, CloseAccountDialog::CloseOperation onClose);

}  // namespace mivelo
