// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/app_lock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace mivelo {

class ApiClient;

// What the security settings ask of the page that shows them.
class SecuritySettingsUi {
public:
    virtual ~SecuritySettingsUi() = default;
    // A transient message that replaces the one shown.
    virtual void showMessage(const QString& text) = 0;
    // The sign-in was forgotten (no PIN try left): leave for the sign-in screen.
    virtual void signedOut() = 0;
};

// Change of the account's PIN (kept on this computer) and of its password (kept by the server), and
// the closing of the account. The two forms are independent: one may be saving while the other is
// used. The old PIN is the
// same secret as the unlock screen's, so its checks count in the same tries (waits, sign-out).
class SecuritySettingsState : public QObject {
    Q_OBJECT
public:
    SecuritySettingsState(ApiClient& api, QString userKey, SecuritySettingsUi& ui,
                          PinClock clock = {}, QObject* parent = nullptr);

    const QString& userKey() const { return userKey_; }

    // Field texts, kept in step with the fields; the state empties them after a successful change.
    QString oldPin, newPin, pinConfirmation;
    QString currentPassword, newPassword, passwordConfirmation;

    bool savingPin() const { return savingPin_; }
    // The old PIN is being checked (the button is not busy yet; a second press is ignored).
    bool checkingPin() const { return checkingPin_; }
    bool savingPassword() const { return savingPassword_; }

    // Whether each password field shows bullets (all do at first).
    enum class PasswordField { Current, New, Confirmation };
    bool obscured(PasswordField field) const { return obscured_[int(field)]; }
    void toggleObscured(PasswordField field);

    QCoro::Task<> changePin();
    QCoro::Task<> changePassword();

    // What closing the account came to.
    struct Closing {
        enum class Result {
            Closed,         // the server deleted it; this computer forgot it (signedOut followed)
            WrongPassword,  // the server refused the password: the field is to be emptied
            Refused,        // anything else: nothing typed to be lost
        };
        Result result = Result::Refused;
        QString message;  // why it was not closed; after Closed, a store that failed to forget
    };
    // Closes the account on the server (DELETE /me with the password, as typed), then forgets the
    // sign-in and the account's PIN on this computer, says so and leaves for the sign-in screen
    // (signedOut). Never throws.
    QCoro::Task<Closing> closeAccount(QString password);
    bool closingAccount() const { return closingAccount_; }

signals:
    void changed();

private:
    ApiClient* api_;
    QString userKey_;
    SecuritySettingsUi* ui_;
    PinClock clock_;
    bool checkingPin_ = false;
    bool savingPin_ = false;
    bool savingPassword_ = false;
    bool closingAccount_ = false;
    bool obscured_[3] = {true, true, true};
};

}  // namespace mivelo
