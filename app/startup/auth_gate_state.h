// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace mivelo {

class ApiClient;

// Which screen the gate shows.
enum class GateScreen { SignIn, Loading, Home, PinLock, PinSetup, UnknownAccount, CheckFailed };

// The access gate's decisions: sign-in, PIN creation, PIN unlock or home, from the API client's
// sign-in and the PIN store. Every start passes it, so budget data is never shown before the PIN.
class AuthGateState : public QObject {
    Q_OBJECT
public:
    explicit AuthGateState(ApiClient& api, QObject* parent = nullptr);

    GateScreen screen() const;
    bool checking() const { return checking_; }
    bool hasPin() const { return hasPin_; }
    bool unlocked() const { return unlocked_; }
    // Set when the PIN store could not be read: the gate then offers to try again.
    const QString& checkError() const { return checkError_; }
    // Counts the sign-ins reported: a sign-in that leaves no token must still bring a fresh screen.
    int loginCount() const { return loginCount_; }
    ApiClient& api() const { return *api_; }

    QCoro::Task<> checkSecurity();
    QCoro::Task<> onLoginSuccess();
    void onPinCreated();
    void onUnlocked();
    QCoro::Task<> onChangeAccountFromPin();
    QCoro::Task<> retryCheck();

signals:
    void changed();
    // Something the person must be told that no screen shows (a sign-out the store did not keep).
    void problem(const QString& text);

private:
    void set(bool checking, bool hasPin, bool unlocked);
    QCoro::Task<> signOut();

    ApiClient* api_;
    bool checking_ = true;
    bool hasPin_ = false;
    bool unlocked_ = false;
    QString checkError_;
    int loginCount_ = 0;
};

}  // namespace mivelo
