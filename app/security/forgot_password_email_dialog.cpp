// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/forgot_password_email_dialog.h"

#include "app/security/password_reset.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivelo {

// Asks for the address that should receive a reset code and, when given an operation, sends the
// code before closing. Button and Enter both lead to send, which validates the text and either
// accepts at once or hands over to sendAndClose, where the dialog stays open until the operation
// answers. The address is stored in email_ before accept, because the opener reads it once the
// dialog has closed.
ForgotPasswordEmailDialog::ForgotPasswordEmailDialog(const QString& initialEmail, QWidget* parent,
                                                     SendOperation onSend)
    : ModalDialog(parent), onSend_(std::move(onSend)) {
    setObjectName(QStringLiteral("forgotPasswordDialog"));
    setTitle(QStringLiteral("Mot de passe oublié ?"));
    auto* text = new QLabel(
        QStringLiteral(
            "Saisissez votre adresse email. Un code de sécurité à 6 chiffres vous sera envoyé."),
        this);
    text->setWordWrap(true);
    body()->addWidget(text);
    body()->addSpacing(8);

    field_ = new QLineEdit(initialEmail, this);
    field_->setObjectName(QStringLiteral("resetEmailField"));
    field_->setPlaceholderText(QStringLiteral("exemple@email.com"));
    field_->setAccessibleName(QStringLiteral("Adresse email"));
    field_->addAction(icons::icon(QStringLiteral("email"), theme::onSurfaceVariant),
                      QLineEdit::LeadingPosition);
    field_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    auto* caption = new QLabel(QStringLiteral("Adresse email"), this);
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(theme::onSurfaceVariant.name()));
    // Ties the caption to the field, which it describes without being part of it.
    caption->setBuddy(field_);
    body()->addWidget(caption);
    body()->addWidget(field_);
    setInitialFocus(field_);

    QPushButton* cancel = addAction(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    sendButton_ = addAction(QStringLiteral("Envoyer le code"), ActionStyle::Filled);
    sendButton_->setObjectName(QStringLiteral("sendCodeButton"));
    connect(sendButton_, &QPushButton::clicked, this, &ForgotPasswordEmailDialog::send);
    connect(field_, &QLineEdit::returnPressed, this, &ForgotPasswordEmailDialog::send);
}

void ForgotPasswordEmailDialog::send() {
    // Enter in the field also ends up here, so a repeated press during the sending must not start
    // another one.
    if (isSaving()) return;
    const std::optional<QString> email = resetEmailFrom(field_->text());
    if (!email) return;  // nothing happens: the dialog stays open
    // With an operation, closing depends on its answer. Without one, the code below stores the
    // address and accepts immediately, leaving the sending to whoever opened the dialog.
    if (onSend_) {
        QCoro::Task<> sending = sendAndClose(*email);  // runs on; the dialog waits for it
        return;
    }
    email_ = *email;
    field_->clearFocus();
    accept();
}

QCoro::Task<> ForgotPasswordEmailDialog::sendAndClose(QString email) {
    // The parent may be destroyed during the wait and take the dialog with it; the pointer is
    // tested before any member is used again.
    QPointer<ForgotPasswordEmailDialog> self(this);
    // The operation and the address are copied into the lambda, so they do not depend on the
    // dialog while the request runs.
    QCoro::Task<bool> saving =
        runSaving([send = onSend_, email] { return send(email); }, sendButton_);
    const bool sent = co_await saving;
    if (!self || !sent) co_return;  // refused: the address stays for another try
    // The address that was actually sent, not the field's present text. It must be set before
    // accept(), which lets the waiting opener go on and read it.
    email_ = email;
    field_->clearFocus();
    accept();
}

}  // namespace mivelo
