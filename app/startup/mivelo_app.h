// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMainWindow>

class QStackedWidget;

namespace mivelo {

// The application shell: the main window and its stack of screens. Screens never navigate by
// themselves: the gate and its callbacks decide what is shown.
class MiveloApp : public QMainWindow {
    Q_OBJECT
public:
    explicit MiveloApp(QString startupProblem = {}, QWidget* parent = nullptr);

    // Shows the screen on top of the current ones (the shell takes ownership).
    void push(QWidget* screen);
    // Removes this screen (the one on top) and deletes it; the screen below shows again.
    void pop(QWidget* screen);
    // Replaces every screen by this one.
    void resetTo(QWidget* screen);
    QWidget* currentScreen() const;

private:
    QStackedWidget* stack_;
};

}  // namespace mivelo
