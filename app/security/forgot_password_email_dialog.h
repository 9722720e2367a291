// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/ui/modal_dialog.h"

#include <functional>

class QLineEdit;

namespace mivelo {

// First step of the password reset: the address the code goes to. With a send operation, the
// dialog asks for the code itself and closes once it is on its way.
class ForgotPasswordEmailDialog : public ModalDialog {
    Q_OBJECT
public:
    using SendOperation = std::function<QCoro::Task<bool>(QString)>;

    ForgotPasswordEmailDialog(const QString& initialEmail, QWidget* parent,
                              SendOperation onSend = {});
    // The trimmed address once accepted.
    QString email() const { return email_; }

private:
    void send();
    QCoro::Task<> sendAndClose(QString email);
    SendOperation onSend_;
    QLineEdit* field_;
    QPushButton* sendButton_;
    QString email_;
};

}  // namespace mivelo
