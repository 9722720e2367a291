// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/password_reset.h"
#include "app/ui/modal_dialog.h"

#include <functional>

class QLineEdit;

namespace mivelo {

class PasswordField;

// Second step of the password reset: the mailed code and the new password, twice. With a reset
// operation, the dialog sends them itself and closes once the password is changed; a refused code
// leaves everything as typed.
class NewPasswordDialog : public ModalDialog {
    Q_OBJECT
public:
    using ResetOperation = std::function<QCoro::Task<bool>(PasswordResetData)>;

    NewPasswordDialog(const QString& email, QWidget* parent, ResetOperation onReset = {});
    // Set once accepted.
    const PasswordResetData& result() const { return result_; }

private:
    void submit();
    QCoro::Task<> resetAndClose(PasswordResetData data);
    ResetOperation onReset_;
    QPushButton* resetButton_;
    QLineEdit* code_;
    PasswordField* password_;
    PasswordField* confirmation_;
    PasswordResetData result_;
};

}  // namespace mivelo
