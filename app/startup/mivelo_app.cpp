#include "app/startup/mivelo_app.h"

#include "app/startup/auth_gate.h"

#include <QStackedWidget>

namespace mivelo {

MiveloApp::MiveloApp(QString startupProblem, QWidget* parent) : QMainWindow(parent), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("miveloApp"));
    setWindowTitle(QStringLiteral("Mivelo"));
    setMinimumSize(420, 560);
    resize(1100, 760);
    setCentralWidget(stack_);
    push(new AuthGate(std::move(startupProblem)));
}

void MiveloApp::push(QWidget* screen) {
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
}

void MiveloApp::resetTo(QWidget* screen) {
    while (stack_->count() > 0) {
        QWidget* old = stack_->widget(0);
        stack_->removeWidget(old);
        old->deleteLater();
    }
    push(screen);
}

QWidget* MiveloApp::currentScreen() const { return stack_->currentWidget(); }

}  // namespace mivelo
