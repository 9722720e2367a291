/*
 * Starts the application through mivelo::main() with a stored sign-in and follows it to the window
 * and its first screens, then checks the theme and the replacement of screens. initTestCase() runs
 * once before the tests and prepares the marker folder, the stores and the theme they share. All
 * of it has to be in place before main() is run.
 */
#include "app/api/api_client.h"
#include "app/platform/platform_services.h"
#include "app/startup/auth_gate.h"
#include "app/startup/auth_gate_state.h"
#include "app/startup/main.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

class TestShell : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    InMemorySecureStore* store = nullptr;

private slots:
    void initTestCase() {
        // A marker folder of our own, with the marker in place: this start is not a fresh install.
        qputenv("LOCALAPPDATA", dir.path().toUtf8());
        QDir().mkpath(dir.path() + "/Mivelo");
        QFile marker(dir.path() + "/Mivelo/installation.marker");
        // An empty file will do, since its presence is what counts. Without it the token stored
        // below would be erased at the start.
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        auto owned = std::make_unique<InMemorySecureStore>();
        store = owned.get();
        store->values["api_token"] = "tok";
        auto prefs = std::make_unique<InMemoryPreferencesStore>();
        prefs->values["current_user_key"] = "lea@exemple.fr";
        platform::setSecureStore(std::move(owned));
        platform::setPreferences(std::move(prefs));
        theme::apply(*qApp);
    }

    void mainRestoresTheSessionThenShowsTheShell() {
        // The window is searched for among the top-level widgets below, so none may be left from
        // elsewhere.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QVERIFY(run(mivelo::main()).ok());

        MiveloApp* shell = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* app = qobject_cast<MiveloApp*>(w)) shell = app;
        QVERIFY(shell);
        QVERIFY(shell->isVisible());
        QCOMPARE(shell->windowTitle(), QString("Mivelo"));
        // The gate is the current screen at once, but what it shows changes later on the event
        // loop, hence the repeated comparison below.
        auto* gate = qobject_cast<AuthGate*>(shell->currentScreen());
        QVERIFY(gate);
        QVERIFY(ApiClient::instance().isAuthenticated());
        // A stored sign-in without PIN on this computer: the PIN creation follows the check.
        QTRY_COMPARE(gate->shownScreen(), GateScreen::PinSetup);

        if (qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR"))
            shell->grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") + "/shell.png");
        shell->close();
    }

    void themeColours() {
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#F7F9F5"));
        QLineEdit field;
        // A widget is normally polished when first shown. This one never is, so the style has to
        // be applied before its palette is read.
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
        // Deferred deletions wait for an event loop, and none runs here. They are delivered by
        // hand, so that a replaced screen is gone before the search, which covers the shell's
        // children at every depth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shell.findChildren<AuthGate*>().size(), 0);
    }
};

// Widgets need a QApplication, which this macro creates before initTestCase() uses qApp.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
