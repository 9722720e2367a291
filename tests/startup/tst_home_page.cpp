// SPDX-License-Identifier: GPL-3.0-or-later
// The home frame driven as a person would: tabs, the "Ajouter" button, the menu, a statement
// imported from the menu, a rule made from a line of the month.
#include "app/api/api_client.h"
#include "app/budget/add_transaction_sheet.h"
#include "app/budget/custom_categories_page.h"
#include "app/budget/history_view.h"
#include "app/budget/month_page.h"
#include "app/budget/transaction_list_view.h"
#include "app/exports/export_sheet.h"
#include "app/imports/import_preview_sheet.h"
#include "app/imports/rule_dialog.h"
#include "app/imports/rule_match_counter.h"
#include "app/imports/rules_editor.h"
#include "app/imports/rules_model.h"
#include "app/platform/platform_services.h"
#include "app/platform/url_launcher.h"
#include "app/api/app_settings.h"
#include "app/security/security_settings_page.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/about_dialog.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Records the addresses it is asked to open and answers as told.
class RecordingLauncher : public mivelo::UrlLauncher {
public:
    // Addresses in the order they were asked for; a click that opened twice would show as two
    // entries.
    QList<QUrl> opened;
    // What openUrl reports to its caller: false plays a system that refuses to open the address.
    // Set it before the click that leads to the call.
    bool answer = true;
    QCoro::Task<bool> openUrl(QUrl url) override {
        opened.append(url);
        co_return answer;
    }
};
}  // namespace

// Every test drives real widgets against a local stub server, through the client that SignedInStub
// prepares. Replies are queued before the action that asks for them and are used up in order; the
// home screen's first load asks for the categories, then the transactions, then the accounts,
// among its five lists. Afterwards stub->requests() tells what was sent, and stub->clear() marks
// the start of the part a test wants to count. Things that appear or go later are awaited with
// QTRY macros, and things that must not happen are checked after a short fixed wait.
class TestHomePage : public QObject, protected SignedInStub {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test. The theme is applied here because a test has
    // no application start-up of its own to do it.
    void initTestCase() {
        theme::apply(*qApp);
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
    }
    // Runs before each test. When the sign-in fails, Qt Test skips the body of the test and
    // reports the failure here.
    void init() { QVERIFY(signIn()); }
    // A home screen in a shown 1280×800 shell, its first load done; null when it never ends.
    HomePage* openHome(MiveloApp& shell) {
        // Handed to the shell on the next line and not deleted by the tests. The empty callback is
        // enough, as no test here relies on it being called.
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.resize(1280, 800);
        shell.show();
        shell.activateWindow();
        // Focus and keyboard shortcuts depend on the active window, so a window that is merely
        // visible would not do for the tests that type.
        if (!QTest::qWaitForWindowActive(&shell)) return nullptr;
        // The outcome is returned, and each caller checks it with QVERIFY: that macro leaves with
        // a bare return, which a function returning a pointer cannot contain.
        return QTest::qWaitFor([&] { return !home->state().loading(); }, 5000) ? home : nullptr;
    }
    // Runs after each test, a failed one included, so that the next one signs in afresh.
    void cleanup() { signOff(); }

    // This test never clears the request record, so its counts add up: 5 for the first load, 6
    // once the categories tab has read its rules, 11 after the refresh.
    void tabsKeepTheirPagesAndAddIsOnTheFirstOnly() {
        MiveloApp shell;
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.resize(1280, 720);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTRY_VERIFY(!home->state().loading());
        QCOMPARE(stub->requests().size(), 5);

        auto* add = home->findChild<QPushButton*>("addButton");
        QVERIFY(add->isVisible());
        // Taken before the tab is first shown, and compared again after the round through the
        // tabs.
        QWidget* categories = home->page(4);
        QVERIFY(qobject_cast<CustomCategoriesPage*>(categories));
        // Clicks the real buttons tab1 to tab4. State, visible page and "Ajouter" button are all
        // checked each time, since they could get out of step with one another.
        for (int i = 1; i < 5; ++i) {
            QTest::mouseClick(home->findChild<QAbstractButton*>(QStringLiteral("tab%1").arg(i)),
                              Qt::LeftButton);
            QCOMPARE(home->state().tabIndex(), i);
            QCOMPARE(home->currentPage(), home->page(i));
            QVERIFY2(!add->isVisible(), qPrintable(QString::number(i)));
        }
        // Saves a picture only when a folder is given in the environment; it has no part in the
        // verdict. The wait gives the page time to finish drawing.
        if (qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR")) {
            QTest::qWait(300);
            shell.grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") +
                              "/home-categories.png");
        }
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab0"), Qt::LeftButton);
        QVERIFY(add->isVisible());
        QCOMPARE(home->page(4), categories);  // the same page, with its state, not a new one

        // The categories tab read its rules once shown: that reading is over before the refresh.
        QTRY_VERIFY(!static_cast<CustomCategoriesPage*>(categories)->rulesEditor()->isLoading());
        QCOMPARE(stub->requests().size(), 6);
        QVERIFY(stub->requests().last().path.endsWith("/rules"));

        // The refresh button reloads the five lists.
        QTest::mouseClick(home->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        QTRY_COMPARE(stub->requests().size(), 11);
    }

    // A transaction's way through the home screen: "Ajouter" opens the sheet (one at a time), the
    // saved sheet reaches the server, closes, and the month page lists the reloaded line.
    void addThroughTheSheet() {
        // Answers the first request of the load, the categories: the sheet needs one to offer, and
        // its id 2 comes back in the body sent below.
        stub->enqueue(StubReply::json(200, R"([{"id":"2","name":"Alimentation"}])"));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        auto* month = qobject_cast<MonthPage*>(home->page(0));
        QVERIFY(month);
        // Empty at the start, so the line found at the end can only come from the reload.
        QVERIFY(month->shownRows().empty());
        stub->clear();

        QTest::mouseClick(find<QPushButton>(home, "addButton"), Qt::LeftButton);
        AddTransactionSheet* sheet = nullptr;
        // The lookup sits inside the condition because QTRY_VERIFY evaluates it again on each
        // attempt: the sheet may not exist yet on the first one.
        QTRY_VERIFY((sheet = shell.findChild<AddTransactionSheet*>()) && sheet->isVisible());
        QTest::mouseClick(find<QPushButton>(home, "addButton"), Qt::LeftButton);
        // Nothing can be awaited when the right outcome is that nothing happens, so events are
        // given 50 ms in which a second sheet would have shown itself.
        QTest::qWait(50);
        QCOMPARE(shell.findChildren<AddTransactionSheet*>().size(), qsizetype(1));

        // The month page opens on the current month, so the line must carry a date in it to be
        // listed.
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        // Three replies in the order they are asked for: the creation, then the categories and the
        // transactions of the reload that follows it.
        stub->enqueue(StubReply::json(201, R"({"id":"70"})"));
        stub->enqueue(StubReply::json(200, R"([{"id":"2","name":"Alimentation"}])"));
        stub->enqueue(StubReply::json(
            200, QString(R"([{"id":"70","title":"Boulangerie","category_id":"2",)"
                         R"("category_name":"Alimentation","amount":4.2,"transaction_date":"%1"}])")
                     .arg(today)
                     .toUtf8()));
        typeInto(find<QLineEdit>(sheet, "titleField"), "Boulangerie");
        // Typed with a decimal comma, as in French; the body checked below carries the number 4.2.
        typeInto(find<QLineEdit>(sheet, "amountField"), "4,20");
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Return);

        // The sheet must be destroyed and not merely hidden, as findChild also finds hidden
        // widgets.
        QTRY_VERIFY(!shell.findChild<AddTransactionSheet*>());
        QTRY_COMPARE(month->shownRows().size(), size_t(1));
        QCOMPARE(month->transactionList()->rows()->index(0, 0).data().toString(),
                 QString("Boulangerie"));
        // The first request since the clear. Opening the sheet therefore sent nothing, and the
        // reload comes after the creation.
        const auto sent = stub->requests().first();
        QCOMPARE(sent.method + " " + sent.path, QByteArray("POST /api/transactions"));
        // Compared byte for byte, so the order of the keys counts as well. With no account chosen,
        // bank_account_id is sent as null rather than left out.
        QCOMPARE(
            sent.body,
            QString(R"({"title":"Boulangerie","category_id":"2","amount":4.2,"is_income":false,)"
                    R"("transaction_date":"%1","bank_account_id":null})")
                .arg(today)
                .toUtf8());
    }

    // Over the server: while the line is being sent, Escape, the scrim and the handle leave the
    // sheet as it is; it goes once the server has created the line, and stays as typed when the
    // server fails.
    void theSheetWaitsForItsSave_data() {
        // One column is enough: the status decides both the stub's reply and which half of the
        // test runs.
        QTest::addColumn<int>("status");
        QTest::newRow("created after a while") << 201;
        QTest::newRow("server failure") << 500;
    }
    void theSheetWaitsForItsSave() {
        QFETCH(int, status);
        stub->enqueue(StubReply::json(200, R"([{"id":"2","name":"Alimentation"}])"));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        QTest::mouseClick(find<QPushButton>(home, "addButton"), Qt::LeftButton);
        AddTransactionSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell.findChild<AddTransactionSheet*>()) && sheet->isVisible());
        // Waits until the sheet has reached its place at the bottom. QRect::bottom() is the last
        // row inside the rectangle, so in a height of 600 a sheet that touches the edge has its
        // bottom at 599.
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell.centralWidget()->height() - 1);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Boulangerie");
        typeInto(find<QLineEdit>(sheet, "amountField"), "4,20");
        // Cleared once the sheet is open, so that the counts below concern the save alone.
        stub->clear();
        // The late reply leaves a stretch of time in which the save is under way, and the attempts
        // to dismiss the sheet have to fall within it.
        stub->enqueue(StubReply::slowSave(status, R"({"id":"70"})"));
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Return);
        QTRY_COMPARE(stub->requests().size(), 1);  // sent, not answered yet
        // The helper tries the ways of dismissing and returns what went wrong as text, empty when
        // the sheet held. The text becomes the failure message.
        const QString problem = sheetDismissProblem(sheet);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The same object as before, not a new sheet opened in its place.
        QCOMPARE(shell.findChild<AddTransactionSheet*>(), sheet);

        if (status == 201) {
            QTRY_VERIFY(!shell.findChild<AddTransactionSheet*>());
            QCOMPARE(stub->requests().first().method + " " + stub->requests().first().path,
                     QByteArray("POST /api/transactions"));
            return;
        }
        QTRY_COMPARE(barText(&shell),
                     QString("Erreur lors de l’enregistrement : Exception: Panne"));
        // The save button coming back shows that the failed save is over and can be tried again;
        // the fields are read only after that.
        QTRY_VERIFY(find<QPushButton>(sheet, "saveButton")->isEnabled());
        QCOMPARE(shell.findChild<AddTransactionSheet*>(), sheet);
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Boulangerie"));
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("4,20"));
        // Still the one request: a failure is neither sent again by itself nor followed by a
        // reload.
        QCOMPARE(stub->requests().size(), 1);
    }

    // Keyboard: Ctrl+N opens a new transaction on the month page only, Escape closes it without
    // saving, F5 reloads the five lists.
    void keyboardShortcuts() {
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        // From here to the check before F5 nothing may be sent, which covers both the refused
        // Ctrl+N and the sheet closed by Escape.
        stub->clear();

        // Any tab but the first: the shortcut follows the same rule as the "Ajouter" button, which
        // exists for the month page.
        home->state().setTabIndex(1);
        QTest::keyClick(&shell, Qt::Key_N, Qt::ControlModifier);
        QTest::qWait(50);
        QVERIFY(!shell.findChild<AddTransactionSheet*>());

        home->state().setTabIndex(0);
        QTest::keyClick(&shell, Qt::Key_N, Qt::ControlModifier);
        AddTransactionSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell.findChild<AddTransactionSheet*>()) && sheet->isVisible());
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Nouvelle transaction"));
        // Something is typed first, so that Escape is tried on a sheet with unsaved text: it
        // closes without a question and without a request.
        typeInto(find<QLineEdit>(sheet, "titleField"), "Oubli");
        QTest::keyClick(find<QLineEdit>(sheet, "titleField"), Qt::Key_Escape);
        QTRY_VERIFY(!shell.findChild<AddTransactionSheet*>());
        QVERIFY(stub->requests().isEmpty());

        QTest::keyClick(&shell, Qt::Key_F5);
        QTRY_COMPARE(stub->requests().size(), 5);
        // Lets the load end before the shell is destroyed on leaving the test.
        QTRY_VERIFY(!home->state().loading());
    }

    // Ctrl+F from any tab: the search over every month, whose line menu opens the transaction sheet
    // over it; Escape closes the sheet, then the search; Enter on a line goes to its month.
    void findSearchesEveryMonth() {
        // A year back lies outside the month on show, so only a search over every month can find
        // the line.
        const QDate lastYear = QDate::currentDate().addYears(-1);
        stub->enqueue(StubReply::json(200, R"([{"id":"4","name":"Loisirs"}])"));
        stub->enqueue(StubReply::json(
            200, QString(R"([{"id":"9","title":"Cinéma","category_id":"4",)"
                         R"("category_name":"Loisirs","amount":11,"transaction_date":"%1"}])")
                     .arg(lastYear.toString("yyyy-MM-dd"))
                     .toUtf8()));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        // Starts from another tab than the month's: closing the search must come back to tab 1,
        // while choosing a line must go to tab 0.
        home->state().setTabIndex(1);
        QTest::keyClick(&shell, Qt::Key_F, Qt::ControlModifier);
        HistoryScreen* search = nullptr;
        QTRY_VERIFY((search = shell.findChild<HistoryScreen*>("historySearch")) &&
                    search->isVisible());
        // The field gets the focus some time after the sheet shows, and typing has to wait for it.
        QTRY_COMPARE(QApplication::focusWidget(), search->searchField());
        // Capitals against the title "Cinéma": the search ignores case, for the accented letter
        // too.
        typeInto(search->searchField(), "CINÉ");
        QCOMPARE(search->countLabel()->text(), QString("1 résultat"));

        // The Menu key acts on the list's current line. The list is also where the focus must
        // return once the transaction sheet has closed.
        search->list()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(search->list(), Qt::Key_Menu);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = search->list()->findChild<QMenu*>("transactionMenu")) &&
                    menu->isVisible());
        // As a click does: the menu goes, then « Modifier » runs.
        QAction* edit = menu->actions().at(1);
        menu->hide();
        edit->trigger();
        // The window is the active one again once its popup has gone (the offscreen platform
        // leaves no window active after a popup: a window manager would give it back).
        QTRY_VERIFY(!QApplication::activePopupWidget());
        shell.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        AddTransactionSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell.findChild<AddTransactionSheet*>()) && sheet->isVisible());
        auto* title = find<QLineEdit>(sheet, "titleField");
        QCOMPARE(title->text(), QString("Cinéma"));
        QTRY_COMPARE(QApplication::focusWidget(), title);
        QTest::keyClick(title, Qt::Key_Escape);
        QTRY_VERIFY(!shell.findChild<AddTransactionSheet*>());
        // The first Escape took only the sheet on top; the search beneath is still open and needs
        // an Escape of its own.
        QVERIFY(search->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), search->list());
        QTest::keyClick(search->list(), Qt::Key_Escape);
        QTRY_VERIFY(!shell.findChild<HistoryScreen*>());
        QCOMPARE(home->state().tabIndex(), 1);

        // Opened anew, so the pointer is looked up again: the earlier screen has been destroyed.
        QTest::keyClick(&shell, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY((search = shell.findChild<HistoryScreen*>("historySearch")) &&
                    search->isVisible());
        // This word is the line's category and appears nowhere in its title, so the search covers
        // category names too.
        typeInto(search->searchField(), "loisirs");
        QTest::keyClick(search->searchField(), Qt::Key_Return);
        // Sent to the list itself, where Return opens the current line.
        QTest::keyClick(search->list(), Qt::Key_Return);
        QTRY_VERIFY(!shell.findChild<HistoryScreen*>());
        QCOMPARE(home->state().tabIndex(), 0);
        // The selected month is held as its first day, whatever the day of the transaction.
        QCOMPARE(home->state().selectedMonth(), QDate(lastYear.year(), lastYear.month(), 1));
        QCOMPARE(qobject_cast<MonthPage*>(home->page(0))->shownRows().size(), size_t(1));
    }

    // Ctrl+F in the open search, from its list, its close button or its field, goes to its field
    // with the query chosen: the home screen's own Ctrl+F, beneath the sheet, takes nothing from it.
    void findInsideTheSearchGoesToItsField() {
        // Categories, then transactions, as the load asks for them. One dated line is enough for
        // the search to have a list that can take the focus.
        stub->enqueue(StubReply::json(200, R"([{"id":"4","name":"Loisirs"}])"));
        stub->enqueue(StubReply::json(
            200, QString(R"([{"id":"9","title":"Cinéma","category_id":"4",)"
                         R"("category_name":"Loisirs","amount":11,"transaction_date":"%1"}])")
                     .arg(QDate::currentDate().toString("yyyy-MM-dd"))
                     .toUtf8()));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        QTest::keyClick(&shell, Qt::Key_F, Qt::ControlModifier);
        HistoryScreen* search = nullptr;
        QTRY_VERIFY((search = shell.findChild<HistoryScreen*>("historySearch")) &&
                    search->isVisible());
        typeInto(search->searchField(), "ciné");
        search->list()->setFocus(Qt::TabFocusReason);
        // Makes sure the focus has really left the field; otherwise the check after Ctrl+F would
        // pass without the shortcut doing anything.
        QTRY_COMPARE(QApplication::focusWidget(), search->list());
        QTest::keyClick(search->list(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), search->searchField());
        // The whole query is selected, so that typing replaces it, while leaving it alone keeps
        // the search as it was.
        QCOMPARE(search->searchField()->selectedText(), QString("ciné"));
        auto* close = search->findChild<QToolButton*>("historyCloseButton");
        close->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), close);
        QTest::keyClick(close, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), search->searchField());
        QCOMPARE(search->searchField()->selectedText(), QString("ciné"));
        // Moves the cursor to the end and drops the selection, so that the selection found next is
        // the work of this last Ctrl+F.
        search->searchField()->end(false);
        QTest::keyClick(search->searchField(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(search->searchField()->selectedText(), QString("ciné"));
        QCOMPARE(search->searchField()->text(), QString("ciné"));
        // Had the home screen's shortcut answered as well, a second search would be here.
        QCOMPARE(shell.findChildren<HistoryScreen*>().size(), qsizetype(1));
    }

    // The card's menu: "Modifier" opens the sheet on that line, "Supprimer" asks, then deletes and
    // drops the card.
    void cardMenuEditsAndDeletes() {
        // The line is dated today, so it is on the month page as soon as the load ends.
        stub->enqueue(StubReply::json(200, R"([{"id":"4","name":"Loisirs"}])"));
        stub->enqueue(StubReply::json(
            200, QString(R"([{"id":"9","title":"Cinéma","category_id":"4",)"
                         R"("category_name":"Loisirs","amount":11,"transaction_date":"%1"}])")
                     .arg(QDate::currentDate().toString("yyyy-MM-dd"))
                     .toUtf8()));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        auto* month = qobject_cast<MonthPage*>(home->page(0));
        QCOMPARE(month->shownRows().size(), size_t(1));
        TransactionListView* list = month->transactionList();
        stub->clear();

        // The card's menu button is an area drawn by the list, not a widget, so the click goes to
        // the viewport at the centre of the rectangle that cardLayout gives for row 0.
        auto chooseInMenu = [&](const QString& entry) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->cardLayout(0).menuButton.center());
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = list->findChild<QMenu*>("transactionMenu")) && menu->isVisible());
            // Found by its text, so the order of the entries can change without breaking this
            // test.
            for (QAction* action : menu->actions())
                if (action->text() == entry) action->trigger();
            // trigger() runs the action but leaves the popup open, unlike a real click, so it is
            // closed by hand.
            menu->close();
        };

        chooseInMenu("Modifier");
        AddTransactionSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell.findChild<AddTransactionSheet*>()) && sheet->isVisible());
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Modifier la transaction"));
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Cinéma"));
        // The server's 11 is shown with two decimals and a comma, the form in which the user would
        // type it.
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("11,00"));
        QTest::keyClick(find<QLineEdit>(sheet, "titleField"), Qt::Key_Escape);
        QTRY_VERIFY(!shell.findChild<AddTransactionSheet*>());

        chooseInMenu("Supprimer");
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shell.findChild<ConfirmDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->confirmButton()->text(), QString("Supprimer"));
        // Queued before the confirmation, since that click is what sends the request. 204 is a
        // success without a body.
        stub->enqueue(StubReply::json(204, ""));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(month->shownRows().empty());
        // First request since the clear above: neither the menu, nor the editing sheet closed by
        // Escape, nor the question itself had sent anything.
        QCOMPARE(stub->requests().first().method + " " + stub->requests().first().path,
                 QByteArray("DELETE /api/transactions/9"));
        QTRY_COMPARE(MessageBar::of(home)->currentText(), QString("Transaction supprimée."));
        QTRY_COMPARE(stub->requests().size(), 2);  // then the accounts
    }

    // « Créer une règle » on a line of the month: the rule dialog filled in from the line (its
    // title, « contient », its category), placed after the rules there are; once saved, the bar
    // tells it and the categories tab lists it.
    void createARuleFromALineOfTheMonth() {
        stub->enqueue(StubReply::json(200, R"([{"id":"4","name":"Loisirs"}])"));
        stub->enqueue(StubReply::json(
            200, QString(R"([{"id":"9","title":"CINEMA LES ARCADES","category_id":"4",)"
                         R"("category_name":"Loisirs","amount":7.5,"transaction_date":"%1"}])")
                     .arg(QDate::currentDate().toString("yyyy-MM-dd"))
                     .toUtf8()));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        TransactionListView* list = qobject_cast<MonthPage*>(home->page(0))->transactionList();
        stub->clear();
        // One rule at position 0, so that a new one placed after it has to be sent with position
        // 1.
        const QByteArray existing =
            R"([{"id":"1","match":"starts_with","text":"PRLV","amount_min":null,)"
            R"("amount_max":null,"category":"Abonnement","position":0}])";
        // The dialog's two needs, in order: the rules there are, then the number of lines the new
        // rule would match.
        stub->enqueue(StubReply::json(200, existing));
        stub->enqueue(StubReply::json(200, R"({"count":1})"));

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->cardLayout(0).menuButton.center());
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = list->findChild<QMenu*>("transactionMenu")) && menu->isVisible());
        QAction* entry = menu->findChild<QAction*>("createRuleAction");
        QVERIFY(entry);
        QCOMPARE(entry->text(), QString("Créer une règle"));
        entry->trigger();
        menu->close();

        RuleDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shell.findChild<RuleDialog*>()) && dialog->isVisible());
        // The whole title is proposed as the rule's text, for the user to shorten if wanted.
        QCOMPARE(find<QLineEdit>(dialog, "ruleText")->text(), QString("CINEMA LES ARCADES"));
        QCOMPARE(find<QComboBox>(dialog, "ruleMatch")->currentText(),
                 ruleMatchLabel(RuleMatch::Contains));
        QCOMPARE(find<QComboBox>(dialog, "ruleCategory")->currentText(), QString("Loisirs"));
        // The live count, asked once the dialog is there.
        QTRY_COMPARE(dialog->counter()->state(), RuleMatchCounter::State::Counted);
        // The number comes from the stub's reply, so it shows that the server's answer is
        // displayed and not a count made in the app.
        QCOMPARE(dialog->counter()->count(), 1);
        // One thing at a time: the transaction sheet waits for the dialog.
        home->showTransactionSheet();
        QTest::qWait(50);
        QVERIFY(!shell.findChild<AddTransactionSheet*>());

        // The created rule as the server returns it; the confirmation in the bar is checked
        // against the same text and category.
        stub->enqueue(StubReply::json(
            201, R"({"id":"2","match":"contains","text":"CINEMA LES ARCADES","amount_min":null,)"
                 R"("amount_max":null,"category":"Loisirs","position":1})"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // Either outcome will do: the dialog already destroyed, or hidden and about to be.
        QTRY_VERIFY(!shell.findChild<RuleDialog*>() ||
                    !shell.findChild<RuleDialog*>()->isVisible());
        QTRY_COMPARE(barText(&shell),
                     QString("Règle enregistrée : Libellé contient « CINEMA LES ARCADES » → "
                             "Loisirs"));
        QStringList paths;
        for (const RecordedRequest& r : stub->requests()) paths << r.method + " " + r.path;
        // The full list in order: one reading, one count and one creation, with no reload of the
        // month in between.
        QCOMPARE(paths,
                 (QStringList{"GET /api/rules", "POST /api/rules/count", "POST /api/rules"}));
        // Read as JSON and compared key by key, so here the order of the keys does not matter.
        const Json sent = Json::parse(stub->requests().last().body.toStdString());
        QCOMPARE(QString::fromStdString(sent["text"]), QString("CINEMA LES ARCADES"));
        QCOMPARE(QString::fromStdString(sent["match"]), QString("contains"));
        QCOMPARE(QString::fromStdString(sent["category"]), QString("Loisirs"));
        QCOMPARE(sent["position"].get<int>(), 1);

        // The categories tab reads the rules as they are now.
        stub->clear();
        // Two rules this time. The editor has to ask again and show both, since the list queued
        // earlier for the dialog held only one.
        stub->enqueue(StubReply::json(
            200, R"([{"id":"1","match":"starts_with","text":"PRLV","amount_min":null,)"
                 R"("amount_max":null,"category":"Abonnement","position":0},)"
                 R"({"id":"2","match":"contains","text":"CINEMA LES ARCADES","amount_min":null,)"
                 R"("amount_max":null,"category":"Loisirs","position":1}])"));
        QTest::mouseClick(find<QAbstractButton>(home, "tab4"), Qt::LeftButton);
        auto* rules = home->page(4)->findChild<RulesEditor*>();
        QVERIFY(rules);
        QTRY_COMPARE(rules->rules()->rowCount(), 2);
        // A single request: showing the tab reads the rules and reloads none of the home screen's
        // lists.
        QCOMPARE(stub->requests().size(), 1);
    }

    // « Importer un relevé… » in the menu: the file dialog, then the preview, which asks which
    // account the statement goes to before it reads anything.
    void importFromTheMenuAsksForTheAccount() {
        // Empty categories and transactions, queued only so that the third reply falls to the
        // accounts, the list this test is about.
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"1","name":"Courant","bank_name":"Banque Verte","current_balance":10},)"
                 R"({"id":"2","name":"Livret","bank_name":"","current_balance":300}])"));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        // The folder and the statement in it are removed when the test ends, passed or failed.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath("releve.ofx"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An OFX header and an empty bank section: enough to be taken for a statement, with no
        // account or transaction inside.
        file.write(
            "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n<OFX>\r\n<BANKMSGSRSV1>"
            "\r\n</BANKMSGSRSV1>\r\n</OFX>\r\n");
        // Closed so that the content has reached the disk before the dialog hands over the path.
        file.close();
        stub->clear();

        QAction* entry = home->findChild<QAction*>("importStatementAction");
        QVERIFY(entry);
        QCOMPARE(entry->text(), QString("Importer un relevé…"));
        QVERIFY(!entry->icon().isNull());
        entry->trigger();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shell.findChild<QFileDialog*>("statementFileDialog")) &&
                    dialog->isVisible());
        // The object name belongs to the field of Qt's own file dialog. The dialog must therefore
        // be Qt's: a native one has no such child to type into.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(file.fileName());
        QTest::keyClick(name, Qt::Key_Return);
        ImportPreviewSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell.findChild<ImportPreviewSheet*>()) && sheet->isVisible());
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::ChooseAccount);
        QVERIFY(home->isSheetOpen());
        // Leaves time for a request to go out before checking that none did: with the account
        // still to be chosen, the statement has not been sent.
        QTest::qWait(50);
        QVERIFY(stub->requests().isEmpty());
        tryToDismiss(sheet, "escape");
        QTRY_VERIFY(!shell.findChild<ImportPreviewSheet*>());
        // Waited for apart from the sheet itself, because the home screen keeps its own note that
        // a sheet is open, and another one can open only once it is cleared.
        QTRY_VERIFY(!home->isSheetOpen());
    }

    // « Exporter… », after the import in the menu: the export sheet on the home state's accounts
    // and the month its page shows, one sheet at a time.
    void exportFromTheMenu() {
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(
            200,
            R"([{"id":"1","name":"Courant","bank_name":"Banque Verte","current_balance":10}])"));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        // Two months back, so that the months proposed below can only come from the page and not
        // from today's date.
        home->state().changeMonth(-2);
        const QDate shown = home->state().selectedMonth();
        auto* menu = home->findChild<QMenu*>("homeMenu");
        QVERIFY(menu);
        QAction* entry = home->findChild<QAction*>("exportAction");
        QVERIFY(entry);
        QCOMPARE(entry->text(), QString("Exporter…"));
        QVERIFY(!entry->icon().isNull());
        // Checks the neighbourhood and not a fixed index, so entries added elsewhere in the menu
        // do not disturb it.
        QCOMPARE(menu->actions().indexOf(entry),
                 menu->actions().indexOf(home->findChild<QAction*>("importStatementAction")) + 1);
        stub->clear();
        entry->trigger();
        ExportSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = shell.findChild<ExportSheet*>()) && sheet->isVisible());
        QVERIFY(home->isSheetOpen());
        auto* accounts = find<QComboBox>(sheet, "accountField");
        // Two choices for one account: the account comes second, after an entry of the sheet's
        // own.
        QCOMPARE(accounts->count(), 2);
        QCOMPARE(accounts->itemText(1), QString("Courant • Banque Verte"));
        // Both ends are the same month, so the sheet starts with an export of just the month on
        // show.
        QCOMPARE(sheet->choice().fromMonth, QDate(shown.year(), shown.month(), 1));
        QCOMPARE(sheet->choice().toMonth, QDate(shown.year(), shown.month(), 1));
        // Triggered a second time while the sheet is open: the entry must not stack another one on
        // it.
        entry->trigger();
        QTest::qWait(50);
        QCOMPARE(shell.findChildren<ExportSheet*>().size(), 1);
        tryToDismiss(sheet, "escape");
        QTRY_VERIFY(!shell.findChild<ExportSheet*>());
        QTRY_VERIFY(!home->isSheetOpen());
        // Covers the whole visit: opening the sheet uses the accounts already loaded, and leaving
        // it exports nothing.
        QVERIFY(stub->requests().isEmpty());
    }

    // Two cases in one test: with an account key the settings open and going back returns to the
    // very same home page; without one the home page stays and says why.
    void securityEntry() {
        MiveloApp shell;
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.show();
        home->findChild<QAction*>("securityAction")->trigger();
        auto* settings = qobject_cast<SecuritySettingsPage*>(shell.currentScreen());
        QVERIFY(settings);
        // Stands for the page's back button, whose signal is what the shell acts on.
        emit settings->backRequested();
        QCOMPARE(shell.currentScreen(), home);

        // Signed in without an account key: nothing opens.
        prefs.values.remove("current_user_key");
        // A second client on the same stores, created after the key was removed. Its session still
        // loads, so the missing key is the one difference from a normal sign-in.
        ApiClient keyless(stub->baseUrl(), secure, prefs);
        QVERIFY(run(keyless.loadSession()).ok());
        auto* other = new HomePage(keyless, [] {});
        shell.resetTo(other);
        QTRY_VERIFY(
            !other->state().loading());  // its client goes first at the end: let the load end
        other->findChild<QAction*>("securityAction")->trigger();
        // The screen is unchanged, so the message below comes in place of the settings and not on
        // top of them.
        QCOMPARE(shell.currentScreen(), other);
        QTRY_COMPARE(MessageBar::of(other)->currentText(), QString("Compte connecté introuvable."));
    }

    void aboutEntryShowsTheVersionAndTheLicence() {
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        home->findChild<QAction*>("aboutAction")->trigger();
        AboutDialog* about = nullptr;
        // Looked up from the window, because the dialog need not be a child of the page that
        // opened it.
        QTRY_VERIFY((about = home->window()->findChild<AboutDialog*>()) && about->isVisible());
        // The version is written out here and again in versionEntryIsDisabled, so both have to
        // change together with the application's.
        QCOMPARE(about->findChild<QLabel*>("aboutVersion")->text(),
                 QString("Mivelo, version 1.0.5"));
        QVERIFY(about->findChild<QLabel*>("aboutLicenceNotice")->text().contains("GNU"));
        QTest::mouseClick(about->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!home->window()->findChild<AboutDialog*>());
        QCOMPARE(shell.currentScreen(), home);
    }

    // « Site web » of the About dialog opened from the menu goes to the launcher with the site's
    // address; a launcher that fails is said once the dialog is there.
    void aboutWebsiteGoesThroughTheLauncher_data() {
        QTest::addColumn<bool>("launches");
        QTest::newRow("opened") << true;
        QTest::newRow("refused") << false;
    }
    void aboutWebsiteGoesThroughTheLauncher() {
        QFETCH(bool, launches);
        auto launcher = std::make_unique<RecordingLauncher>();
        // Ownership moves to the platform services below; this plain pointer is kept for reading
        // the record and is good only until another launcher is set at the end.
        RecordingLauncher* recording = launcher.get();
        recording->answer = launches;
        platform::setUrlLauncher(std::move(launcher));
        MiveloApp shell;
        HomePage* home = openHome(shell);
        QVERIFY(home);
        home->findChild<QAction*>("aboutAction")->trigger();
        AboutDialog* about = nullptr;
        QTRY_VERIFY((about = home->window()->findChild<AboutDialog*>()) && about->isVisible());
        QTest::mouseClick(about->websiteButton(), Qt::LeftButton);
        // The launcher is called from a coroutine, so the address may arrive a little after the
        // click. Exactly one is expected.
        QTRY_COMPARE(recording->opened.size(), qsizetype(1));
        QCOMPARE(recording->opened.first(), QUrl(settings::websiteUrl()));
        // A refusal is told in the message bar; a success says nothing, so the bar must stay
        // empty.
        if (!launches)
            QTRY_COMPARE(barText(home), QString("Impossible d’ouvrir le site Mivelo."));
        else
            QVERIFY(barText(home).isEmpty());
        QTest::mouseClick(about->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!home->window()->findChild<AboutDialog*>());
        // The launcher is shared by the whole process, so the desktop one is put back for the
        // tests that follow. The recording must not be read after this line.
        platform::setUrlLauncher(makeDesktopUrlLauncher());
    }

    // The page needs neither a shell nor to be shown, as the entry is there from construction. It
    // is found by its text and must be disabled: it informs and does nothing.
    void versionEntryIsDisabled() {
        HomePage home(*api, [] {});
        QAction* version = nullptr;
        for (QAction* action : home.findChildren<QAction*>())
            if (action->text() == QLatin1String("Version 1.0.5")) version = action;
        QVERIFY(version);
        QVERIFY(!version->isEnabled());
    }
};

// Provides main() with a QApplication and runs the private slots in the order they are declared.
// The moc file is included below because the Q_OBJECT class is declared in a source file and not
// in a header.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
