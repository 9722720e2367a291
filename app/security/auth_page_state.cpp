// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/auth_page_state.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"

#include <QPointer>
#include <chrono>

namespace mivelo {

// Runs sign-in, registration and the password reset as coroutines that check the input, send a
// request and report through AuthPageUi. A server call is represented by a small QObject:
// beginCall creates it and marks the form busy, endCall deletes it and frees the form, and cancel
// does so early. After a wait, the coroutines check a QPointer to the state before touching
// members, then the call's pointer to recognise a cancellation. Changes made through the methods
// are announced with changed.
AuthPageState::AuthPageState(ApiClient& api, AuthPageUi& ui, std::function<void()> onLoginSuccess,
                             Clock clock, QObject* parent)
    : QObject(parent),
      api_(&api),
      ui_(&ui),
      onLoginSuccess_(std::move(onLoginSuccess)),
      clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] {
            using namespace std::chrono;
            return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        };
    // Needs clock_, so it comes after the default clock is installed.
    generateCaptcha();
}

void AuthPageState::generateCaptcha() {
    captcha_ = Captcha::fromMicroseconds(clock_());
    // An answer typed for the previous question must not be tested against the new one.
    captchaAnswer.clear();
    emit changed();
}

void AuthPageState::toggleMode() {
    isLogin_ = !isLogin_;
    // Also emits changed, which makes the new mode visible.
    generateCaptcha();
}

void AuthPageState::toggleObscurePassword() {
    obscurePassword_ = !obscurePassword_;
    emit changed();
}

void AuthPageState::setLoading(bool loading) {
    loading_ = loading;
    emit changed();
}

// call_ is set before setLoading emits changed, so whatever reacts to the signal already finds a
// call that can be cancelled.
QObject* AuthPageState::beginCall() {
    call_ = new QObject(this);
    setLoading(true);
    return call_;
}

void AuthPageState::endCall(QPointer<QObject> call) {
    // Null once cancel() has deleted the call. Stopping here keeps a late ending from freeing the
    // form while a newer call is running.
    if (!call) return;
    delete call.data();
    setLoading(false);
}

void AuthPageState::cancel() {
    if (!call_) return;
    QObject* call = call_.data();
    // Cleared before changed is emitted and the call deleted, so a nested cancel() returns at once
    // instead of deleting the object twice.
    call_ = nullptr;
    // The form first: deleting the call aborts its request, and the flow that awaited it ends
    // there, at once, without a message.
    setLoading(false);
    delete call;
}

QCoro::Task<> AuthPageState::authenticate() {
    // Checked before anything else. A wrong answer brings a new question, while the refusals below
    // keep the question and its answer.
    if (!captchaValid()) {
        ui_->showMessage(QStringLiteral("Réponse incorrecte. Vérifie le calcul anti-robot."));
        generateCaptcha();
        co_return;
    }
    // Copies, because the members can change or vanish during the request. The password is not
    // trimmed: spaces may belong to it.
    const QString mail = email.trimmed();
    const QString pass = password;
    const QString name = firstName.trimmed();
    if (mail.isEmpty() || pass.isEmpty()) {
        ui_->showMessage(QStringLiteral("Veuillez remplir tous les champs."));
        co_return;
    }
    // Applies to both modes: 5 characters are refused here, 6 go to the server.
    if (pass.size() < 6) {
        ui_->showMessage(QStringLiteral("Le mot de passe doit contenir au moins 6 caractères."));
        co_return;
    }
    if (!isLogin_ && name.isEmpty()) {
        ui_->showMessage(QStringLiteral("Veuillez renseigner votre prénom."));
        co_return;
    }

    QPointer<AuthPageState> self(this);
    const bool login = isLogin_;
    const QPointer<QObject> call = beginCall();
    QString failure;
    bool failed = false;
    try {
        if (login)
            co_await api_->login(mail, pass, call);
        else
            co_await api_->registerUser(mail, name, pass, call);
    } catch (const std::exception& e) {
        failed = true;
        failure = userFacingText(displayTextOf(e), QStringLiteral("Une erreur est survenue."));
    }
    // The state is tested first, since nothing else may be touched once it is gone. A failure with
    // a null call is the abort caused by cancel() and stays silent. A success with a null call
    // goes on: the message and onLoginSuccess_ still run, and endCall then does nothing.
    if (!self) co_return;
    if (failed && !call) co_return;  // cancelled
    if (failed) {
        ui_->showMessage(failure);
        generateCaptcha();
    } else {
        ui_->showMessage(login ? QStringLiteral("Connexion réussie !")
                               : QStringLiteral("Compte créé avec succès !"));
        if (onLoginSuccess_) onLoginSuccess_();
        // The callback may have destroyed the page and this state with it.
        if (!self) co_return;
    }
    endCall(call);
}

QCoro::Task<> AuthPageState::forgotPassword() {
    QPointer<AuthPageState> self(this);
    // Captures the guarded pointer rather than this, so the dialog can call it after the state is
    // gone and simply get false.
    AuthPageUi::SendEmail send = [self](QString mail) {
        return sendResetCode(self, std::move(mail));
    };
    QCoro::Task<std::optional<QString>> asking = ui_->askResetEmail(email.trimmed(), send);
    const std::optional<QString> sent = co_await asking;
    if (!self || !sent) co_return;
    QCoro::Task<> completing = completePasswordReset(sent->trimmed());
    co_await completing;
}

QCoro::Task<bool> AuthPageState::sendResetCode(QPointer<AuthPageState> self, QString email) {
    const QString mail = email.trimmed();
    if (!self || mail.isEmpty()) co_return false;
    const QPointer<QObject> call = self->beginCall();
    QString failure;
    bool failed = false;
    try {
        QCoro::Task<Json> sending = self->api_->forgotPassword(mail, call);
        co_await sending;
    } catch (const std::exception& e) {
        failed = true;
        failure = userFacingText(
            displayTextOf(e), QStringLiteral("Impossible d’envoyer le code de réinitialisation."));
    }
    // A cancelled call counts as not sent even if the request succeeded, and the form was already
    // freed by cancel().
    if (!self || !call) co_return false;  // closed, or cancelled
    self->endCall(call);
    if (failed) self->ui_->showMessage(failure);
    co_return !failed;
}

QCoro::Task<> AuthPageState::completePasswordReset(QString mail) {
    QPointer<AuthPageState> self(this);
    AuthPageUi::SendReset reset = [self, mail](PasswordResetData data) {
        return resetPassword(self, mail, std::move(data));
    };
    QCoro::Task<std::optional<PasswordResetData>> asking = ui_->askNewPassword(mail, reset);
    co_await asking;
}

QCoro::Task<bool> AuthPageState::resetPassword(QPointer<AuthPageState> self, QString email,
                                               PasswordResetData data) {
    if (!self) co_return false;
    const QPointer<QObject> call = self->beginCall();
    bool done = false;
    try {
        QCoro::Task<Json> resetting =
            self->api_->resetPassword(data.code, email, data.newPassword, call);
        const Json reply = co_await resetting;
        // Only the state is tested here, not the call: once a reply has arrived, the reset counts
        // as done even if it was cancelled meanwhile.
        if (!self) co_return false;
        const auto message = reply.find("message");
        self->ui_->showMessage(
            message != reply.end() && !message->is_null()
                ? jsonTextForm(*message)
                : QStringLiteral("Mot de passe réinitialisé. Vous pouvez vous connecter."));
        // The typed password is out of date now. The changed signal from endCall makes the page
        // empty its field.
        self->password.clear();
        done = true;
    } catch (const std::exception& e) {
        if (!self || !call) co_return false;  // closed, or cancelled
        self->ui_->showMessage(
            userFacingText(displayTextOf(e), QStringLiteral("Code invalide ou expiré.")));
    }
    self->endCall(call);
    co_return done;
}

}  // namespace mivelo
