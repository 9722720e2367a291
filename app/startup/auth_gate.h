// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/startup/auth_gate_state.h"

#include <QWidget>

namespace mivelo {

// The shell's first screen: shows sign-in, the loading circle, PIN creation, PIN unlock or the
// home screen, as its state decides, and rebuilds whenever that state changes.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    explicit AuthGate(ApiClient& api, QWidget* parent = nullptr);

    AuthGateState& state() { return *state_; }
    GateScreen shownScreen() const { return shown_; }
    QWidget* currentScreen() const { return current_; }

signals:
    // Another screen is shown (sign-in, PIN, home…).
    void screenChanged();

private:
    void rebuild();
    QWidget* makeScreen(GateScreen screen);
    QWidget* centredMessage(const QString& text, bool withActions);
    void signedOut();

    AuthGateState* state_;
    GateScreen shown_;
    int shownLogin_ = 0;
    QWidget* current_ = nullptr;
};

}  // namespace mivelo
