// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/startup/auth_gate.h"
#include "app/startup/auth_gate_state.h"
#include "app/startup/main.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/drop_down.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

// Runs the real start-up entry point and then checks the shell window on its own: theme, screen
// replacement and wheel handling. The platform stores and the theme are set once for the whole
// class, so cases share them, and Qt Test runs the slots in the order they are declared.
class TestShell : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    InMemorySecureStore* store = nullptr;

private slots:
    // Runs once, before any case: the environment variable and both stores must be in place before
    // mivelo::main() looks for them.
    void initTestCase() {
        // A marker folder of our own, with the marker in place: this start is not a fresh install.
        qputenv("LOCALAPPDATA", dir.path().toUtf8());
        QDir().mkpath(dir.path() + "/Mivelo");
        QFile marker(dir.path() + "/Mivelo/installation.marker");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        auto owned = std::make_unique<InMemorySecureStore>();
        store = owned.get();
        // The token here and the user key in the preferences together form the stored sign-in. No
        // PIN is added, which is why the first case ends on PinSetup.
        store->values["api_token"] = "tok";
        auto prefs = std::make_unique<InMemoryPreferencesStore>();
        prefs->values["current_user_key"] = "lea@exemple.fr";
        platform::setSecureStore(std::move(owned));
        platform::setPreferences(std::move(prefs));
        theme::apply(*qApp);
    }

    // Has to stay the first case, since it starts by requiring that no top-level widget exists
    // yet.
    void mainRestoresTheSessionThenShowsTheShell() {
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QVERIFY(run(mivelo::main()).ok());

        MiveloApp* shell = nullptr;
        // The shell outlives the finished main() task and is not returned by it, so it is looked
        // up among the application's windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* app = qobject_cast<MiveloApp*>(w)) shell = app;
        QVERIFY(shell);
        QVERIFY(shell->isVisible());
        QCOMPARE(shell->windowTitle(), QString("Mivelo"));
        auto* gate = qobject_cast<AuthGate*>(shell->currentScreen());
        QVERIFY(gate);
        QVERIFY(ApiClient::instance().isAuthenticated());
        // A stored sign-in without PIN on this computer: the PIN creation follows the check.
        QTRY_COMPARE(gate->shownScreen(), GateScreen::PinSetup);

        // Optional: an image is saved only when the variable names a folder, and the result of
        // saving does not affect the test.
        if (qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR"))
            shell->grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") + "/shell.png");
        shell->close();
    }

    void themeColours() {
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#F7F9F5"));
        QLineEdit field;
        // The field is never shown, so its style and palette have to be resolved explicitly before
        // they are read.
        field.ensurePolished();
        QVERIFY(qApp->styleSheet().contains("border-radius: 12px"));
        QCOMPARE(field.palette().color(QPalette::Base), QColor(Qt::white));
    }

    void resetReplacesEveryScreen() {
        MiveloApp shell;
        auto* first = new QLabel("un");
        shell.push(first);
        auto* second = new QLabel("deux");
        shell.resetTo(second);
        QCOMPARE(shell.currentScreen(), second);
        // deleteLater() only takes effect once its event is delivered, and no event loop runs
        // here. A null receiver delivers the pending deletions for all objects, so "first" must
        // not be used after this point.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shell.findChildren<AuthGate*>().size(), 0);
    }

    // The shell sets the wheel's rule for every screen it shows: over a closed drop-down the wheel
    // scrolls the screen and leaves the choice alone.
    void wheelScrollsScreensPastTheirDropDowns() {
        MiveloApp shell;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        // With 300 pixels above the drop-down and 1500 below it, the content is far taller than
        // the 600-pixel window, which leaves room to scroll down.
        column->addSpacing(300);
        auto* choice = new DropDown;
        choice->addItems({"Tous les mois", "Toutes les semaines", "Tous les ans"});
        column->addWidget(choice);
        column->addSpacing(1500);
        scroll->setWidget(body);
        shell.push(scroll);
        shell.resize(600, 600);
        shell.show();
        // Scroll ranges and widget positions are only dependable once the window is laid out and
        // on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        scroll->ensureWidgetVisible(choice);
        // Read after ensureWidgetVisible(), which may itself move the bar; the comparison then
        // measures the wheel alone.
        const int at = scroll->verticalScrollBar()->value();
        // The negative step turns the wheel down, so the bar's value must grow while the first
        // entry stays chosen.
        test::turnWheel(choice, choice->rect().center(), -1);
        QCOMPARE(choice->currentText(), QString("Tous les mois"));
        QVERIFY(scroll->verticalScrollBar()->value() > at);
    }
};

// Real widgets are created and shown, so a full QApplication is needed.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
