// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/security/security_settings_state.h"

#include "app/api/api_client.h"
#include "app/api/received_reply.h"
#include "app/common/errors.h"
#include "app/security/app_lock.h"

#include <QPointer>

namespace mivelo {

// Runs the three actions of the security settings as coroutines: changing the PIN through AppLock,
// and changing the password or deleting the account through the ApiClient. Each one tests its
// input first, raises a busy flag while it waits and tells the page of it through changed(), then
// reports the outcome through ui_. The page may be deleted during a wait, so members are used
// after a co_await only once a QPointer to the state has been tested. The ApiClient and the page
// are kept as plain pointers and must outlive the work that uses them.
SecuritySettingsState::SecuritySettingsState(ApiClient& api, QString userKey,
                                             SecuritySettingsUi& ui, PinClock clock,
                                             QObject* parent)
    : QObject(parent),
      api_(&api),
      userKey_(std::move(userKey)),
      ui_(&ui),
      clock_(std::move(clock)) {}

// The enumerators Current, New and Confirmation serve as indexes 0, 1 and 2 into obscured_, which
// has three entries: another enumerator would need a longer array.
void SecuritySettingsState::toggleObscured(PasswordField field) {
    obscured_[int(field)] = !obscured_[int(field)];
    emit changed();
}

// The three texts are copied and trimmed up front, so typing during the waits changes neither the
// PIN checked nor the one stored: " 123456 " counts as 123456. The form's own rules come before
// verifyPin(), so a malformed or mismatched entry does not use up a try.
QCoro::Task<> SecuritySettingsState::changePin() {
    const QString oldValue = oldPin.trimmed();
    const QString newValue = newPin.trimmed();
    const QString confirmed = pinConfirmation.trimmed();
    if (!AppLock::isSixDigits(oldValue) || !AppLock::isSixDigits(newValue)) {
        ui_->showMessage(QStringLiteral("Les codes PIN doivent contenir 6 chiffres."));
        co_return;
    }
    if (newValue != confirmed) {
        ui_->showMessage(QStringLiteral("Les deux nouveaux codes PIN ne correspondent pas."));
        co_return;
    }

    // Two flags are needed because the work has two waits, the check and then the store. Between
    // them checkingPin_ falls and savingPin_ rises without a suspension, so no second press can
    // slip in.
    if (checkingPin_ || savingPin_) co_return;  // one check of the old PIN at a time
    QPointer<SecuritySettingsState> self(this);
    const QString key = userKey_;
    // The check runs before the button is disabled, as the unlock screen's does.
    checkingPin_ = true;
    PinCheck check;
    try {
        QCoro::Task<PinCheck> verifying = AppLock::verifyPin(key, oldValue, clock_);
        check = co_await verifying;
    } catch (const std::exception&) {
        // The store could not be read: say so rather than leave the press unanswered.
        if (!self) co_return;
        // Lowered on the failure path too, otherwise each later press would return at the guard
        // above.
        checkingPin_ = false;
        ui_->showMessage(QStringLiteral("Impossible de vérifier l’ancien code PIN."));
        co_return;
    }
    // This test has to come before any member is touched: the coroutine resumes even if the state
    // was deleted meanwhile.
    if (!self) co_return;
    checkingPin_ = false;
    switch (check.result) {
        case PinCheck::Result::Right:
            break;
        case PinCheck::Result::Wrong:
        case PinCheck::Result::Waiting:
            // A wrong PIN can itself start a wait, so both results share this choice: waitSeconds
            // of 30 shows the text for 30 seconds, 0 shows the plain refusal.
            ui_->showMessage(check.waitSeconds > 0 ? AppLock::waitText(check.waitSeconds)
                                                   : QStringLiteral("Ancien code PIN incorrect."));
            co_return;
        case PinCheck::Result::TooManyFailures: {
            QString failure;
            try {
                QCoro::Task<> leaving = AppLock::signOutAfterTooManyFailures(api_, key);
                co_await leaving;
            } catch (const std::exception& e) {
                // A failed sign-out is only noted here. The page is still sent to the sign-in
                // screen below, with the reason added to the message.
                failure = displayTextOf(e);
            }
            if (!self) co_return;
            ui_->showMessage(failure.isEmpty() ? AppLock::tooManyFailuresText()
                                               : AppLock::tooManyFailuresText() + QLatin1Char(' ') +
                                                     signOutFailedPrefix() + failure);
            // Comes after the message and is the last use of a member, since the page may be taken
            // down in response.
            ui_->signedOut();
            co_return;
        }
        case PinCheck::Result::Busy:
            co_return;
    }

    savingPin_ = true;
    emit changed();
    bool stored = true;
    try {
        QCoro::Task<> storing = AppLock::setPin(key, newValue);
        co_await storing;
    } catch (const std::exception&) {
        stored = false;
    }
    if (!self) co_return;
    if (stored) {
        // The texts are emptied before changed() is emitted below, so its listeners find empty
        // fields and a lowered savingPin_ together. After a failure the texts stay for another
        // try.
        oldPin.clear();
        newPin.clear();
        pinConfirmation.clear();
        ui_->showMessage(QStringLiteral("Code PIN modifié avec succès."));
    } else {
        ui_->showMessage(QStringLiteral("Impossible de modifier le code PIN."));
    }
    savingPin_ = false;
    emit changed();
}

QCoro::Task<> SecuritySettingsState::changePassword() {
    // Passwords are taken exactly as typed: spaces are part of them.
    const QString current = currentPassword;
    const QString chosen = newPassword;
    const QString confirmed = passwordConfirmation;
    if (current.isEmpty() || chosen.isEmpty() || confirmed.isEmpty()) {
        ui_->showMessage(QStringLiteral("Veuillez remplir tous les champs."));
        co_return;
    }
    // Spaces count towards the length: "abc de" has 6 characters and passes, "abcde" has 5 and is
    // refused.
    if (chosen.size() < 6) {
        ui_->showMessage(
            QStringLiteral("Le nouveau mot de passe doit contenir au moins 6 caractères."));
        co_return;
    }
    if (chosen != confirmed) {
        ui_->showMessage(QStringLiteral("Les deux nouveaux mots de passe ne correspondent pas."));
        co_return;
    }

    QPointer<SecuritySettingsState> self(this);
    savingPassword_ = true;
    emit changed();
    QString failure;
    bool changedOnServer = true;
    try {
        QCoro::Task<Json> sending = api_->changePassword(current, chosen);
        co_await sending;
    } catch (const std::exception& e) {
        changedOnServer = false;
        // The text is copied out here because the exception ends with this block, while the
        // message is shown after the test of self.
        failure = userFacingText(displayTextOf(e),
                                 QStringLiteral("Impossible de modifier le mot de passe."));
    }
    if (!self) co_return;
    if (changedOnServer) {
        currentPassword.clear();
        newPassword.clear();
        passwordConfirmation.clear();
        ui_->showMessage(QStringLiteral("Mot de passe modifié avec succès."));
    } else {
        ui_->showMessage(failure);  // the fields keep what was typed
    }
    savingPassword_ = false;
    emit changed();
}

// The password is taken by value so that the coroutine owns it across its waits. The outcome goes
// back to the caller; the page hears of it through ui_ only when the account was closed.
QCoro::Task<SecuritySettingsState::Closing> SecuritySettingsState::closeAccount(QString password) {
    using Result = Closing::Result;
    if (password.isEmpty())
        co_return Closing{Result::Refused,
                          QStringLiteral("Saisissez votre mot de passe pour confirmer.")};
    // A call made while another is running gets Refused with an empty message, so the caller must
    // be ready for a refusal without text.
    if (closingAccount_) co_return Closing{Result::Refused, {}};
    QPointer<SecuritySettingsState> self(this);
    // Local copies let the steps after the request go on without the state: if the page is closed
    // meanwhile, the account is still forgotten on this computer.
    ApiClient* api = api_;
    const QString key = userKey_;
    closingAccount_ = true;
    emit changed();
    JsonBody body = JsonBody::object();
    body["password"] = password.toStdString();
    Closing closing;
    int status = 0;  // none while no reply came
    try {
        QCoro::Task<ReceivedReply> sending =
            api->receive(QStringLiteral("DELETE"), QStringLiteral("/me"), std::move(body));
        const ReceivedReply reply = co_await sending;
        // Saved before acceptReply() can throw, because the catch block tells the cases apart by
        // it: 403 gives WrongPassword, 500 gives Refused, and so does 0 when receive() itself
        // threw.
        status = reply.status;
        acceptReply(reply);  // throws the server's refusal in its words
        closing.result = Result::Closed;
    } catch (const std::exception& e) {
        closing.message =
            userFacingText(displayTextOf(e), QStringLiteral("Impossible de supprimer le compte."));
        closing.result = status == 403 ? Result::WrongPassword : Result::Refused;
    }
    if (closing.result != Result::Closed) {
        // Only the flag and the signal depend on the state still existing; the caller gets the
        // refusal either way.
        if (self) {
            closingAccount_ = false;
            emit changed();
        }
        co_return closing;
    }
    // The account is gone on the server whatever happens here: nothing of it is kept on this
    // computer, and the sign-in screen follows even when the store fails to erase it.
    try {
        QCoro::Task<> forgetting = AppLock::forgetAccount(api, key);
        co_await forgetting;
    } catch (const std::exception& e) {
        // The result stays Closed; a message beside it means that erasing the local data failed.
        closing.message = signOutFailedPrefix() + displayTextOf(e);
    }
    // With the state gone there is no page to inform, so neither the message nor signedOut()
    // follows.
    if (!self) co_return closing;
    closingAccount_ = false;
    ui_->showMessage(closing.message.isEmpty() ? QStringLiteral("Votre compte a été supprimé.")
                                               : closing.message);
    ui_->signedOut();
    co_return closing;
}

}  // namespace mivelo
