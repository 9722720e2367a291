#pragma once
#include "app/security/password_reset.h"
#include "app/ui/modal_dialog.h"

class QLineEdit;

namespace mivelo {

class PasswordField;

// Second step of the password reset: the mailed code and the new password, twice.
class NewPasswordDialog : public ModalDialog {
    Q_OBJECT
public:
    NewPasswordDialog(const QString& email, QWidget* parent);
    // Set once accepted.
    const PasswordResetData& result() const { return result_; }

private:
    void submit();
    QLineEdit* code_;
    PasswordField* password_;
    PasswordField* confirmation_;
    PasswordResetData result_;
};

}  // namespace mivelo
