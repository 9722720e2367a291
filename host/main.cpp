#include "app/startup/main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return mivelo::runApplication(app);
}
