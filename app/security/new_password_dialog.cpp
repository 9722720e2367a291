// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/new_password_dialog.h"

#include "app/ui/icon_label.h"
#include "app/ui/message_bar.h"
#include "app/ui/password_field.h"
#include "app/ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {
// Builds the form for the mailed code and the new password, checks what was typed and closes
// itself once it is accepted. submit() runs on the button or on Enter in the last field and hands
// the three texts to checkNewPassword(). Bad input becomes a message and the form stays open. Good
// input goes to resetAndClose() when a reset operation was given, and is otherwise stored at once.
// On both paths result_ is filled before accept(), so code that reacts to the acceptance can
// already read it.
QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(caption, box);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(theme::onSurfaceVariant.name()));
    label->setBuddy(field);
    field->setAccessibleName(caption);
    layout->addWidget(label);
    layout->addWidget(field);
    return box;
}
}  // namespace

NewPasswordDialog::NewPasswordDialog(const QString& email, QWidget* parent, ResetOperation onReset)
    : ModalDialog(parent), onReset_(std::move(onReset)) {
    setObjectName(QStringLiteral("newPasswordDialog"));
    setTitle(QStringLiteral("Nouveau mot de passe"));
    setDismissible(false);

    auto* sent = new QLabel(QStringLiteral("Un code a été envoyé à ") + email +
                                QStringLiteral(". Il est valable pendant 15 minutes."),
                            this);
    sent->setWordWrap(true);
    body()->addWidget(sent);

    auto* hint = new QFrame(this);
    hint->setObjectName(QStringLiteral("spamHint"));
    // The rule names the frame by its object name: QLabel derives from QFrame, so a plain QFrame
    // rule would also paint and round the hint's text.
    hint->setStyleSheet(
        QStringLiteral("QFrame#spamHint { background: #E8F5E9; border-radius: 12px; }"));
    auto* hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(12, 10, 12, 10);
    hintLayout->setSpacing(10);
    hintLayout->addWidget(new IconLabel(QStringLiteral("email"), 20, theme::primary, hint), 0,
                          Qt::AlignTop);
    auto* hintText = new QLabel(
        QStringLiteral("Si vous ne recevez pas le code, pensez à vérifier dans vos spams."), hint);
    hintText->setWordWrap(true);
    hintText->setStyleSheet(QStringLiteral("color: #1B5E20; background: transparent;"));
    hintLayout->addWidget(hintText, 1);
    body()->addWidget(hint);
    body()->addSpacing(4);

    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("resetCodeField"));
    code_->setMaxLength(6);
    // The hint only steers on-screen keyboards. Letters can still be typed here, and
    // checkNewPassword() refuses them.
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setPlaceholderText(QStringLiteral("123456"));
    body()->addWidget(captioned(QStringLiteral("Code à 6 chiffres"), code_, this));

    password_ = new PasswordField(this);
    password_->setObjectName(QStringLiteral("newPasswordField"));
    body()->addWidget(captioned(QStringLiteral("Nouveau mot de passe"), password_, this));

    confirmation_ = new PasswordField(this);
    confirmation_->setObjectName(QStringLiteral("confirmPasswordField"));
    body()->addWidget(captioned(QStringLiteral("Confirmer le mot de passe"), confirmation_, this));
    setInitialFocus(code_);

    QPushButton* cancel = addAction(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        reject();
    });
    resetButton_ = addAction(QStringLiteral("Réinitialiser"), ActionStyle::Filled);
    resetButton_->setObjectName(QStringLiteral("resetButton"));
    connect(resetButton_, &QPushButton::clicked, this, &NewPasswordDialog::submit);
    connect(confirmation_, &QLineEdit::returnPressed, this, &NewPasswordDialog::submit);
}

void NewPasswordDialog::submit() {
    // Enter in the last field comes here as well as the button, so a second submit during a
    // running reset must be dropped.
    if (isSaving()) return;
    const auto checked = checkNewPassword(code_->text(), password_->text(), confirmation_->text());
    if (const QString* message = std::get_if<QString>(&checked)) {
        // The message goes to the parent's bar, or to the dialog's own when it has no parent.
        // Returning here keeps the dialog open with its texts.
        MessageBar::of(parentWidget() ? parentWidget() : this)->replace(*message);
        return;
    }
    if (onReset_) {
        QCoro::Task<> resetting =
            resetAndClose(std::get<PasswordResetData>(checked));  // runs on; the dialog waits
        return;
    }
    result_ = std::get<PasswordResetData>(checked);
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    accept();
}

// The data is taken by value so that it lives in the coroutine's frame: submit() returns at the
// first suspension, and its local copy is gone by then.
QCoro::Task<> NewPasswordDialog::resetAndClose(PasswordResetData data) {
    QPointer<NewPasswordDialog> self(this);
    // The operation and its data are copied into the lambda, so the call does not reach back into
    // the dialog's members.
    QCoro::Task<bool> saving =
        runSaving([reset = onReset_, data] { return reset(data); }, resetButton_);
    const bool done = co_await saving;
    // The dialog may have been destroyed during the wait, so self is tested before any member is
    // touched.
    if (!self || !done) co_return;  // refused: code and passwords stay as typed
    result_ = data;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    accept();
}

}  // namespace mivelo
