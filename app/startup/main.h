// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace mivelo {

// The library's entry point: prepares the installation, restores the stored sign-in, then puts the
// shell on screen. Nothing is drawn before the first two steps have finished.
// The shell goes to `present` when given (the host program frames and shows it), else it is shown.
// `statementFiles` wait in the shell until the person has unlocked, then open one by one.
QCoro::Task<> main(std::function<void(QWidget* shell)> present = {},
                   QStringList statementFiles = {});

// The files among the program's arguments (the desktop gives it the files a person opens with
// it): every argument that is not an option, as an absolute path against `workingFolder`, a
// "file:" address as its local path. Empty arguments and other addresses are left out.
QStringList statementFilesOf(const std::vector<std::string>& arguments,
                             const QString& workingFolder);

// What the host program hands over: its arguments (UTF-8, without the program path: the files to
// import) and who puts the shell's window on screen.
struct HostHandoff {
    std::vector<std::string> arguments;
    std::function<void(QWidget* shell)> present;
};

// Starts main() on the application's event loop and runs that loop; returns its exit code.
int runApplication(QApplication& app, HostHandoff host = {});

}  // namespace mivelo
