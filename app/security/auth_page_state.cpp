#include "app/security/auth_page_state.h"

#include "app/api/api_client.h"
#include "app/api/errors.h"

#include <QPointer>
#include <chrono>

namespace mivelo {

AuthPageState::AuthPageState(ApiClient& api, AuthPageUi& ui, std::function<void()> onLoginSuccess, Clock clock,
                             QObject* parent)
    : QObject(parent), api_(&api), ui_(&ui), onLoginSuccess_(std::move(onLoginSuccess)), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] {
            using namespace std::chrono;
            return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        };
    generateCaptcha();
}

void AuthPageState::generateCaptcha() {
    captcha_ = Captcha::fromMicroseconds(clock_());
    captchaAnswer.clear();
    emit changed();
}

void AuthPageState::toggleMode() {
    isLogin_ = !isLogin_;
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

QObject* AuthPageState::beginCall() {
    call_ = new QObject(this);
    setLoading(true);
    return call_;
}

void AuthPageState::endCall(QPointer<QObject> call) {
    if (!call) return;
    delete call.data();
    setLoading(false);
}

void AuthPageState::cancel() {
    if (!call_) return;
    QObject* call = call_.data();
    call_ = nullptr;
    // The form first: deleting the call aborts its request, and the flow that awaited it ends
    // there, at once, without a message.
    setLoading(false);
    delete call;
}

QCoro::Task<> AuthPageState::authenticate() {
    if (!captchaValid()) {
        ui_->showMessage(QStringLiteral("Réponse incorrecte. Vérifie le calcul anti-robot."));
        generateCaptcha();
        co_return;
    }
    const QString mail = email.trimmed();
    const QString pass = password;
    const QString name = firstName.trimmed();
    if (mail.isEmpty() || pass.isEmpty()) {
        ui_->showMessage(QStringLiteral("Veuillez remplir tous les champs."));
        co_return;
    }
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
    if (!self) co_return;
    if (failed && !call) co_return;  // cancelled
    if (failed) {
        ui_->showMessage(failure);
        generateCaptcha();
    } else {
        ui_->showMessage(login ? QStringLiteral("Connexion réussie !") : QStringLiteral("Compte créé avec succès !"));
        if (onLoginSuccess_) onLoginSuccess_();
        if (!self) co_return;
    }
    endCall(call);
}

QCoro::Task<> AuthPageState::forgotPassword() {
    QPointer<AuthPageState> self(this);
    const std::optional<QString> chosen = co_await ui_->askResetEmail(email.trimmed());
    if (!self || !chosen || chosen->trimmed().isEmpty()) co_return;
    const QString mail = chosen->trimmed();

    const QPointer<QObject> call = beginCall();
    QString failure;
    bool failed = false;
    try {
        co_await api_->forgotPassword(mail, call);
    } catch (const std::exception& e) {
        failed = true;
        failure = userFacingText(displayTextOf(e), QStringLiteral("Impossible d’envoyer le code de réinitialisation."));
    }
    if (!self || !call) co_return;  // closed, or cancelled
    endCall(call);
    if (failed) {
        ui_->showMessage(failure);
        co_return;
    }
    co_await completePasswordReset(mail);
}

QCoro::Task<> AuthPageState::completePasswordReset(QString mail) {
    QPointer<AuthPageState> self(this);
    const std::optional<PasswordResetData> data = co_await ui_->askNewPassword(mail);
    if (!self || !data) co_return;

    const QPointer<QObject> call = beginCall();
    try {
        const Json reply = co_await api_->resetPassword(data->code, mail, data->newPassword, call);
        if (!self) co_return;
        const auto message = reply.find("message");
        ui_->showMessage(message != reply.end() && !message->is_null()
                             ? jsonTextForm(*message)
                             : QStringLiteral("Mot de passe réinitialisé. Vous pouvez vous connecter."));
        password.clear();
    } catch (const std::exception& e) {
        if (!self || !call) co_return;  // closed, or cancelled
        ui_->showMessage(userFacingText(displayTextOf(e), QStringLiteral("Code invalide ou expiré.")));
    }
    endCall(call);
}

}  // namespace mivelo
