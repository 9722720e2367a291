#pragma once
#include <QCoroTask>

class QApplication;

namespace mivelo {

// The library's entry point: prepares the installation, restores the stored sign-in, then puts the
// shell on screen. Nothing is drawn before the first two steps have finished.
QCoro::Task<> main();

// Starts main() on the application's event loop and runs that loop; returns its exit code.
int runApplication(QApplication& app);

}  // namespace mivelo
