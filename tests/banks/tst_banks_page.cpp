// SPDX-License-Identifier: GPL-3.0-or-later
// The banks tab of the home screen over the stub server, driven as a person would: accounts added,
// edited and deleted through the editor and the menus, the three kinds of transfer typed in the
// sheet, the page's choice of account and the month it shares with the month page, and the sheet
// opened filled in by "Dupliquer" on a line of a transfer between own accounts, and a statement
// imported into the chosen account, or into the one the preview asks for, with the list of the
// statements imported into an account.
#include "app/api/formatting.h"
#include "app/banks/add_bank_sheet.h"
#include "app/banks/banks_month_page.h"
#include "app/banks/completed_transactions_view.h"
#include "app/banks/statement_import.h"
#include "app/banks/transfer_sheet.h"
#include "app/budget/month_page.h"
#include "app/budget/transaction_list_view.h"
#include "app/imports/import_history_dialog.h"
#include "app/imports/import_lines_model.h"
#include "app/imports/import_preview_sheet.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/modal_layer.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Drives the banks tab through real widgets against a stub server, and checks both what is shown
// and what is sent. A test queues the server's replies, opens the tab with openBanks(), acts by
// mouse and keyboard, then compares the recorded requests. Replies are handed out in the order
// they were queued, so that order must match the order of the requests. openBanks() forgets the
// requests of the first load, which lets a test state its calls from zero. Sheets and dialogs open
// and close over time, so the checks poll for them instead of looking once.
const QByteArray kThreeBanks =
    R"([{"id":"1","name":"Courant","bank_name":"Banque Verte","iban":"FR76 3000 4000","current_balance":1200.5},)"
    R"({"id":"2","name":"Livret","bank_name":"","current_balance":300},)"
    R"({"id":"3","name":"Joint","bank_name":"Caisse du Port","current_balance":-80}])";

// The lines are dated on the real current day because the page opens on the current month. "%1"
// stands in each line and one arg() call fills them all. Account "99" is in no fixture, which
// gives a line whose account is unknown.
QByteArray todaysLines() {
    const QString today = dateKey(QDate::currentDate());
    return QString(
               R"([{"id":"10","title":"Salaire","category_name":"Revenus","amount":2000,"is_income":true,)"
               R"("transaction_date":"%1","bank_account_id":"1"},)"
               R"({"id":"11","title":"Virement vers Jean","category_name":"Virement","amount":30,"is_income":false,)"
               R"("transaction_date":"%1","bank_account_id":"3"},)"
               R"({"id":"12","title":"Ancien compte","category_name":"Alimentation","amount":5,"is_income":false,)"
               R"("transaction_date":"%1","bank_account_id":"99"}])")
        .arg(today)
        .toUtf8();
}

// A statement in a bank's CSV layout, written as the bank does: Windows-1252, CRLF.
const QByteArray kStatement = QByteArray(
    "Date operation;Libelle court;Type operation;Libelle operation;Montant operation en euro\r\n"
    "03/02/2026;CARTE;CB;CARTE X1234 BOULANGERIE DU PORT;-4,20\r\n"
    "05/02/2026;PRLV;PRLV;PRLV SEPA ENERGIE DU VAL \xC9T\xC9;-64,00\r\n");

// The server's preview of that file for account `id`.
QByteArray previewOf(const char* id) {
    // The answer must agree with itself: two lines marked "new", "lines":2 for the statement and
    // "new":2 in the totals. Only the account changes between callers. The titles are already
    // decoded here, "ÉTÉ" being UTF-8, while the file itself holds Windows-1252 bytes.
    return QString(R"({"format":"csv","layout":"bnp_paribas","layout_name":"BNP Paribas",)"
                   R"("encoding":"Windows-1252","needs_mapping":false,"mapping":null,"columns":[],)"
                   R"("statements":[{"statement":0,"account_number":"00012345678",)"
                   R"("bank_account_id":"%1","lines":2}],"lines":[)"
                   R"({"statement":0,"row":1,"date":"2026-02-03","amount":4.2,"is_income":false,)"
                   R"("title":"CARTE X1234 BOULANGERIE DU PORT","external_id":null,)"
                   R"("category":"Alimentation","status":"new","matches_transaction_id":null},)"
                   R"({"statement":0,"row":2,"date":"2026-02-05","amount":64,"is_income":false,)"
                   R"("title":"PRLV SEPA ENERGIE DU VAL ÉTÉ","external_id":null,)"
                   R"("category":"Autre","status":"new","matches_transaction_id":null}],)"
                   R"("totals":{"new":2,"duplicate":0,"probable_duplicate":0,"recurring":0,)"
                   R"("transfer":0},"warnings":[]})")
        .arg(id)
        .toUtf8();
}

// A failed check returns from this helper alone, not from the test that called it, so the test
// goes on with its failure recorded. The menu is looked up among the button's children after the
// click, and polled until it is visible.
void clickMenuEntry(QToolButton* button, const char* menuName, const char* action) {
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = button->findChild<QMenu*>(QString::fromLatin1(menuName))) &&
                menu->isVisible());
    QAction* entry = menu->findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY(entry);
    // The action is triggered directly instead of being clicked, and that does not close the menu.
    // It is closed by hand, or it would keep the mouse and keyboard from what the action opened.
    entry->trigger();
    menu->close();
}

}  // namespace

// The shell is rebuilt for each test and each data row. home and page are plain pointers into its
// widgets, set by openBanks() and cleared in cleanup() together with the shell, so a test must
// call openBanks() before it uses any helper below.
class TestBanksPage : public QObject, protected SignedInStub {
    Q_OBJECT
    std::unique_ptr<MiveloApp> shell;
    HomePage* home = nullptr;
    BanksMonthPage* page = nullptr;

    // The home screen on its banks tab, loaded with these accounts and lines.
    bool openBanks(QByteArray banks, QByteArray transactions = "[]") {
        // The three replies follow the order in which the home screen loads: categories, lines,
        // accounts. Category "6", named "Virement", is the one that the transfers with a person
        // are filed under later.
        stub->enqueue(StubReply::json(200, R"([{"id":"6","name":"Virement"}])"));
        stub->enqueue(StubReply::json(200, transactions));
        stub->enqueue(StubReply::json(200, banks));
        shell = std::make_unique<MiveloApp>();
        home = new HomePage(*api, [] {});
        shell->resetTo(home);
        shell->resize(1100, 900);
        shell->show();
        shell->activateWindow();
        // Key presses and focus checks need an active window, so nothing is clicked before the
        // window system has made it so. Failures are returned as false because the check macros
        // cannot be used in a function that returns a value.
        if (!QTest::qWaitForWindowActive(shell.get())) return false;
        if (!QTest::qWaitFor([&] { return !home->state().loading(); }, 5000)) return false;
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab1"), Qt::LeftButton);
        page = qobject_cast<BanksMonthPage*>(home->currentPage());
        // The requests of the first load are dropped here. Without this, checks such as "nothing
        // was sent" or "the first call is a PUT" would see the loading calls.
        stub->clear();
        return page != nullptr;
    }
    template <typename T>
    T* shownSheet() {
        T* sheet = nullptr;
        // The polling macro leaves the enclosing function with a plain return, which would not
        // compile in a function returning a pointer. The lambda gives it a void function to leave.
        // After a timeout the failure is recorded, and the pointer returned may be null or that of
        // a hidden sheet.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((sheet = shell->findChild<T*>()) && sheet->isVisible(), 3000);
        }();
        return sheet;
    }
    // The month tab, then its card menu's "Dupliquer" on line `id`; false when either is missing.
    [[nodiscard]] bool duplicateFromMonthList(const QString& id) {
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab0"), Qt::LeftButton);
        auto* month = qobject_cast<MonthPage*>(home->currentPage());
        if (!month) return false;
        std::optional<Transaction> line;
        // The line is looked up in the loaded state, so the signal carries the same data as the
        // real list would. The signal is emitted directly and no menu is opened, so what gets
        // tested is the answer to the request, not the menu.
        for (const Transaction& t : home->state().transactions())
            if (t.id == id) line = t;
        if (!line) return false;
        emit month->transactionList()->duplicateRequested(*line);
        return true;
    }
    // The file dialog the import opens, once shown; null when it never comes.
    QFileDialog* fileDialog() {
        QFileDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // The dialog is found by its object name among the shell's children. Waiting for
                // visibility matters, since the object exists before it can take a typed path.
                dialog = shell->findChild<QFileDialog*>("statementFileDialog");
                return dialog && dialog->isVisible();
            },
            3000);
        return shown ? dialog : nullptr;
    }
    // Picks the file in the dialog as a person would: its path typed, then « Open ».
    static void pick(QFileDialog* dialog, const QString& path) {
        // "fileNameEdit" is the name Qt gives the path field in its own file dialog. A dialog of
        // the platform has no such child, so this helper depends on the Qt one being used.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // The window manager gives the main window the keyboard back once the dialog has gone.
        if (QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr)
            window->activateWindow();
    }
    template <typename T>
    bool gone() {
        // A sheet that is merely hidden is still found by findChild, so this waits for the widget
        // to be destroyed. It returns false after three seconds, and callers wrap it in QVERIFY.
        return QTest::qWaitFor([&] { return shell->findChild<T*>() == nullptr; }, 3000);
    }
    // Method and path are joined in the order the requests arrived, so comparing the list checks
    // the order of the calls too. The path keeps its query, as the check on the imported
    // statements shows.
    QStringList calls() const {
        QStringList list;
        for (const auto& r : stub->requests())
            list.append(QString::fromUtf8(r.method + " " + r.path));
        return list;
    }
    std::vector<QWidget*> cards() const { return page->bankCards(); }
    // The state is read from a property on the card. A card without that property gives an invalid
    // value, which converts to false.
    static bool selected(QWidget* card) { return card->property("selected").toBool(); }
    QStringList listedTitles() const {
        QStringList titles;
        auto* view = find<CompletedTransactionsView>(page, "completedTransactions");
        // A list that was hidden explicitly counts as empty, whatever rows its model still holds.
        // This matches what a person sees in a month with no lines.
        if (view->isHidden()) return titles;
        for (int i = 0; i < view->rows()->rowCount(); ++i)
            titles << view->rows()->index(i).data().toString();
        return titles;
    }
    static void choose(QComboBox* combo, int row) {
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        // The click goes to the popup's viewport, in whose coordinates visualRect() is given.
        // Waiting for the popup to close afterwards makes sure the choice has been taken before
        // the test goes on.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QTRY_VERIFY(!view->isVisible());
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Ten milliseconds for opening and closing keeps the animations in play while the polling
        // loops end quickly.
        ModalLayer::setAnimationDurations(10, 10);
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
    }
    // Runs before each test and before each row of a table, so a row never starts with the
    // requests or the widgets of the one before it.
    void init() { QVERIFY(signIn()); }
    void cleanup() {
        // The shell goes first, while the stub and the client it was built on still exist;
        // signOff() comes last.
        shell.reset();
        home = nullptr;
        page = nullptr;
        signOff();
    }

    void addAnAccountWithOnlyAName() {
        // With no account the page shows its invitation in place of the content, and the button to
        // add an account is there in that state too.
        QVERIFY(openBanks("[]"));
        QVERIFY(find<QWidget>(page, "emptyBanks")->isVisible());
        QVERIFY(!find<QWidget>(page, "banksContent")->isVisible());
        QCOMPARE(find<QLabel>(page, "emptyBanksText")->text(),
                 QString("Aucun compte bancaire. Ajoutez votre premier compte."));

        QTest::mouseClick(find<QToolButton>(page, "addBankButton"), Qt::LeftButton);
        auto* sheet = shownSheet<AddBankSheet>();
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Nouveau compte bancaire"));
        QCOMPARE(find<QLineEdit>(sheet, "nameField")->placeholderText(), QString("Compte courant"));
        QCOMPARE(find<QLineEdit>(sheet, "bankField")->placeholderText(),
                 QString("Ex : Crédit Agricole"));
        QCOMPARE(find<QPushButton>(sheet, "saveButton")->text(), QString("Ajouter le compte"));
        QTRY_COMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "nameField"));

        // A blank name is refused on the spot.
        typeInto(find<QLineEdit>(sheet, "nameField"), "   ");
        // The refusal comes from the form itself: no request is recorded, and the same sheet is
        // typed into again just below.
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()), QString("Indiquez un nom de compte."));
        QVERIFY(stub->requests().isEmpty());

        // Enter goes through the fields; Enter in the IBAN saves.
        typeInto(find<QLineEdit>(sheet, "nameField"), " Épargne ");
        // Two replies are needed: one for the creation and one for the list of accounts read again
        // after it. The card checked at the end comes from that second reply, not from what was
        // typed.
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"9","name":"Épargne","bank_name":"","current_balance":0}])"));
        QTest::keyClick(find<QLineEdit>(sheet, "nameField"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "bankField"));
        QTest::keyClick(find<QLineEdit>(sheet, "bankField"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "ibanField"));
        QTest::keyClick(find<QLineEdit>(sheet, "ibanField"), Qt::Key_Return);
        QVERIFY(gone<AddBankSheet>());
        // Saving an account reloads the accounts alone. A transfer, further down, reloads lines,
        // categories, recurring entries and budgets as well.
        QCOMPARE(calls(), (QStringList{"POST /api/banks", "GET /api/banks"}));
        // The name is sent trimmed, and the IBAN left blank is absent from the body instead of
        // being sent as an empty string. The bank, also blank, is sent as "".
        QCOMPARE(stub->requests().first().body,
                 QByteArray(R"({"name":"Épargne","bank_name":"","initial_balance":0.0})"));
        QTRY_COMPARE(barText(shell.get()), QString("Compte bancaire enregistré."));
        QTRY_COMPARE(int(cards().size()), 1);
        QCOMPARE(find<QLabel>(cards()[0], "bankTitle")->text(), QString("Épargne"));
    }

    void editAnAccountAndClearItsIban() {
        QVERIFY(openBanks(kThreeBanks));
        QCOMPARE(int(cards().size()), 3);
        clickMenuEntry(find<QToolButton>(cards()[0], "bankMenuButton"), "bankMenu",
                       "editBankAction");
        auto* sheet = shownSheet<AddBankSheet>();
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(),
                 QString("Modifier le compte bancaire"));
        QCOMPARE(find<QPushButton>(sheet, "saveButton")->text(), QString("Enregistrer"));
        QCOMPARE(find<QLineEdit>(sheet, "nameField")->text(), QString("Courant"));
        QCOMPARE(find<QLineEdit>(sheet, "bankField")->text(), QString("Banque Verte"));
        QCOMPARE(find<QLineEdit>(sheet, "ibanField")->text(), QString("FR76 3000 4000"));
        // The stored IBAN is emptied before the failing save, so the two things to keep apart are
        // visible: the field must stay empty after the error, and must not be filled again from
        // the stored account.
        typeInto(find<QLineEdit>(sheet, "ibanField"), "");
        // A failing save keeps the sheet as typed and enabled again.
        stub->enqueue(StubReply::json(500, R"({"error":"Panne"})"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()),
                     QString("Erreur lors de l’enregistrement du compte : Exception: Panne"));
        QTRY_VERIFY(find<QPushButton>(sheet, "saveButton")->isEnabled());
        QVERIFY(sheet->isVisible());
        QCOMPARE(find<QLineEdit>(sheet, "ibanField")->text(), QString());

        // The failed attempt is forgotten so that calls().first() is the second save. No reply is
        // queued for it, so the test relies on the stub's own answer being accepted as a success.
        stub->clear();
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QVERIFY(gone<AddBankSheet>());
        QCOMPARE(calls().first(), QString("PUT /api/banks/1"));
        // The body has no "iban" key although the account had one: that is how a cleared IBAN is
        // sent. The fixture gives no initial balance, hence 0.0.
        QCOMPARE(
            stub->requests().first().body,
            QByteArray(R"({"name":"Courant","bank_name":"Banque Verte","initial_balance":0.0})"));
    }

    void deleteCancelledOrDismissedSendsNothing() {
        QVERIFY(openBanks(kThreeBanks));
        // The same dialog is opened twice, left once by its button and once by Escape. The second
        // round also shows that cancelling leaves the menu usable.
        for (bool byEscape : {false, true}) {
            clickMenuEntry(find<QToolButton>(cards()[1], "bankMenuButton"), "bankMenu",
                           "deleteBankAction");
            ConfirmDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = shell->findChild<ConfirmDialog*>()) && dialog->isVisible());
            QCOMPARE(dialog->title(), QString("Supprimer le compte bancaire ?"));
            QVERIFY(find<QLabel>(dialog, "dialogText")
                        ->text()
                        .endsWith("ne seront plus rattachées à « Livret »."));
            QCOMPARE(dialog->confirmButton()->text(), QString("Supprimer"));
            // Escape is sent to the widget that has the focus, as a keyboard would do it. The
            // dialog itself is the fallback when nothing has the focus, since keyClick needs a
            // target.
            if (byEscape)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                            : static_cast<QWidget*>(dialog),
                                Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            // Either state is accepted, destroyed or hidden, because the dialog may be deleted
            // some time after it closes.
            QTRY_VERIFY(!shell->findChild<ConfirmDialog*>() ||
                        !shell->findChild<ConfirmDialog*>()->isVisible());
            // A request sent by mistake could leave a moment later. The short wait gives it time
            // to reach the stub before the list is checked.
            QTest::qWait(50);
            QVERIFY2(stub->requests().isEmpty(), qPrintable(calls().join(", ")));
        }
        QCOMPARE(int(cards().size()), 3);
    }

    // The chosen account filters the summary and the list; it goes back to all accounts when it is
    // deleted; the month moves on both pages at once.
    void choosingAnAccountAndSharingTheMonth() {
        QVERIFY(openBanks(kThreeBanks, todaysLines()));
        // 1200.50 + 300 - 80 = 1420.50: the overdrawn account lowers the total. With no account
        // chosen, the summary shows the same figure and has no menu, since there is no single
        // account to act on.
        QCOMPARE(find<QLabel>(page, "allAccountsTotal")->text(), QString("1420,50 €"));
        QCOMPARE(find<QLabel>(page, "summaryTitle")->text(), QString("Tous les comptes"));
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(), QString("1420,50 €"));
        QVERIFY(!find<QWidget>(page, "summaryMenuButton")->isVisible());
        // "Virement vers Jean" is shown under a general title, and the person moves to a separate
        // text, "Vers : Jean". That text is checked through the accessible description, which also
        // ends with the account.
        QCOMPARE(listedTitles(), (QStringList{"Salaire", "Virement sortant", "Ancien compte"}));
        auto* rows = find<CompletedTransactionsView>(page, "completedTransactions")->rows();
        QCOMPARE(rows->row(1).accountLabel, QString("Joint"));
        QCOMPARE(rows->row(2).accountLabel, QString("Banque non renseignée"));
        QVERIFY(rows->index(1)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith("Virement sortant, Vers : Jean, Virement, Joint"));
        // The list is exactly as tall as its rows, laid end to end (the page scrolls, not the list),
        // and the keyboard walks it from the first row.
        auto* view = find<CompletedTransactionsView>(page, "completedTransactions");
        // QRect::bottom() is the last row of pixels inside the rectangle, so the next line starts
        // one further down. After the last line the value equals the full height; a gap, an
        // overlap or a margin would break one of the comparisons.
        int bottom = 0;
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QRect rect = view->visualRect(rows->index(i));
            QCOMPARE(rect.top(), bottom);
            bottom = rect.bottom() + 1;
        }
        QCOMPARE(view->height(), bottom);
        // The reason given with the focus matters. Arriving by Tab makes the first line current,
        // while arriving by a click must not, which is what the scrolling test below depends on.
        view->setFocus(Qt::TabFocusReason);
        QCOMPARE(view->currentIndex().row(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);

        QTest::mouseClick(cards()[2], Qt::LeftButton);
        QVERIFY(selected(cards()[2]));
        QVERIFY(!selected(cards()[0]));
        QCOMPARE(find<QLabel>(page, "summaryTitle")->text(), QString("Joint"));
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(), QString("-80,00 €"));
        QVERIFY(find<QWidget>(page, "summaryMenuButton")->isVisible());
        QCOMPARE(find<QLabel>(page, "completedHeading")->text(),
                 QString("Transactions effectuées sur Joint"));
        QCOMPARE(listedTitles(), QStringList{"Virement sortant"});
        // Of the three lines, only the 30 sent to Jean is on "Joint", so the expenses are 30 and
        // the movement is 0 - 30 = -30.
        QCOMPARE(find<QLabel>(find<QWidget>(page, "expensesStat"), "miniStatAmount")->text(),
                 QString("30,00 €"));
        QCOMPARE(find<QLabel>(find<QWidget>(page, "movementStat"), "miniStatAmount")->text(),
                 QString("-30,00 €"));

        // Next month: nothing carried out yet, the balance stays the server's; the month page follows.
        QTest::mouseClick(find<QToolButton>(page, "nextMonthButton"), Qt::LeftButton);
        // addMonths() shortens the day when it has to, 31 January giving the last day of February,
        // so the label is that of the next month even when the test runs at the end of a long
        // month.
        const QString next = monthLabel(QDate::currentDate().addMonths(1));
        QCOMPARE(find<QLabel>(page, "monthLabel")->text(), next);
        QCOMPARE(find<QLabel>(home->page(0), "monthLabel")->text(), next);
        QVERIFY(find<QWidget>(page, "emptyCompleted")->isVisible());
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(), QString("-80,00 €"));
        QTest::mouseClick(find<QPushButton>(page, "currentMonthButton"), Qt::LeftButton);
        QCOMPARE(home->state().selectedMonth(),
                 QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));

        // Deleting the chosen account from the summary's menu: back to all accounts after the reload.
        stub->enqueue(StubReply::json(204, ""));
        // After the DELETE the whole state is read again, in the order of the first load. The
        // accounts therefore come as the last of these replies, and the lines still point to the
        // deleted account.
        stub->enqueue(StubReply::json(200, R"([{"id":"6","name":"Virement"}])"));
        stub->enqueue(StubReply::json(200, todaysLines()));
        // replace() changes the array in place, so it works on a copy and the shared fixture stays
        // whole. The text to remove must match the fixture to the character, leading comma
        // included, or three accounts would come back.
        stub->enqueue(StubReply::json(
            200,
            QByteArray(kThreeBanks)
                .replace(
                    R"(,{"id":"3","name":"Joint","bank_name":"Caisse du Port","current_balance":-80})",
                    "")));
        clickMenuEntry(find<QToolButton>(page, "summaryMenuButton"), "summaryMenu",
                       "deleteBankAction");
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shell->findChild<ConfirmDialog*>()) && dialog->isVisible());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()), QString("Compte bancaire supprimé."));
        QCOMPARE(calls().first(), QString("DELETE /api/banks/3"));
        // The message can appear before the new cards do, so the count is polled. The checks after
        // it rely on the reload being finished.
        QTRY_COMPARE(int(cards().size()), 2);
        QVERIFY(!page->selectedBankId());
        QCOMPARE(find<QLabel>(page, "summaryTitle")->text(), QString("Tous les comptes"));
        // The line of "Joint" is still listed after the reload, but its account "3" no longer
        // exists, so it now reads like the line of the unknown account "99".
        QCOMPARE(rows->row(1).accountLabel, QString("Banque non renseignée"));

        // Back to all accounts by its row, from the keyboard.
        cards()[0]->setFocus();
        QTest::keyClick(cards()[0], Qt::Key_Space);
        QCOMPARE(page->selectedBankId(), std::optional<QString>("1"));
        QTest::mouseClick(find<QWidget>(page, "allAccountsRow"), Qt::LeftButton);
        QVERIFY(!page->selectedBankId());
    }

    // Scrolled down, a click on a completed line rings that line and leaves the page where it is:
    // the focus the click gives the list must not make the first line current and bring it into
    // view first.
    void clickOnALineAfterScrollingKeepsThePage() {
        // Thirty lines make the list taller than the window, which the test needs in order to
        // scroll. They run from "Achat 1" at 5 to "Achat 30" at 34, and they are all on account
        // "1" and dated today.
        QByteArray lines = "[";
        for (int i = 0; i < 30; ++i) {
            if (i) lines += ',';
            lines +=
                QString(
                    R"({"id":"%1","title":"Achat %1","category_name":"Alimentation","amount":%2,"is_income":false,)"
                    R"("transaction_date":"%3","bank_account_id":"1"})")
                    .arg(i + 1)
                    .arg(5 + i)
                    .arg(dateKey(QDate::currentDate()))
                    .toUtf8();
        }
        QVERIFY(openBanks(kThreeBanks, lines + ']'));
        auto* view = find<CompletedTransactionsView>(page, "completedTransactions");
        QCOMPARE(view->rows()->rowCount(), 30);
        auto* scroll = find<QScrollArea>(page, "banksScroll");
        QScrollBar* bar = scroll->verticalScrollBar();
        const int row = 25;
        const QRect line = view->visualRect(view->rows()->index(row, 0));
        // visualRect() is given in the list's viewport, while ensureVisible() expects coordinates
        // of the scrolled page, so the centre is converted first. The extra margin of one line
        // height brings the whole line into view, not just its centre.
        const QPoint inPage = view->viewport()->mapTo(scroll->widget(), line.center());
        scroll->ensureVisible(inPage.x(), inPage.y(), 0, line.height());
        const int scrolled = bar->value();
        // These two checks are what make the test meaningful. At position 0 a jump to the first
        // line would go unnoticed, and a list that already had the focus would not receive it from
        // the click.
        QVERIFY(scrolled > 0);
        QVERIFY(!view->hasFocus());

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, line.center());
        // The focus is waited for first, because gaining it is the moment at which the page could
        // jump. The scroll position is compared after that.
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(view->currentIndex().row(), row);
        // The keyboard goes on from there.
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), row + 1);

        // The wheel over the lines scrolls the page to its end; the list itself never scrolls.
        for (int turn = 0; turn < 30; ++turn)
            turnWheel(view->viewport(), view->viewport()->visibleRegion().boundingRect().center(),
                      -1);
        QCOMPARE(bar->value(), bar->maximum());
        // The list's own bar staying at 0 shows that the page did the scrolling. The last check
        // asks the same of the layout: the first line is still found at its own place.
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(view->indexAt(view->visualRect(view->rows()->index(0, 0)).center()).row(), 0);
    }

    // Over the server: while an account or a transfer is being sent, Escape, the scrim and the
    // handle leave its sheet as it is; the sheet goes once the server agreed, and stays as typed
    // when it failed.
    void sheetsWaitForTheirSave_data() {
        // The two kinds of sheet are crossed with two answers. 201 must close the sheet, and 500
        // must leave it open; the message tells the two apart in both cases.
        QTest::addColumn<QString>("sheetKind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("account, created after a while")
            << "account" << 201 << "Compte bancaire enregistré.";
        QTest::newRow("account, server failure")
            << "account" << 500 << "Erreur lors de l’enregistrement du compte : Exception: Panne";
        QTest::newRow("transfer, created after a while")
            << "transfer" << 201 << "Virement enregistré.";
        QTest::newRow("transfer, server failure")
            << "transfer" << 500 << "Erreur lors du virement : Exception: Panne";
    }
    void sheetsWaitForTheirSave() {
        QFETCH(QString, sheetKind);
        QFETCH(int, status);
        QFETCH(QString, message);
        QVERIFY(openBanks(kThreeBanks));
        QWidget* sheet = nullptr;
        QLineEdit* typed = nullptr;
        if (sheetKind == "account") {
            QTest::mouseClick(find<QToolButton>(page, "addBankButton"), Qt::LeftButton);
            sheet = shownSheet<AddBankSheet>();
            typed = find<QLineEdit>(sheet, "nameField");
            typeInto(typed, "Épargne");
        } else {
            QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
            sheet = shownSheet<TransferSheet>();
            typed = find<QLineEdit>(sheet, "amountField");
            typeInto(typed, "25,5");
        }
        // The sheet slides up, so the test waits until it rests at the bottom. The last pixel row
        // of a rectangle is its top plus its height less one, hence the "- 1": in a widget 900
        // high it is 899.
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell->centralWidget()->height() - 1);
        // This reply is held back for a while, which opens a window in which the save has been
        // sent but not answered. The attempts to dismiss the sheet must fall inside it.
        stub->enqueue(StubReply::slowSave(status, R"({"id":"9"})"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(stub->requests().size(), 1);  // sent, not answered yet
        // The helper tries the ways of closing the sheet and returns a description of what went
        // wrong; an empty text means that the sheet held.
        const QString problem = sheetDismissProblem(sheet);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QTRY_COMPARE(barText(shell.get()), message);
        if (status == 201) {
            QVERIFY(sheetKind == "account" ? gone<AddBankSheet>() : gone<TransferSheet>());
            return;
        }
        QTRY_VERIFY(find<QPushButton>(sheet, "saveButton")->isEnabled());
        // An earlier attempt to close must not take effect late, once the sheet is free again. The
        // wait gives such a delayed closing time to happen before the sheet is checked.
        QTest::qWait(30);
        QVERIFY(sheet->isVisible());
        QCOMPARE(typed->text(), sheetKind == "account" ? QString("Épargne") : QString("25,5"));
        // Still a single request: after a failure nothing is sent again, and no reload is started.
        QCOMPARE(stub->requests().size(), 1);
    }

    // Moves between own accounts are neither incomes nor expenses: over all accounts they are left
    // out of the three figures; on one account they are shown apart, in and out, and its movement
    // and balance still carry them.
    void ownAccountTransfersShownApart() {
        const QString today = dateKey(QDate::currentDate());
        // The amount is passed as text, so it stands in the JSON just as written, 13.79 for
        // example. Without a transfer id the line gets "is_transfer":false and a null id. The nine
        // values are filled in by one arg() call, which does not look for markers inside the
        // values.
        const auto line = [&](const char* id, const char* title, const char* category,
                              const char* amount, bool income, const char* bank,
                              const char* transfer = nullptr) {
            return QString(
                       R"({"id":"%1","title":"%2","category_name":"%3","amount":%4,"is_income":%5,)"
                       R"("transaction_date":"%6","bank_account_id":"%7","is_transfer":%8,"transfer_id":%9})")
                .arg(id, title, category, amount, income ? "true" : "false", today, bank,
                     transfer ? "true" : "false",
                     transfer ? QString("\"%1\"").arg(transfer) : QString("null"));
        };
        // Two moves cross between accounts 1 and 2: 200 one way as "t1" and 150 the other way as
        // "t2". Each has its debit line and its credit line, so either account has one move in and
        // one move out.
        const QStringList lines{
            line("20", "Intérêts", "Revenus", "0.3", true, "1"),
            line("21", "Boulangerie", "Alimentation", "13.79", false, "1"),
            line("22", "Virement vers Livret", "Transfert bancaire", "200", false, "1", "t1"),
            line("23", "Virement de Courant", "Transfert bancaire", "200", true, "2", "t1"),
            line("24", "Virement vers Courant", "Transfert bancaire", "150", false, "2", "t2"),
            line("25", "Virement de Livret", "Transfert bancaire", "150", true, "1", "t2")};
        QVERIFY(openBanks(kThreeBanks, ("[" + lines.join(',') + "]").toUtf8()));
        const auto stat = [&](const char* name) {
            return find<QLabel>(find<QWidget>(page, name), "miniStatAmount")->text();
        };
        // A hidden row gives an empty text, so one comparison covers both its absence and its
        // wording.
        const auto moves = [&](const char* name) {
            auto* row = find<QWidget>(page, name);
            return row->isVisible() ? find<QLabel>(row, "ownTransfersCaption")->text() +
                                          find<QLabel>(row, "ownTransfersAmount")->text()
                                    : QString();
        };

        QCOMPARE(listedTitles().size(), 6);
        QCOMPARE(stat("incomesStat"), QString("0,30 €"));
        QCOMPARE(stat("expensesStat"), QString("13,79 €"));
        // 0.30 - 13.79 = -13.49. All six lines are listed, yet the four transfer lines are in none
        // of the three figures; they would cancel out in the movement but would swell the incomes
        // and the expenses by 350 each.
        QCOMPARE(stat("movementStat"), QString("-13,49 €"));
        QCOMPARE(moves("ownTransfersIn"), QString());
        QCOMPARE(moves("ownTransfersOut"), QString());

        QTest::mouseClick(cards()[0], Qt::LeftButton);
        QCOMPARE(listedTitles().size(), 4);
        QCOMPARE(stat("incomesStat"), QString("0,30 €"));
        QCOMPARE(stat("expensesStat"), QString("13,79 €"));
        QCOMPARE(moves("ownTransfersIn"), QString("Virements entre mes comptes : +150,00 €"));
        // This amount is written with the typographic minus sign, while the movement just below
        // uses the plain hyphen. The two characters look alike but do not compare equal, so
        // copying one text into the other breaks the check.
        QCOMPARE(moves("ownTransfersOut"), QString("Virements entre mes comptes : −200,00 €"));
        QCOMPARE(find<QWidget>(page, "ownTransfersOut")->accessibleName(),
                 QString("Virements entre mes comptes : −200,00 €"));
        // On "Courant" the movement includes the moves: 0.30 - 13.79 + 150 - 200 = -63.49. The
        // balance beside it stays at 1200.50, since it comes from the server and is not worked out
        // from the lines.
        QCOMPARE(stat("movementStat"), QString("-63,49 €"));
        QCOMPARE(find<QLabel>(page, "currentBalance")->text(), QString("1200,50 €"));
        snapshot(shell.get(), "banks-page-own-transfers");

        QTest::mouseClick(cards()[1], Qt::LeftButton);
        QCOMPARE(stat("incomesStat"), QString("0,00 €"));
        QCOMPARE(stat("expensesStat"), QString("0,00 €"));
        QCOMPARE(moves("ownTransfersIn"), QString("Virements entre mes comptes : +200,00 €"));
        QCOMPARE(moves("ownTransfersOut"), QString("Virements entre mes comptes : −150,00 €"));
        // "Livret" has nothing but the two moves, so its movement is 200 - 150 = 50 with incomes
        // and expenses both at zero.
        QCOMPARE(stat("movementStat"), QString("50,00 €"));

        // An account without such a move shows neither line.
        QTest::mouseClick(cards()[2], Qt::LeftButton);
        QCOMPARE(moves("ownTransfersIn"), QString());
        QCOMPARE(moves("ownTransfersOut"), QString());
    }

    void transferWithoutAccountAsksForOne() {
        QVERIFY(openBanks("[]"));
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        // With no account to move money from, the button leads to the sheet for a new account,
        // with a message saying why. The transfer sheet must not be created behind it.
        QTRY_COMPARE(barText(shell.get()), QString("Ajoutez d’abord au moins un compte bancaire."));
        auto* sheet = shownSheet<AddBankSheet>();
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Nouveau compte bancaire"));
        QVERIFY(!shell->findChild<TransferSheet*>());
    }

    void transferSheetKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("captions");  // the shown account drop-downs' captions
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // "%1" in the bodies is replaced by today's date in the test. The note is sent for a move
        // between own accounts but not for the two kinds with a person, whose title carries the
        // name instead and whose category is "6".
        QTest::newRow("between my accounts")
            << 0 << QStringList{"Compte source", "Compte destination"} << "POST /api/transfers"
            << QByteArray(
                   R"({"transfer_type":"bank_to_bank","source_bank_account_id":"1","destination_bank_account_id":"3",)"
                   R"("amount":25.5,"transfer_date":"%1","description":"Vacances"})");
        QTest::newRow("to a person")
            << 1 << QStringList{"Compte à débiter"} << "POST /api/transactions"
            << QByteArray(
                   R"({"title":"Virement vers Jean","category_id":"6","amount":25.5,"is_income":false,)"
                   R"("transaction_date":"%1","bank_account_id":"1"})");
        QTest::newRow("from a person")
            << 2 << QStringList{"Compte à créditer"} << "POST /api/transactions"
            << QByteArray(
                   R"({"title":"Virement reçu de Jean","category_id":"6","amount":25.5,"is_income":true,)"
                   R"("transaction_date":"%1","bank_account_id":"3"})");
    }
    void transferSheetKinds() {
        QFETCH(int, kind);
        QFETCH(QStringList, captions);
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        QVERIFY(openBanks(kThreeBanks));
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        auto* sheet = shownSheet<TransferSheet>();
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Nouveau virement"));
        auto* kinds = find<SegmentedButton>(sheet, "kindButton");
        QCOMPARE(kinds->segmentText(0), QString("Entre mes banques"));
        QCOMPARE(kinds->segmentText(1), QString("Vers une personne"));
        QCOMPARE(kinds->segmentText(2), QString("Reçu d’une personne"));
        auto* source = find<QComboBox>(sheet, "sourceCombo");
        auto* destination = find<QComboBox>(sheet, "destinationCombo");
        // The sheet starts with the first account as source and the second as destination, so the
        // two differ as soon as there are two accounts. "Livret" has no bank and is shown without
        // the dot.
        QCOMPARE(source->currentText(), QString("Courant • Banque Verte"));
        QCOMPARE(destination->currentText(), QString("Livret"));
        QCOMPARE(destination->itemText(2), QString("Joint • Caisse du Port"));
        QCOMPARE(find<BusyButton>(sheet, "saveButton")->text(), QString("Enregistrer le virement"));
        QCOMPARE(find<BusyButton>(sheet, "saveButton")->height(), 54);
        QCOMPARE(find<QLabel>(sheet, "dateText")->text(), formatDate(QDate::currentDate()));

        // The person's name and the account choices survive changes of kind.
        QTest::mouseClick(kinds, Qt::LeftButton, {}, kinds->segmentRect(1).center());
        typeInto(find<QLineEdit>(sheet, "personField"), "  Jean ");
        choose(destination, 2);
        QTest::mouseClick(kinds, Qt::LeftButton, {}, kinds->segmentRect(kind).center());
        QCOMPARE(kinds->currentIndex(), kind);
        QStringList shown;
        // The hidden drop-down is skipped, and the caption is read from the accessible name. The
        // same widget changes its caption with the kind, for example "Compte source" to "Compte à
        // débiter".
        for (QComboBox* combo : {source, destination})
            if (combo->isVisible()) shown << combo->accessibleName();
        QCOMPARE(shown, captions);
        QCOMPARE(find<QWidget>(sheet, "personField")->isVisible(), kind != 0);
        // The field keeps the spaces as typed. They are removed when the transfer is sent: the
        // body holds "Virement vers Jean" with single spaces.
        QCOMPARE(find<QLineEdit>(sheet, "personField")->text(), QString("  Jean "));

        typeInto(find<QLineEdit>(sheet, "amountField"), "25,5");
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "noteField"));
        typeInto(find<QLineEdit>(sheet, "noteField"), "Vacances");
        snapshot(shell.get(), QString("transfer-sheet-stub-%1").arg(kind));
        QTest::keyClick(find<QLineEdit>(sheet, "noteField"), Qt::Key_Return);
        QVERIFY(gone<TransferSheet>());
        // One creation, then a full reload in a fixed order. For a move between own accounts the
        // call is to /api/transfers, and for a person it is an ordinary line sent to
        // /api/transactions.
        QCOMPARE(calls(),
                 (QStringList{call, "GET /api/categories", "GET /api/transactions",
                              "GET /api/banks", "GET /api/recurring", "GET /api/budgets"}));
        QCOMPARE(stub->requests().first().body,
                 QString::fromUtf8(body).arg(dateKey(QDate::currentDate())).toUtf8());
        QTRY_COMPARE(barText(shell.get()), QString("Virement enregistré."));
    }

    // The wheel over the sheet's closed account choices scrolls the sheet and changes neither: the
    // transfer leaves the accounts that were chosen.
    void wheelOverTheAccountChoicesScrollsTheSheet() {
        QVERIFY(openBanks(kThreeBanks));
        // The window is made low so that the sheet does not fit and has something to scroll. The
        // check on the bar's maximum further down confirms this; without it the wheel test would
        // prove nothing.
        shell->resize(1100, 560);
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        auto* sheet = shownSheet<TransferSheet>();
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell->centralWidget()->height() - 1);
        auto* scroll = BottomSheet::of(sheet)->findChild<QScrollArea*>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        for (const char* name : {"sourceCombo", "destinationCombo"}) {
            const QString problem = wheelProblem(scroll, find<QComboBox>(sheet, name));
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
        }
        typeInto(find<QLineEdit>(sheet, "amountField"), "10");
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QVERIFY(gone<TransferSheet>());
        // The ids are those the sheet started with, "1" and "2". A wheel turn that had changed a
        // closed drop-down would show up here as another id.
        QVERIFY2(stub->requests().first().body.contains(
                     R"("source_bank_account_id":"1","destination_bank_account_id":"2")"),
                 stub->requests().first().body.constData());
    }

    // The transfer sheet's open account lists show every account whole.
    void accountListsShowEveryAccount() {
        QVERIFY(openBanks(kThreeBanks));
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        auto* sheet = shownSheet<TransferSheet>();
        // A popup is placed relative to its drop-down, so the sheet must have stopped moving
        // before the lists are opened and measured.
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell->centralWidget()->height() - 1);
        for (const char* name : {"sourceCombo", "destinationCombo"}) {
            const QString problem = popupProblem(find<QComboBox>(sheet, name));
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
        }
    }

    void transferSheetRefusalsAndKeyboard() {
        QVERIFY(openBanks(R"([{"id":"1","name":"Courant"}])"));
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        auto* sheet = shownSheet<TransferSheet>();
        // One account: both choices start on it.
        QCOMPARE(find<QComboBox>(sheet, "sourceCombo")->currentText(), QString("Courant"));
        QCOMPARE(find<QComboBox>(sheet, "destinationCombo")->currentText(), QString("Courant"));
        // At this point two things are wrong, the amount of zero and the same account on both
        // sides. The message is about the amount, so that is checked first; the accounts are
        // reported once the amount is 10.
        typeInto(find<QLineEdit>(sheet, "amountField"), "0,00");
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()), QString("Montant invalide."));
        typeInto(find<QLineEdit>(sheet, "amountField"), "10");
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()), QString("Choisissez deux banques différentes."));
        auto* kinds = find<SegmentedButton>(sheet, "kindButton");
        // Money received from a person needs one account, so the clash between the two choices no
        // longer counts and the missing name becomes the reason for the refusal.
        QTest::mouseClick(kinds, Qt::LeftButton, {}, kinds->segmentRect(2).center());
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(shell.get()), QString("Indiquez le nom de la personne."));
        QVERIFY(stub->requests().isEmpty());

        // Tab follows the layout, skipping what this kind hides.
        kinds->setFocus();
        // Six presses of Tab starting from the kind button must reach exactly these six widgets.
        // "sourceCombo" is absent because this kind hides it.
        QStringList visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, (QStringList{"destinationCombo", "personField", "amountField", "dateRow",
                                       "noteField", "saveButton"}));

        // The date comes from the picker, titled for the transfer.
        QTest::mouseClick(find<QWidget>(sheet, "dateRow"), Qt::LeftButton);
        DatePickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = shell->findChild<DatePickerDialog*>()) && picker->isVisible());
        QCOMPARE(picker->title(), QString("Date du virement"));
        QCOMPARE(picker->calendar()->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
        // A day in the past is chosen, well apart from the current date the sheet starts with, so
        // the text can change only through the picker. It is shown day first: 7 March 2025 becomes
        // 07/03/2025.
        picker->calendar()->setSelectedDate(QDate(2025, 3, 7));
        QTest::mouseClick(find<QPushButton>(picker, "okButton"), Qt::LeftButton);
        QTRY_COMPARE(find<QLabel>(sheet, "dateText")->text(), QString("07/03/2025"));

        // Escape closes without sending.
        find<QLineEdit>(sheet, "noteField")->setFocus();
        QTest::keyClick(find<QLineEdit>(sheet, "noteField"), Qt::Key_Escape);
        QVERIFY(gone<TransferSheet>());
        QTest::qWait(30);
        QVERIFY(stub->requests().isEmpty());
    }

    void duplicateATransferLineFillsTheSheet_data() {
        QTest::addColumn<QString>("incomingAccount");  // JSON of the credited line's account
        QTest::addColumn<QString>("destinationShown");
        // The value is put into the JSON as it stands, so the account id carries its own quotes
        // while null has none.
        QTest::newRow("both accounts held") << R"("3")"
                                            << "Joint • Caisse du Port";
        QTest::newRow("credited account deleted") << "null"
                                                  << "";
    }
    void duplicateATransferLineFillsTheSheet() {
        QFETCH(QString, incomingAccount);
        QFETCH(QString, destinationShown);
        const QDate today = QDate::currentDate();
        // The pieces that contain a note in brackets use the delimiter j: a closing bracket
        // followed by a quote, as in the title, would end a plain raw string too early.
        const QString lines =
            QString(
                R"j([{"id":"20","title":"Virement vers Joint (Vacances)","category_id":"9",)j"
                R"("category_name":"Transfert bancaire","amount":75.25,"is_income":false,"transaction_date":"%1",)"
                R"("bank_account_id":"1","is_transfer":true,"transfer_id":"7"},)"
                R"j({"id":"21","title":"Virement de Courant (Vacances)","category_id":"9",)j"
                R"("category_name":"Transfert bancaire","amount":75.25,"is_income":true,"transaction_date":"%1",)"
                R"("bank_account_id":%2,"is_transfer":true,"transfer_id":"7"}])")
                .arg(dateKey(today.addDays(-2)), incomingAccount);
        QVERIFY(openBanks(kThreeBanks, lines.toUtf8()));
        // The copy starts from the credited line, yet the source must be filled in as well. The
        // two lines share transfer id "7", through which the debited line can be found.
        QVERIFY(duplicateFromMonthList("21"));  // the credited line

        auto* sheet = shownSheet<TransferSheet>();
        QVERIFY(sheet);
        QVERIFY(stub->requests().isEmpty());
        QCOMPARE(find<SegmentedButton>(sheet, "kindButton")->currentIndex(), 0);
        QCOMPARE(find<QComboBox>(sheet, "sourceCombo")->currentText(),
                 QString("Courant • Banque Verte"));
        auto* destination = find<QComboBox>(sheet, "destinationCombo");
        QCOMPARE(destination->currentText(), destinationShown);
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("75,25"));
        QCOMPARE(find<QLineEdit>(sheet, "noteField")->text(), QString("Vacances"));
        // The lines are two days old, but the copy is dated today. The amount 75.25 is shown with
        // a comma and two decimals, ready to be edited.
        QCOMPARE(find<QLabel>(sheet, "dateText")->text(), formatDate(today));
        snapshot(shell.get(), "transfer-sheet-duplicate");
        // When the credited account is gone, the destination is left empty instead of falling back
        // on another account. Saving is refused until one is chosen, after which both rows send
        // the same body.
        if (destinationShown.isEmpty()) {
            QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
            QTRY_COMPARE(barText(shell.get()), QString("Choisissez deux banques différentes."));
            QVERIFY(stub->requests().isEmpty());
            choose(destination, 2);
        }
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QVERIFY(gone<TransferSheet>());
        QCOMPARE(calls().first(), QString("POST /api/transfers"));
        QCOMPARE(
            stub->requests().first().body,
            QString(
                R"({"transfer_type":"bank_to_bank","source_bank_account_id":"1","destination_bank_account_id":"3",)"
                R"("amount":75.25,"transfer_date":"%1","description":"Vacances"})")
                .arg(dateKey(today))
                .toUtf8());
        QTRY_COMPARE(barText(shell.get()), QString("Virement enregistré."));
    }

    // A line in the transfer category that the server does not mark as a transfer's: its copy is
    // still a transfer from the sheet, its own side filled in, never a plain line filed elsewhere.
    // « Importer un relevé… » of the summary: the file dialog, then the preview of the chosen file
    // for the chosen account; with all accounts chosen, the preview asks which first; a dialog
    // left, or a file that is no statement, opens nothing.
    void importAStatementIntoTheChosenAccount() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath("releve-fevrier.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kStatement);
        // The file is closed before the dialog is used, so that its contents are written out by
        // the time the page reads it.
        file.close();
        const QString photo = folder.filePath("vacances.csv");
        QFile binary(photo);
        QVERIFY(binary.open(QIODevice::WriteOnly));
        // The length of 20 is given because the data holds zero bytes. Built from the pointer
        // alone, the array would stop after the first 8 bytes. The name ends in .csv, so the
        // refusal later has to come from the content.
        binary.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20));
        binary.close();

        QVERIFY(openBanks(kThreeBanks));
        QTest::mouseClick(cards()[1], Qt::LeftButton);  // « Livret »
        QVERIFY(selected(cards()[1]));
        auto* button = find<QPushButton>(page, "importStatementButton");
        QCOMPARE(button->text(), QString("Importer un relevé…"));
        QVERIFY(button->isVisible());

        QTest::mouseClick(button, Qt::LeftButton);
        QFileDialog* dialog = fileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Importer un relevé"));
        QCOMPARE(dialog->nameFilters().first(),
                 QString("Relevés bancaires (*.ofx *.qfx *.qif *.csv *.txt)"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(dialog->isModal());
        // The reply has to be queued before the file is picked, since picking it is what sends the
        // request.
        stub->enqueue(StubReply::json(200, previewOf("2")));
        pick(dialog, path);
        auto* sheet = shownSheet<ImportPreviewSheet>();
        QVERIFY(sheet);
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::Preview);
        QCOMPARE(calls(), QStringList{"POST /api/imports/preview"});
        const Json sent = Json::parse(stub->requests()[0].body.toStdString());
        // dump() writes a JSON string with its quotes, so a plain 2 shows that the account id is
        // sent as a number here. The file name is sent without its folder.
        QCOMPARE(QString::fromStdString(sent["bank_account_id"].dump()), QString("2"));
        QCOMPARE(QString::fromStdString(sent["file_name"]), QString("releve-fevrier.csv"));
        // The comparison is on raw bytes: the file is sent as it was read, É still being the
        // single byte C9, and decoding it is left to the server.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(sent["content_base64"])),
                 kStatement);
        QCOMPARE(sheet->lines()->rowCount(), 2);
        // One sheet at a time: the transfer waits for the preview to close.
        QTest::mouseClick(find<QPushButton>(page, "transferButton"), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!shell->findChild<TransferSheet*>());
        tryToDismiss(sheet, "escape");
        QVERIFY(gone<ImportPreviewSheet>());
        stub->clear();

        // All accounts: the preview asks for the account before it sends anything.
        QTest::mouseClick(find<QWidget>(page, "allAccountsRow"), Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        dialog = fileDialog();
        QVERIFY(dialog);
        pick(dialog, path);
        sheet = shownSheet<ImportPreviewSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::ChooseAccount);
        // No reply is queued at this stage. The wait lets an early preview request show up; none
        // may leave before an account has been chosen.
        QTest::qWait(50);
        QVERIFY(stub->requests().isEmpty());
        tryToDismiss(sheet, "escape");
        QVERIFY(gone<ImportPreviewSheet>());

        // Left without a file: nothing opens, and the page is free again.
        QTest::mouseClick(button, Qt::LeftButton);
        dialog = fileDialog();
        QVERIFY(dialog);
        dialog->reject();
        QVERIFY(gone<QFileDialog>());
        QTest::qWait(50);
        QVERIFY(!shell->findChild<ImportPreviewSheet*>());
        // A file that is no statement is told, and nothing is sent.
        QTest::mouseClick(button, Qt::LeftButton);
        dialog = fileDialog();
        QVERIFY(dialog);
        pick(dialog, photo);
        QTRY_COMPARE(barText(shell.get()),
                     QString("Le fichier « vacances.csv » n’est pas un relevé bancaire (OFX, QFX, "
                             "QIF ou CSV)."));
        QVERIFY(!shell->findChild<ImportPreviewSheet*>());
        QVERIFY(stub->requests().isEmpty());
    }

    // An account's menu: « Importer un relevé… » into that account, « Relevés importés » lists what
    // was imported into it.
    void accountMenuImportsAndListsTheStatements() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The name and its extension are in capitals, so the file must be recognised whatever the
        // case of its extension.
        const QString path = folder.filePath("RELEVE.CSV");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kStatement);
        file.close();
        QVERIFY(openBanks(kThreeBanks));

        // The card used is not the chosen one, as no account has been selected. The id "3" in the
        // request must therefore come from the card whose menu was opened.
        clickMenuEntry(find<QToolButton>(cards()[2], "bankMenuButton"), "bankMenu",
                       "importStatementAction");
        QFileDialog* dialog = fileDialog();
        QVERIFY(dialog);
        stub->enqueue(StubReply::json(200, previewOf("3")));
        pick(dialog, path);
        auto* sheet = shownSheet<ImportPreviewSheet>();
        QVERIFY(sheet);
        QTRY_COMPARE(stub->requests().size(), 1);
        QCOMPARE(QString::fromStdString(
                     Json::parse(stub->requests()[0].body.toStdString())["bank_account_id"].dump()),
                 QString("3"));
        QTRY_VERIFY(!sheet->isWorking());
        tryToDismiss(sheet, "escape");
        QVERIFY(gone<ImportPreviewSheet>());
        stub->clear();

        stub->enqueue(StubReply::json(
            200, R"([{"id":"7","bank_account_id":"1","file_name":"releve-janvier.ofx",)"
                 R"("format":"ofx","layout":null,"created_at":"2026-02-03T10:00:00Z",)"
                 R"("added":31,"linked":1,"skipped":2}])"));
        clickMenuEntry(find<QToolButton>(cards()[0], "bankMenuButton"), "bankMenu",
                       "importsHistoryAction");
        ImportHistoryDialog* history = nullptr;
        QTRY_VERIFY((history = shell->findChild<ImportHistoryDialog*>()) && history->isVisible());
        QTRY_COMPARE(history->entries().size(), size_t(1));
        // The account is passed in the query, "1" being that of the first card. Since the requests
        // were cleared after the preview, this is the sole call that opening the list makes.
        QCOMPARE(calls(), QStringList{"GET /api/imports?bank_account_id=1"});
        // The entry is shown whole: the window leaves room for it.
        const QString entryText = history->list()->model()->index(0, 0).data().toString();
        QVERIFY(entryText.startsWith("releve-janvier.ofx · "));
        // The width of the text is measured with the list's own font and compared with the
        // viewport, with 20 pixels to spare. It is polled because the dialog gets its final size
        // after the entry has arrived.
        QTRY_VERIFY2(history->list()->viewport()->width() >=
                         history->list()->fontMetrics().horizontalAdvance(entryText) + 20,
                     qPrintable(QString::number(history->list()->width())));
        tryToDismiss(history, "escape");
        QVERIFY(gone<ImportHistoryDialog>());
    }

    void duplicateALoneTransferCategoryLine() {
        // Neither line has a transfer id. They share a category and a day, but their amounts
        // differ, 12.50 against 99, so they must not be taken for the two sides of one transfer.
        const QString lines =
            QString(
                R"j([{"id":"21","title":"Virement de Courant","category_id":"9",)j"
                R"("category_name":"Transfert bancaire","amount":12.5,"is_income":true,"transaction_date":"%1",)"
                R"("bank_account_id":"3"},)"
                R"j({"id":"22","title":"Virement vers Joint","category_id":"9",)j"
                R"("category_name":"Transfert bancaire","amount":99,"is_income":false,"transaction_date":"%1",)"
                R"("bank_account_id":"2"}])")
                .arg(dateKey(QDate::currentDate()));
        QVERIFY(openBanks(kThreeBanks, lines.toUtf8()));
        QVERIFY(duplicateFromMonthList("21"));
        auto* sheet = shownSheet<TransferSheet>();
        QVERIFY(sheet);
        QVERIFY(stub->requests().isEmpty());
        // The source stays empty although the title names "Courant": an account is filled in from
        // a line's account id, not from the words of its title. The credited side is known from
        // account "3".
        QCOMPARE(find<QComboBox>(sheet, "sourceCombo")->currentText(),
                 QString());  // the other line is not its pair
        QCOMPARE(find<QComboBox>(sheet, "destinationCombo")->currentText(),
                 QString("Joint • Caisse du Port"));
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("12,50"));
    }
};

// The widgets need a full application with a display, unlike the checks on the figures alone. The
// moc output follows because the test class is defined in this source file.
QTEST_MAIN(TestBanksPage)
#include "tst_banks_page.moc"
