// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/auth_gate_state.h"

#include "app/api/api_client.h"
#include "app/security/app_lock.h"

#include <QPointer>

namespace mivelo {

AuthGateState::AuthGateState(ApiClient& api, QObject* parent) : QObject(parent), api_(&api) {}

GateScreen AuthGateState::screen() const {
    if (!api_->isAuthenticated()) return GateScreen::SignIn;
    if (checking_) return GateScreen::Loading;
    if (!checkError_.isEmpty()) return GateScreen::CheckFailed;
    if (hasPin_ && unlocked_) return GateScreen::Home;
    const bool hasUserKey = api_->currentUserKey() && !api_->currentUserKey()->isEmpty();
    if (hasPin_ && hasUserKey) return GateScreen::PinLock;
    if (!hasPin_ && hasUserKey) return GateScreen::PinSetup;
    return GateScreen::UnknownAccount;
}

void AuthGateState::set(bool checking, bool hasPin, bool unlocked) {
    checking_ = checking;
    hasPin_ = hasPin;
    unlocked_ = unlocked;
    emit changed();
}

QCoro::Task<> AuthGateState::checkSecurity() {
    QPointer<AuthGateState> self(this);
    const bool signedIn = api_->isAuthenticated();
    const QString userKey = api_->currentUserKey().value_or(QString());
    if (signedIn && !userKey.isEmpty()) {
        bool found = false;
        QString failure;
        try {
            found = co_await AppLock::hasPin(userKey);
        } catch (const std::exception& e) {
            failure = displayTextOf(e);
        }
        if (!self) co_return;
        checkError_ = failure;
        set(false, found, false);
    } else if (signedIn) {
        // A token without its account cannot be tied to a PIN: sign out and start again.
        co_await signOut();
    } else {
        checkError_.clear();
        set(false, false, false);
    }
}

QCoro::Task<> AuthGateState::onLoginSuccess() {
    ++loginCount_;
    checkError_.clear();
    set(true, false, false);
    co_await checkSecurity();
}

void AuthGateState::onPinCreated() { set(false, true, true); }

void AuthGateState::onUnlocked() { set(false, true, true); }

QCoro::Task<> AuthGateState::onChangeAccountFromPin() { return signOut(); }

// The client forgets the sign-in at once, whatever the store says; a store that fails to erase it
// is reported, and the sign-in screen follows as for any sign-out.
QCoro::Task<> AuthGateState::signOut() {
    QPointer<AuthGateState> self(this);
    QString failure;
    try {
        co_await api_->logout();
    } catch (const std::exception& e) {
        failure = displayTextOf(e);
    }
    if (!self) co_return;
    checkError_.clear();
    set(false, false, false);
    if (!failure.isEmpty()) emit problem(signOutFailedPrefix() + failure);
}

QCoro::Task<> AuthGateState::retryCheck() { return onLoginSuccess(); }

}  // namespace mivelo
