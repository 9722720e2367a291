// SPDX-License-Identifier: GPL-3.0-or-later
// The client as the program `mivelo` starts it, to its first frame.
#include "app/startup/main.h"
#include "first_frame.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    mivelo::bench::exitAtFirstFrame(app);
    return mivelo::runApplication(app);
}
