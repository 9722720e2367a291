// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/mivelo_app.h"

#include "app/api/api_client.h"
#include "app/startup/auth_gate.h"
#include "app/ui/message_bar.h"
#include "app/ui/wheel_guard.h"

#include <QApplication>
#include <QStackedWidget>

namespace mivelo {

MiveloApp::MiveloApp(QString startupProblem, QWidget* parent)
    : QMainWindow(parent), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("miveloApp"));
    // Scrolling a page or a sheet with the wheel never changes a drop-down or a spin box in passing.
    ui::installWheelGuard(*qApp);
    setWindowTitle(QStringLiteral("Mivelo"));
    setMinimumSize(420, 560);
    resize(1100, 760);
    setCentralWidget(stack_);
    push(new AuthGate(ApiClient::instance()));
    if (!startupProblem.isEmpty()) MessageBar::of(this)->show(startupProblem);
}

void MiveloApp::push(QWidget* screen) {
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
}

void MiveloApp::pop(QWidget* screen) {
    if (stack_->indexOf(screen) < 0) return;
    stack_->removeWidget(screen);
    screen->deleteLater();
    if (QWidget* below = stack_->currentWidget()) below->setFocus(Qt::OtherFocusReason);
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
