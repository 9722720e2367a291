// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>

#include <functional>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace mivelo {

// The library's entry point: prepares the installation, restores the stored sign-in, then puts the
// shell on screen. Nothing is drawn before the first two steps have finished.
// The shell goes to `present` when given (the host program frames and shows it), else it is shown.
QCoro::Task<> main(std::function<void(QWidget* shell)> present = {});

// What the host program hands over: its arguments (UTF-8, without the program path; not used
// here) and who puts the shell's window on screen.
struct HostHandoff {
    std::vector<std::string> arguments;
    std::function<void(QWidget* shell)> present;
};

// Starts main() on the application's event loop and runs that loop; returns its exit code.
int runApplication(QApplication& app, HostHandoff host = {});

}  // namespace mivelo
