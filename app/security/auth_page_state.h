// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/captcha.h"
#include "app/security/password_reset.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace mivelo {

class ApiClient;

// What the sign-in screen asks of the person in front of it.
class AuthPageUi {
public:
    virtual ~AuthPageUi() = default;
    // A transient message that replaces the one shown.
    virtual void showMessage(const QString& text) = 0;
    // The forgotten-password dialogs. Each hands what was typed to its operation and stays open
    // while it runs; it closes with what was sent once the operation answered true, and stays as
    // typed when it answered false (it has told the person why). Nothing when cancelled or dismissed.
    using SendEmail = std::function<QCoro::Task<bool>(QString)>;
    using SendReset = std::function<QCoro::Task<bool>(PasswordResetData)>;
    virtual QCoro::Task<std::optional<QString>> askResetEmail(QString initialEmail,
                                                              SendEmail send) = 0;
    virtual QCoro::Task<std::optional<PasswordResetData>> askNewPassword(QString email,
                                                                         SendReset reset) = 0;
};

// Sign-in and registration: the form's texts, the anti-robot question, and the server calls.
class AuthPageState : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::int64_t()>;  // microseconds since the epoch

    AuthPageState(ApiClient& api, AuthPageUi& ui, std::function<void()> onLoginSuccess,
                  Clock clock = {}, QObject* parent = nullptr);

    // Form texts, kept in step with the fields.
    QString captchaAnswer, email, password, firstName;

    bool isLogin() const { return isLogin_; }
    bool loading() const { return loading_; }
    bool obscurePassword() const { return obscurePassword_; }
    const Captcha& captcha() const { return captcha_; }

    void generateCaptcha();
    bool captchaValid() const { return captcha_.accepts(captchaAnswer); }
    void toggleMode();
    void toggleObscurePassword();

    // Stops the server call in flight ("Annuler"): the form is free again at once, as typed, and
    // the call ends without a word. A sign-in the server had already granted still goes through.
    void cancel();

    QCoro::Task<> authenticate();
    QCoro::Task<> forgotPassword();
    QCoro::Task<> completePasswordReset(QString email);

signals:
    void changed();

private:
    void setLoading(bool loading);
    // A server call: busy until it ends, and tied to an object of its own, whose deletion (by
    // cancel() or with this state) aborts the call's request.
    QObject* beginCall();
    // Frees the form after `call`, unless it was cancelled (the form was freed then).
    void endCall(QPointer<QObject> call);
    // The two requests of the password reset, run by the dialogs; true when the server agreed.
    static QCoro::Task<bool> sendResetCode(QPointer<AuthPageState> self, QString email);
    static QCoro::Task<bool> resetPassword(QPointer<AuthPageState> self, QString email,
                                           PasswordResetData data);

    ApiClient* api_;
    AuthPageUi* ui_;
    std::function<void()> onLoginSuccess_;
    Clock clock_;
    Captcha captcha_;
    bool isLogin_ = true;
    bool loading_ = false;
    bool obscurePassword_ = true;
    QPointer<QObject> call_;  // the server call in flight
};

}  // namespace mivelo
