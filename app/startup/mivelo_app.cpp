// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/mivelo_app.h"

#include "app/api/api_client.h"
#include "app/imports/statement_files.h"
#include "app/startup/auth_gate.h"
#include "app/startup/home_page.h"
#include "app/ui/message_bar.h"
#include "app/ui/wheel_guard.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStackedWidget>

namespace mivelo {

namespace {
// Holds the stack of screens and feeds waiting statement files to the home screen. Files arrive
// through addAll() on the pending list, from a drop or from the program's start, and leave through
// takeStatementFile(). That method gives up without taking anything when the home screen is not
// ready, so each event that could change this calls it again. gateChanged() keeps the list's lock
// in step with the gate.
bool offersStatement(const QMimeData* data) {
    return data && data->hasUrls() && offersStatementFile(data->urls());
}
}  // namespace

MiveloApp::MiveloApp(QString startupProblem, QWidget* parent)
    : QMainWindow(parent),
      stack_(new QStackedWidget(this)),
      statements_(new PendingStatementFiles(this)) {
    setObjectName(QStringLiteral("miveloApp"));
    // Scrolling a page or a sheet with the wheel never changes a drop-down or a spin box in passing.
    ui::installWheelGuard(*qApp);
    setWindowTitle(QStringLiteral("Mivelo"));
    setMinimumSize(420, 560);
    resize(1100, 760);
    setCentralWidget(stack_);
    setAcceptDrops(true);
    // Queued: a file is taken once the call that made it ready has returned.
    connect(statements_, &PendingStatementFiles::readyChanged, this, &MiveloApp::takeStatementFile,
            Qt::QueuedConnection);
    // Comes after the connection above and needs both members built: push() ends in gateChanged(),
    // which sets the lock of statements_.
    push(new AuthGate(ApiClient::instance()));
    if (!startupProblem.isEmpty()) MessageBar::of(this)->show(startupProblem);
}

void MiveloApp::push(QWidget* screen) {
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
    watch(screen);
}

void MiveloApp::pop(QWidget* screen) {
    // A screen that is not in the stack is ignored, so popping the same one twice does nothing the
    // second time.
    if (stack_->indexOf(screen) < 0) return;
    stack_->removeWidget(screen);
    // removeWidget() does not delete the screen, and deleteLater() lets a screen whose own code
    // led here return first.
    screen->deleteLater();
    if (QWidget* below = stack_->currentWidget()) below->setFocus(Qt::OtherFocusReason);
    // Files stay waiting while another screen covers the gate; taking this one away may have
    // uncovered it.
    QMetaObject::invokeMethod(this, &MiveloApp::takeStatementFile, Qt::QueuedConnection);
}

// The old screens leave the stack at once, though they are deleted later, so gate() can no longer
// find an old gate. push() calls gateChanged() only for a gate; the call at the end also locks the
// files when the new screen is another kind.
void MiveloApp::resetTo(QWidget* screen) {
    while (stack_->count() > 0) {
        QWidget* old = stack_->widget(0);
        stack_->removeWidget(old);
        old->deleteLater();
    }
    push(screen);
    gateChanged();  // a new gate starts locked; any other screen is no gate at all
}

QWidget* MiveloApp::currentScreen() const { return stack_->currentWidget(); }

// The signal reports later changes only, so the gate's present state is read once by hand.
void MiveloApp::watch(QWidget* screen) {
    if (auto* gate = qobject_cast<AuthGate*>(screen)) {
        connect(gate, &AuthGate::screenChanged, this, &MiveloApp::gateChanged);
        gateChanged();
    }
}

// Finds the gate even when another screen lies over it, unlike unlockedHome(), which wants it on
// top.
AuthGate* MiveloApp::gate() const {
    for (int i = 0; i < stack_->count(); ++i)
        if (auto* gate = qobject_cast<AuthGate*>(stack_->widget(i))) return gate;
    return nullptr;
}

void MiveloApp::gateChanged() {
    AuthGate* current = gate();
    const bool unlocked = current && current->shownScreen() == GateScreen::Home;
    auto* home = unlocked ? qobject_cast<HomePage*>(current->currentScreen()) : nullptr;
    // gateChanged() may run several times for the same home screen; the comparison keeps those
    // runs from connecting its signals again.
    if (home != watchedHome_) {
        watchedHome_ = home;
        if (home) {
            connect(home, &HomePage::sheetClosed, this, &MiveloApp::takeStatementFile,
                    Qt::QueuedConnection);
            // The preview offers the person's accounts: it waits for the first load.
            connect(&home->state(), &HomePageState::changed, this, &MiveloApp::takeStatementFile,
                    Qt::QueuedConnection);
        }
    }
    // Unlocked needs both the gate at Home and a real HomePage in it. A screen pushed over the
    // gate does not lock the files again.
    statements_->setUnlocked(home != nullptr);
}

HomePage* MiveloApp::unlockedHome() const {
    AuthGate* current = gate();
    if (!current || current != currentScreen() || current->shownScreen() != GateScreen::Home)
        return nullptr;
    return qobject_cast<HomePage*>(current->currentScreen());
}

void MiveloApp::takeStatementFile() {
    if (!statements_->hasReady()) return;
    HomePage* home = unlockedHome();
    // Nothing has been taken yet, so the files keep their place until the next call.
    if (!home || home->state().loading()) return;
    // An unreadable file opens no sheet, so the loop goes on: with a bad file followed by a good
    // one, the error is shown and the good one opens in the same call.
    while (statements_->hasReady() && !home->isSheetOpen()) {
        std::optional<StatementFileReading> next = statements_->takeNext();
        if (!next) return;
        if (!next->file) {
            MessageBar::of(this)->show(next->error);
            continue;
        }
        // Opens at once; the next file waits until it has closed (sheetClosed).
        QCoro::Task<> preview = home->showStatementPreview(std::move(*next->file));
        return;
    }
}

void MiveloApp::dragEnterEvent(QDragEnterEvent* event) {
    if (offersStatement(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Repeats the test of dragEnterEvent(), so that the answer stays the same during the whole drag.
void MiveloApp::dragMoveEvent(QDragMoveEvent* event) {
    if (offersStatement(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MiveloApp::dropEvent(QDropEvent* event) {
    if (!offersStatement(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Only the statements among the files: a photo dropped with them is left out.
    QStringList paths;
    for (const QString& path : localFilesOf(event->mimeData()->urls()))
        if (hasStatementExtension(path)) paths.append(path);
    if (!statements_->isUnlocked())
        MessageBar::of(this)->show(
            QStringLiteral("Le relevé s’ouvrira une fois votre session ouverte."));
    // Added even while locked: the files then wait for the gate. When unlocked, they open through
    // readyChanged and not from inside the drop.
    statements_->addAll(paths);
}

}  // namespace mivelo
