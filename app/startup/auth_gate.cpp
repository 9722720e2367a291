// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/auth_gate.h"

#include "app/api/api_client.h"
#include "app/security/auth_page.h"
#include "app/security/pin_lock_page.h"
#include "app/security/pin_setup_page.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/message_bar.h"
#include "app/ui/progress_circle.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivelo {

// Shows one screen at a time and swaps it whenever the AuthGateState reports a change. The screens
// get callbacks that lead back into that state, which then emits changed() and so reaches
// rebuild(), where makeScreen() builds the next one. Leaving the home screen takes another path:
// the whole gate is replaced by a new one in the shell. The constructor connects the signals and
// builds the first screen before it starts the security check, because the check may report at
// once.
AuthGate::AuthGate(ApiClient& api, QWidget* parent)
    : QWidget(parent), state_(new AuthGateState(api, this)) {
    setObjectName(QStringLiteral("authGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(state_, &AuthGateState::changed, this, &AuthGate::rebuild);
    connect(state_, &AuthGateState::problem, this,
            [this](const QString& text) { MessageBar::of(this)->replace(text); });
    shown_ = state_->screen();
    shownLogin_ = state_->loginCount();
    // Built here directly, since rebuild() expects an old screen to replace and hide.
    current_ = makeScreen(shown_);
    layout->addWidget(current_);
    // A QCoro task runs at once up to its first suspension, so changed() may fire inside this
    // call; that is why it comes last. Dropping the Task object does not stop the coroutine.
    QCoro::Task<> check =
        state_->checkSecurity();  // started without waiting; it reports through changed()
}

// Compares both the screen and the login count with what was last shown. With SignIn shown at
// count 0, a change that leaves both alone keeps the page and what was typed in it; at count 1 a
// new page is built even though the screen is still SignIn.
void AuthGate::rebuild() {
    const GateScreen next = state_->screen();
    // A reported sign-in that left no token (a registration the server did not sign in) gets a
    // fresh sign-in screen, not the form it came from.
    if (next == shown_ && current_ && state_->loginCount() == shownLogin_) return;
    QWidget* old = current_;
    shown_ = next;
    shownLogin_ = state_->loginCount();
    current_ = makeScreen(next);
    // Taking the old screen out of the layout leaves it a visible child of the gate, and
    // deleteLater() acts only once control is back in the event loop, so it is hidden below in the
    // meantime.
    delete layout()->replaceWidget(old, current_);  // the old screen's layout item is ours to free
    // The old screen may still be finishing the call that led here: let it return first.
    old->hide();
    old->deleteLater();
    current_->setFocus(Qt::OtherFocusReason);
    // Emitted last, so that listeners already find the new values in shownScreen() and
    // currentScreen().
    emit screenChanged();
}

// Returns a screen without a parent; the caller must put it in the gate's layout, which adopts it.
// The callbacks hold guarded pointers and do nothing once their target is gone. An account without
// a key is passed on as an empty string.
QWidget* AuthGate::makeScreen(GateScreen screen) {
    QPointer<AuthGateState> state(state_);
    ApiClient& api = state_->api();
    const QString userKey = api.currentUserKey().value_or(QString());
    switch (screen) {
        case GateScreen::SignIn:
            return new AuthPage(api, [state] {
                if (state) QCoro::Task<> task = state->onLoginSuccess();
            });
        case GateScreen::Loading: {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("screen"));
            auto* layout = new QVBoxLayout(page);
            layout->addWidget(new ProgressCircle(44, page), 0, Qt::AlignCenter);
            return page;
        }
        case GateScreen::Home:
            // Captures the gate rather than the state, because signing out replaces the gate
            // itself.
            return new HomePage(api, [gate = QPointer<AuthGate>(this)] {
                if (gate) gate->signedOut();
            });
        case GateScreen::PinLock:
            return new PinLockPage(
                api, userKey,
                [state] {
                    if (state) state->onUnlocked();
                },
                [state] {
                    if (state) QCoro::Task<> task = state->onChangeAccountFromPin();
                });
        case GateScreen::PinSetup:
            return new PinSetupPage(userKey, [state] {
                if (state) state->onPinCreated();
            });
        case GateScreen::UnknownAccount:
            return centredMessage(QStringLiteral("Impossible d’identifier le compte connecté."),
                                  false);
        case GateScreen::CheckFailed:
            return centredMessage(
                QStringLiteral("Impossible de lire le code PIN enregistré sur cet ordinateur.\n") +
                    state_->checkError(),
                true);
    }
    // Callers use the result without testing it, so a new GateScreen value needs its own case
    // above.
    return nullptr;
}

// The stretches above and below keep the text, and the buttons if asked for, in the middle of the
// page.
QWidget* AuthGate::centredMessage(const QString& text, bool withActions) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("screen"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("gateMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 16px;"));
    layout->addWidget(label);
    if (withActions) {
        // The store could not be read: try again, or sign in afresh.
        auto* retry = new QPushButton(QStringLiteral("Réessayer"), page);
        retry->setObjectName(QStringLiteral("retryButton"));
        auto* change =
            new QPushButton(QStringLiteral("Changer de compte / revenir à l’email"), page);
        change->setFlat(true);
        layout->addSpacing(12);
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addWidget(change, 0, Qt::AlignHCenter);
        // With state_ as the context object, Qt drops the connection when the state is destroyed,
        // so the plain pointer in the lambda is not used after that.
        connect(retry, &QPushButton::clicked, state_,
                [s = state_] { QCoro::Task<> t = s->retryCheck(); });
        connect(change, &QPushButton::clicked, state_,
                [s = state_] { QCoro::Task<> t = s->onChangeAccountFromPin(); });
    }
    layout->addStretch();
    return page;
}

// The new gate gets the same ApiClient but a state of its own, and so runs its own security check.
// Nothing happens if the window holding this gate is not a MiveloApp.
void AuthGate::signedOut() {
    // A new gate in a fresh navigation: nothing leads back to the home screen.
    if (auto* shell = qobject_cast<MiveloApp*>(window()))
        shell->resetTo(new AuthGate(state_->api()));
}

}  // namespace mivelo
