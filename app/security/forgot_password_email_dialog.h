#pragma once
#include "app/ui/modal_dialog.h"

class QLineEdit;

namespace mivelo {

// First step of the password reset: the address the code goes to.
class ForgotPasswordEmailDialog : public ModalDialog {
    Q_OBJECT
public:
    ForgotPasswordEmailDialog(const QString& initialEmail, QWidget* parent);
    // The trimmed address once accepted.
    QString email() const { return email_; }

private:
    void send();
    QLineEdit* field_;
    QString email_;
};

}  // namespace mivelo
