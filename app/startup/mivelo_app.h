// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMainWindow>
#include <QPointer>

class QStackedWidget;

namespace mivelo {

class AuthGate;
class HomePage;
class PendingStatementFiles;

// The application shell: the main window and its stack of screens. Screens never navigate by
// themselves: the gate and its callbacks decide what is shown.
//
// Statement files given to the program, or dropped on its window, wait in the shell until the
// person is signed in and has entered the PIN; then each opens in its preview over the home
// screen, one at a time, once the home screen has loaded the person's accounts and no other sheet
// is open there. A file that cannot be read is
// told in the message bar.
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

    PendingStatementFiles* statementFiles() const { return statements_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void watch(QWidget* screen);
    void gateChanged();
    AuthGate* gate() const;
    // The home screen the files go to: the gate's, on top, unlocked; none otherwise.
    HomePage* unlockedHome() const;
    void takeStatementFile();

    QStackedWidget* stack_;
    PendingStatementFiles* statements_;
    QPointer<HomePage> watchedHome_;
};

}  // namespace mivelo
