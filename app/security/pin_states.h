// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/app_lock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace mivelo {

class ApiClient;

// PIN creation: two fields, the red error line, the saving flag.
class PinSetupState : public QObject {
    Q_OBJECT
public:
    PinSetupState(QString userKey, std::function<void()> onPinCreated, QObject* parent = nullptr);

    QString pin, confirmation;  // the fields' texts

    bool saving() const { return saving_; }
    const QString& error() const { return error_; }  // empty: no error line

    QCoro::Task<> save();

signals:
    void changed();

private:
    QString userKey_;
    std::function<void()> onPinCreated_;
    bool saving_ = false;
    QString error_;
};

// PIN unlock at every start: the greeting from the server, the check, the wait after too many
// wrong PINs, and the way back to sign-in (chosen, or forced once no try is left).
class PinLockState : public QObject {
    Q_OBJECT
public:
    PinLockState(ApiClient& api, QString userKey, std::function<void()> onUnlocked,
                 std::function<void()> onChangeAccount, PinClock clock = {},
                 QObject* parent = nullptr);

    QString pin;  // the field's text

    bool checking() const { return checking_; }
    // A wait is running: the field and the button are off and the error line counts down.
    bool waiting() const { return waitSeconds() > 0; }
    int waitSeconds() const;
    // No try is left: the screen is on its way back to sign-in.
    bool leaving() const { return leaving_; }
    const QString& error() const { return error_; }
    const QString& firstName() const { return firstName_; }
    QString greeting() const;

    QCoro::Task<> loadUserName();
    // Run once when the screen opens: a wait left running, or no try left, by an earlier start.
    QCoro::Task<> loadTries();
    QCoro::Task<> unlockWithPin();
    void changeAccount();

signals:
    void changed();
    void pinCleared();
    void waitEnded();
    // No try is left: the sign-in is being forgotten, `text` says why.
    void signingOut(const QString& text);

private:
    void startWait(int seconds);
    void tick();
    QCoro::Task<> signOut();
    qint64 nowMs() const;

    ApiClient* api_;
    QString userKey_;
    std::function<void()> onUnlocked_;
    std::function<void()> onChangeAccount_;
    PinClock clock_;
    bool checking_ = false;
    bool leaving_ = false;
    QString error_;
    QString firstName_;
    qint64 waitEndMs_ = 0;     // by clock_
    qint64 waitLengthMs_ = 0;  // a clock set back never makes the wait longer than this
    QTimer waitTimer_;
};

}  // namespace mivelo
