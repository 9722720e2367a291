// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/auth_page_state.h"

#include <QWidget>
#include <functional>

// Declares a widget that is also the AuthPageUi of the state it creates, so calls go both ways:
// the page drives the state, and the state asks the page for messages and dialogs. The widgets are
// pointers filled in once by the build methods and used by refresh afterwards.
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace mivelo {

class BusyButton;
class PasswordField;

// The sign-in and registration screen: one card with the form, the anti-robot question and the
// forgotten-password flow. It reports a successful sign-in through onLoginSuccess.
class AuthPage : public QWidget, public AuthPageUi {
    Q_OBJECT
public:
    // An empty clock makes the state read the system time; passing one fixes which questions are
    // drawn.
    AuthPage(ApiClient& api, std::function<void()> onLoginSuccess, AuthPageState::Clock clock = {},
             QWidget* parent = nullptr);

    // The reference is valid for as long as the page lives.
    AuthPageState& state() { return *state_; }

    void showMessage(const QString& text) override;
    QCoro::Task<std::optional<QString>> askResetEmail(QString initialEmail,
                                                      SendEmail send) override;
    QCoro::Task<std::optional<PasswordResetData>> askNewPassword(QString email,
                                                                 SendReset reset) override;

private:
    void buildHeading(QWidget* card, QVBoxLayout* layout);
    void buildFields(QWidget* card, QVBoxLayout* layout);
    QWidget* buildCaptcha(QWidget* card);
    void buildActions(QWidget* card, QVBoxLayout* layout);
    void connectControls();
    void refresh();
    void submit();

    // Created with the page as its parent, so Qt deletes it with the page.
    AuthPageState* state_;
    QLabel* subtitle_;
    // Caption and field of the first name, shown or hidden as one.
    QWidget* firstNameBox_;
    QLineEdit* firstName_;
    QLineEdit* email_;
    PasswordField* password_;
    QLabel* question_;
    QLineEdit* answer_;
    QToolButton* newQuestion_;
    QPushButton* forgot_;
    BusyButton* submit_;
    QPushButton* cancel_;
    QPushButton* toggle_;
};

}  // namespace mivelo
