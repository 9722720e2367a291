// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/pin_lock_page.h"

#include "app/ui/form_layout.h"
#include "app/ui/busy_button.h"
#include "app/ui/form_error.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/password_field.h"

#include <QPushButton>
#include <QTimer>

namespace mivelo {

PinLockPage::PinLockPage(ApiClient& api, QString userKey, std::function<void()> onUnlocked,
                         std::function<void()> onChangeAccount, PinClock clock, QWidget* parent)
    : QWidget(parent) {
    state_ = new PinLockState(api, std::move(userKey), std::move(onUnlocked),
                              std::move(onChangeAccount), std::move(clock), this);

    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 28);
    layout->setSpacing(14);
    buildHeading(card, layout);
    buildForm(card, layout);
    form::centreCard(this, card, 460);

    connectControls();
    setFocusProxy(pin_);
    refresh();

    QCoro::Task<> greeting = state_->loadUserName();  // failures leave "Bienvenue"
    QCoro::Task<> tries = state_->loadTries();        // a wait left by an earlier start goes on
}

// The lock, the name, the greeting and what is asked.
void PinLockPage::buildHeading(QWidget* card, QVBoxLayout* layout) {
    layout->addWidget(new IconLabel(QStringLiteral("lock"), 56, theme::primary, card), 0,
                      Qt::AlignHCenter);
    layout->addWidget(form::title(QStringLiteral("Mivelo"), card));
    greeting_ = new QLabel(card);
    greeting_->setObjectName(QStringLiteral("greeting"));
    greeting_->setAlignment(Qt::AlignCenter);
    greeting_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(greeting_);
    layout->addWidget(
        form::subtitle(QStringLiteral("Entrez votre code PIN pour continuer."), card));
    layout->addSpacing(6);
}

// The PIN, what was wrong with the last one, unlock, and the way back to the sign-in.
void PinLockPage::buildForm(QWidget* card, QVBoxLayout* layout) {
    pin_ = new PasswordField(card);
    pin_->setObjectName(QStringLiteral("pinField"));
    pin_->setRevealButtonVisible(false);
    pin_->setAlignment(Qt::AlignCenter);
    pin_->setMaxLength(6);
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    pin_->setStyleSheet(QStringLiteral("font-size: 20px; letter-spacing: 6px;"));
    layout->addWidget(form::labelled(QStringLiteral("Code PIN"), pin_, card));

    error_ = new FormError(card);
    error_->setObjectName(QStringLiteral("pinError"));
    error_->setAlignment(Qt::AlignCenter);
    layout->addWidget(error_);

    unlockButton_ = new BusyButton(QStringLiteral("Déverrouiller"), card);
    unlockButton_->setObjectName(QStringLiteral("unlockButton"));
    unlockButton_->setMinimumHeight(46);
    layout->addWidget(unlockButton_);

    changeAccount_ = new QPushButton(QStringLiteral("Changer de compte / revenir à l’email"), card);
    changeAccount_->setObjectName(QStringLiteral("changeAccountButton"));
    changeAccount_->setFlat(true);
    changeAccount_->setCursor(Qt::PointingHandCursor);
    changeAccount_->setIcon(icons::icon(QStringLiteral("email"), theme::primary));
    layout->addWidget(changeAccount_, 0, Qt::AlignHCenter);
}

// The field and the buttons call the state; the state redraws the page.
void PinLockPage::connectControls() {
    connect(pin_, &QLineEdit::textChanged, this, [this](const QString& t) { state_->pin = t; });
    connect(pin_, &QLineEdit::returnPressed, this, &PinLockPage::unlock);
    connect(unlockButton_, &QPushButton::clicked, this, &PinLockPage::unlock);
    connect(changeAccount_, &QPushButton::clicked, this, [this] {
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        state_->changeAccount();
    });
    connect(state_, &PinLockState::pinCleared, pin_, &QLineEdit::clear);
    // After a wrong PIN the field takes the next try at once; once the page has drawn the state
    // (a wait or a sign-out closes the field instead).
    connect(state_, &PinLockState::pinCleared, this, [this] {
        QTimer::singleShot(0, pin_, [field = pin_] {
            if (field->isEnabled() && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
        });
    });
    connect(state_, &PinLockState::changed, this, &PinLockPage::refresh);
    connect(state_, &PinLockState::waitEnded, this, [this] {
        refresh();
        pin_->setFocus(Qt::OtherFocusReason);
    });
    // The sign-in screen follows at once: the window's message bar tells why.
    connect(state_, &PinLockState::signingOut, this,
            [this](const QString& text) { MessageBar::of(this)->replace(text); });
}

void PinLockPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The zero timer requests focus once the event loop runs again, after this show event; with
    // pin_ as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, pin_, [field = pin_] { field->setFocus(Qt::OtherFocusReason); });
}

void PinLockPage::unlock() {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QCoro::Task<> check = state_->unlockWithPin();  // reports through the error line
}

void PinLockPage::refresh() {
    greeting_->setText(state_->greeting());
    error_->setError(state_->error());
    const bool closed = state_->waiting() || state_->leaving();
    pin_->setEnabled(!closed);
    unlockButton_->setBusy(state_->checking());
    unlockButton_->setEnabled(!closed);
    changeAccount_->setEnabled(!state_->checking() && !state_->leaving());
}

}  // namespace mivelo
