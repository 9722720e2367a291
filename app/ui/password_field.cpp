// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/password_field.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QStyle>
#include <QToolButton>

namespace mivelo {

namespace {
// A line edit that hides its text and carries a button at its right end to reveal it. The echo
// mode is the sole record of the state: isObscured() reads it, and setObscured() changes it,
// refreshes the button, then emits obscuredChanged().
constexpr int kEyeSize = 36;
constexpr int kEyeInset = 6;
}  // namespace

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent), eye_(new QToolButton(this)) {
    setEchoMode(QLineEdit::Password);
    eye_->setObjectName(QStringLiteral("revealButton"));
    eye_->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
    // Without its own cursor the button would inherit the text cursor of the field.
    eye_->setCursor(Qt::ArrowCursor);
    eye_->setFocusPolicy(Qt::TabFocus);
    eye_->setFixedSize(kEyeSize, kEyeSize);
    eye_->setIconSize(QSize(22, 22));
    eye_->setAutoRaise(true);
    setTextMargins(0, 0, kEyeSize, 0);
    connect(eye_, &QToolButton::clicked, this, [this] { setObscured(!isObscured()); });
    refreshEye();
}

void PasswordField::setObscured(bool obscured) {
    // Setting the state it already has emits no signal.
    if (obscured == isObscured()) return;
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    refreshEye();
    emit obscuredChanged(obscured);
}

void PasswordField::setRevealButtonVisible(bool visible) {
    eye_->setVisible(visible);
    setTextMargins(0, 0, visible ? kEyeSize : 0, 0);
    // Without the button a revealed text could not be hidden by the person typing. Showing the
    // button again does not reveal the text.
    if (!visible) setObscured(true);
}

void PasswordField::refreshEye() {
    const bool obscured = isObscured();
    eye_->setIcon(
        icons::icon(obscured ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                    theme::onSurfaceVariant));
    // The tip names what a click will do, not the present state.
    const QString tip = obscured ? QStringLiteral("Afficher le mot de passe")
                                 : QStringLiteral("Masquer le mot de passe");
    eye_->setToolTip(tip);
    eye_->setAccessibleName(tip);
}

void PasswordField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // In a 300 by 48 field the button lands at x = 300 - 36 - 6 = 258 and y = 6.
    eye_->move(width() - kEyeSize - kEyeInset, (height() - kEyeSize) / 2);
}

}  // namespace mivelo
