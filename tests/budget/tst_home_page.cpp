// The home frame driven as a person would: tabs, the "Ajouter" button, the menu.
#include "app/api/api_client.h"
#include "app/budget/custom_categories_page.h"
#include "app/budget/home_page.h"
#include "app/platform/platform_services.h"
#include "app/security/security_settings_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace mivelo;
using namespace mivelo::test;

// Runs the real home page in a real window, with mouse clicks on its tabs and buttons, against a
// local stub server and in-memory stores. A new stub and a new client signed in to it are made
// before each test, and the client is dropped again afterwards. The two stores are plain members
// that last for the whole run, so a value removed from them is not put back by rebuilding the
// client alone. Pages are found by object name, so the names in the widgets are part of what is
// tested.
class TestHomePage : public QObject {
    Q_OBJECT
    std::unique_ptr<StubHttpServer> stub;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        qputenv("MIVELO_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
    }
    void init() {
        stub = std::make_unique<StubHttpServer>();
        // An empty list answers any request a test has not queued a reply for, so the page's loads
        // succeed without further setup.
        stub->setDefaultReply(StubReply::json(200, "[]"));
        api = std::make_unique<ApiClient>(stub->baseUrl(), secure, prefs);
        run(api->saveToken("tok", "lea@exemple.fr"));
    }
    void cleanup() {
        // The client goes first: requests still in flight end, and the tasks awaiting them finish.
        api.reset();
        QTest::qWait(50);
    }

    void tabsKeepTheirPagesAndAddIsOnTheFirstOnly() {
        MiveloApp shell;
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.resize(1280, 720);
        shell.show();
        // isVisible() is false for a child of a window that is not shown, so the checks on the
        // button mean nothing before this.
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTRY_VERIFY(!home->state().loading());
        QCOMPARE(stub->requests().size(), 4);

        auto* add = home->findChild<QPushButton*>("addButton");
        QVERIFY(add->isVisible());
        // Kept to compare with the page found after the tour of the tabs.
        QWidget* categories = home->page(4);
        QVERIFY(qobject_cast<CustomCategoriesPage*>(categories));
        // Tab 0 is the one shown at the start, so the tour begins at 1 and ends on tab 4, the page
        // held above.
        for (int i = 1; i < 5; ++i) {
            QTest::mouseClick(home->findChild<QAbstractButton*>(QStringLiteral("tab%1").arg(i)), Qt::LeftButton);
            QCOMPARE(home->state().tabIndex(), i);
            QCOMPARE(home->currentPage(), home->page(i));
            QVERIFY2(!add->isVisible(), qPrintable(QString::number(i)));
        }
        if (qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR")) {
            // The wait runs the event loop, so that pending layout and paint work is done before
            // the picture is taken.
            QTest::qWait(300);
            shell.grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") + "/home-categories.png");
        }
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab0"), Qt::LeftButton);
        QVERIFY(add->isVisible());
        QCOMPARE(home->page(4), categories);  // the same page, with its state, not a new one

        // The refresh button reloads the four lists.
        QTest::mouseClick(home->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        QTRY_COMPARE(stub->requests().size(), 8);
    }

    void securityEntry() {
        MiveloApp shell;
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.show();
        home->findChild<QAction*>("securityAction")->trigger();
        auto* settings = qobject_cast<SecuritySettingsPage*>(shell.currentScreen());
        QVERIFY(settings);
        // The signal is sent by hand in place of a click; the shell must bring back the same home
        // page, not a new one.
        emit settings->backRequested();
        QCOMPARE(shell.currentScreen(), home);

        // Signed in without an account key: nothing opens.
        prefs.values.remove("current_user_key");
        // Shares the stores with the first client: the token is still there, so the session loads,
        // but the account key is gone. Declared after the shell, it is destroyed before it.
        ApiClient keyless(stub->baseUrl(), secure, prefs);
        QVERIFY(run(keyless.loadSession()).ok());
        auto* other = new HomePage(keyless, [] {});
        shell.resetTo(other);
        QTRY_VERIFY(!other->state().loading());  // its client goes first at the end: let the load end
        other->findChild<QAction*>("securityAction")->trigger();
        QCOMPARE(shell.currentScreen(), other);
        QTRY_COMPARE(MessageBar::of(other)->currentText(), QString("Compte connecté introuvable."));
    }

    void versionEntryIsDisabled() {
        HomePage home(*api, [] {});
        QAction* version = nullptr;
        // The label is matched in full, so a new version number has to be changed here as well.
        for (QAction* action : home.findChildren<QAction*>())
            if (action->text() == QLatin1String("Version 1.0.5")) version = action;
        QVERIFY(version);
        QVERIFY(!version->isEnabled());
    }
};

QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
