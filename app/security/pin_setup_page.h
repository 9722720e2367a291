// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/security/pin_states.h"

#include <QWidget>

class QLabel;

namespace mivelo {

class BusyButton;
class FormError;
class PasswordField;

// PIN creation for an account that has none on this computer yet.
class PinSetupPage : public QWidget {
    Q_OBJECT
public:
    PinSetupPage(QString userKey, std::function<void()> onPinCreated, QWidget* parent = nullptr);
    PinSetupState& state() { return *state_; }

private:
    void save();
    void refresh();

    PinSetupState* state_;
    PasswordField* pin_;
    PasswordField* confirmation_;
    QLabel* pinCounter_;
    QLabel* confirmationCounter_;
    FormError* error_;
    BusyButton* saveButton_;
};

}  // namespace mivelo
