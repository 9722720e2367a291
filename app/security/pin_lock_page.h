// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/pin_states.h"

#include <QWidget>

// Declares the unlock screen, a thin view over PinLockState: the widgets pass input to the state,
// and refresh() redraws them from it. The two callbacks given to the constructor are where the
// user leaves the page.
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mivelo {

class BusyButton;
class FormError;
class PasswordField;

// The PIN asked at every start before any budget data is shown.
class PinLockPage : public QWidget {
    Q_OBJECT
public:
    PinLockPage(ApiClient& api, QString userKey, std::function<void()> onUnlocked,
                std::function<void()> onChangeAccount, PinClock clock = {},
                QWidget* parent = nullptr);
    PinLockState& state() { return *state_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeading(QWidget* card, QVBoxLayout* layout);
    void buildForm(QWidget* card, QVBoxLayout* layout);
    void connectControls();
    void unlock();
    void refresh();

    // Created with the page as its QObject parent, so it is deleted with the page.
    PinLockState* state_;
    QLabel* greeting_;
    PasswordField* pin_;
    FormError* error_;
    BusyButton* unlockButton_;
    QPushButton* changeAccount_;
};

}  // namespace mivelo
