// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up bench's reference: an empty Qt Widgets window, to its first frame.
#include "first_frame.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    mivelo::bench::exitAtFirstFrame(app);
    QWidget window;
    window.resize(1100, 760);  // the client's window size
    window.show();
    return app.exec();
}
