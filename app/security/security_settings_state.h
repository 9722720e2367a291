#pragma once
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
};

// Change of the account's PIN (kept on this computer) and of its password (kept by the server).
// The two forms are independent: one may be saving while the other is used.
class SecuritySettingsState : public QObject {
    Q_OBJECT
public:
    SecuritySettingsState(ApiClient& api, QString userKey, SecuritySettingsUi& ui, QObject* parent = nullptr);

    const QString& userKey() const { return userKey_; }

    // Field texts, kept in step with the fields; the state empties them after a successful change.
    QString oldPin, newPin, pinConfirmation;
    QString currentPassword, newPassword, passwordConfirmation;

    bool savingPin() const { return savingPin_; }
    bool savingPassword() const { return savingPassword_; }

    // Whether each password field shows bullets (all do at first).
    enum class PasswordField { Current, New, Confirmation };
    bool obscured(PasswordField field) const { return obscured_[int(field)]; }
    void toggleObscured(PasswordField field);

    QCoro::Task<> changePin();
    QCoro::Task<> changePassword();

signals:
    void changed();

private:
    ApiClient* api_;
    QString userKey_;
    SecuritySettingsUi* ui_;
    bool savingPin_ = false;
    bool savingPassword_ = false;
    bool obscured_[3] = {true, true, true};
};

}  // namespace mivelo
