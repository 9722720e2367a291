// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/security_settings_state.h"

#include <QWidget>

class QBoxLayout;
class QLayout;

namespace mivelo {

class BusyButton;
class Card;
class PasswordField;

// The "Sécurité" page, opened from the home screen's menu as a full page: changes the PIN of the
// signed-in account and its password, and closes the account (« Supprimer mon compte »). The back
// arrow emits backRequested(); whoever showed the page removes it (and deletes it, which ends any
// message it would still show). signInRequired() follows the last wrong old PIN, and the closing
// of the account.
class SecuritySettingsPage : public QWidget, public SecuritySettingsUi {
    Q_OBJECT
public:
    SecuritySettingsPage(ApiClient& api, QString userKey, QWidget* parent = nullptr);

    SecuritySettingsState& state() { return *state_; }

    void showMessage(const QString& text) override;
    void signedOut() override;

signals:
    void backRequested();
    // The sign-in is gone (no PIN try left, or no account any more): whoever showed the page
    // leaves for the sign-in screen.
    void signInRequired();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildAppBar();
    Card* buildPinCard(QWidget* inner);
    Card* buildPasswordCard(QWidget* inner);
    Card* buildCloseCard(QWidget* inner);
    QLayout* buildCards(QWidget* inner, Card* pinCard, Card* passwordCard, Card* closeCard);
    void connectFields();
    void arrangeCards();
    void refresh();
    void changePin();
    void changePassword();
    void closeAccount();

    SecuritySettingsState* state_;
    PasswordField* oldPin_;
    PasswordField* newPin_;
    PasswordField* pinConfirmation_;
    BusyButton* pinButton_;
    PasswordField* currentPassword_;
    PasswordField* newPassword_;
    PasswordField* passwordConfirmation_;
    BusyButton* passwordButton_;
    BusyButton* closeAccountButton_;
    QBoxLayout* cards_;
    QWidget* cardsBox_;
};

}  // namespace mivelo
