// SPDX-License-Identifier: GPL-3.0-or-later
// The recurring page and its editor over the stub server, driven as a person would: the total
// card, the cards with their lines and menus, the next runs, the empty states, the tabs, and the
// editor typed and clicked through to the body that leaves.
#include "app/api/formatting.h"
#include "app/recurring/add_recurring_sheet.h"
#include "app/recurring/recurring_page.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Each test queues JSON replies on the stub server, opens a real app window through openRecurring,
// clicks to the recurring tab and then compares the texts on screen with the requests the stub has
// recorded. The item lists are built from today's date, so the expected totals, badges and next
// runs hold on whatever day the tests run. Small helpers find cards, open menus, combos and date
// pickers, and wait for each to appear, because the interface answers through the event loop. The
// editor tests end at the body of the POST, or at a sheet that has stayed open after a refusal or
// a failure.
const QByteArray kBanks =
    R"([{"id":"1","name":"Courant","bank_name":"Banque Verte","current_balance":1200}])";

// A negative offset gives a date in the past, which is how an item that has already ended is made.
QString key(int daysFromToday) { return dateKey(QDate::currentDate().addDays(daysFromToday)); }

// Rent due today on the current account, a salary, a suspended subscription, a course that has
// ended, and an insurance paid from an account since deleted.
QByteArray fiveItems() {
    // The items repeat on today's own day of the month, so the rent with next_run today agrees
    // with its day_of_month.
    const int day = QDate::currentDate().day();
    // The single arg(day) fills every %1 first. The six-string arg that follows then takes the
    // lowest marks left, %2 to %7, in the order its strings are given. Swapping the two calls
    // would put dates where the day belongs, and a new mark has to keep this numbering.
    return QString(
               R"([{"id":"1","title":"Loyer","category_name":"Logement","amount":700,"is_income":false,)"
               R"("frequency":"monthly","day_of_month":%1,"next_run":"%2","end_date":null,"bank_account_id":"1","is_active":true},)"
               R"({"id":"2","title":"Salaire","category_name":"Revenus","amount":2100,"is_income":true,)"
               R"("frequency":"monthly","day_of_month":%1,"next_run":"%3","end_date":null,"bank_account_id":"1","is_active":true},)"
               R"({"id":"3","title":"Streaming","category_name":"Abonnement","amount":13.49,"is_income":false,)"
               R"("frequency":"monthly","day_of_month":%1,"next_run":"%2","end_date":null,"bank_account_id":null,"is_active":false},)"
               R"({"id":"4","title":"Cours","category_name":"Abonnement","amount":30,"is_income":false,)"
               R"("frequency":"weekly","day_of_month":1,"next_run":"%4","end_date":"%5","bank_account_id":null,"is_active":true},)"
               R"({"id":"5","title":"Assurance","category_name":"Logement","amount":240,"is_income":false,)"
               R"("frequency":"yearly","day_of_month":1,"next_run":"%6","end_date":"%7","bank_account_id":"99","is_active":true}])")
        .arg(day)
        .arg(key(0), key(3), key(40), key(-40), key(400),
             dateKey(QDate::currentDate().addDays(400).addYears(2)))
        .toUtf8();
}

// Collects label texts by object name, in the order findChildren meets them. isHidden looks only
// at the label's own flag, so a label within a tab that is not showing still counts, while one
// that was itself hidden is left out. An empty list therefore means no such line is offered.
QStringList texts(QWidget* root, const char* name) {
    QStringList list;
    for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (!label->isHidden()) list << label->text();
    return list;
}

}  // namespace

// QObject has to stay the first base, as moc requires. The protected base supplies what the tests
// use without declaring it here: the stub, the api and the sign in and sign off. The private slots
// are what QTest runs, with init and cleanup around each test and each data row, so every test
// starts with a window of its own.
class TestRecurringPage : public QObject, protected SignedInStub {
    Q_OBJECT
    std::unique_ptr<MiveloApp> shell;
    // Borrowed pointers into the window's widget tree. They are valid only while shell lives and
    // are never deleted here.
    HomePage* home = nullptr;
    RecurringPage* page = nullptr;

    // Brings up the window on the recurring tab with the given items. It returns false when the
    // window does not become active, the loading does not end within 5 seconds, or the tab shows
    // another kind of page, so callers wrap it in QVERIFY before touching page.
    bool openRecurring(QByteArray items) {
        // Replies are handed out in the order queued, so these four must follow the order of the
        // home page's loading: categories, transactions, accounts, recurring items. They are
        // queued before the page exists, so that none of its requests finds the queue empty.
        stub->enqueue(StubReply::json(
            200, R"([{"id":"4","name":"Logement"},{"id":"7","name":"Abonnement"}])"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, kBanks));
        stub->enqueue(StubReply::json(200, items));
        shell = std::make_unique<MiveloApp>();
        home = new HomePage(*api, [] {});
        shell->resetTo(home);
        shell->resize(1100, 900);
        shell->show();
        shell->activateWindow();
        // Keyboard focus and shortcuts work only in an active window, and later tests rely on
        // both.
        if (!QTest::qWaitForWindowActive(shell.get())) return false;
        if (!QTest::qWaitFor([&] { return !home->state().loading(); }, 5000)) return false;
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab2"), Qt::LeftButton);
        page = qobject_cast<RecurringPage*>(home->currentPage());
        // Forgets the requests made while loading, so that calls() and requests().first() begin
        // with what the test itself causes.
        stub->clear();
        return page != nullptr;
    }
    // findChildren follows the object tree, not the screen, so the cards are sorted by their y
    // position. That lets a test compare the list with the order a person sees from top to bottom.
    QList<QWidget*> cards() const {
        QList<QWidget*> list;
        for (QWidget* card : page->findChildren<QWidget*>("recurringCard"))
            if (!card->isHidden()) list << card;
        std::sort(list.begin(), list.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return list;
    }
    // Finds a card by the id kept in its property. The cards are made again after a reload, so
    // tests call this afresh each time instead of keeping the pointer.
    QWidget* card(const QString& id) const {
        for (QWidget* c : cards())
            if (c->property("recurringId").toString() == id) return c;
        // Aborts the whole run rather than returning null, which is why callers can use the result
        // without a check.
        qFatal("no card %s", qPrintable(id));
    }
    // Opens the card's menu, reads the entries in order and closes it without triggering anything.
    QStringList menuOf(QWidget* card) {
        QTest::mouseClick(find<QToolButton>(card, "recurringMenuButton"), Qt::LeftButton);
        QMenu* menu = nullptr;
        // QTRY_VERIFY leaves its function with a bare return, which a function returning a value
        // cannot hold, so it runs inside a void lambda. A failure leaves only the lambda, hence
        // the null check below before the menu is read.
        [&] {
            QTRY_VERIFY((menu = card->findChild<QMenu*>("recurringMenu")) && menu->isVisible());
        }();
        QStringList labels;
        if (!menu) return labels;
        for (QAction* a : menu->actions()) labels << a->text();
        menu->close();
        // Lets the events left by the closing menu run before the test clicks somewhere else.
        QTest::qWait(20);
        return labels;
    }
    // Triggers an entry by its object name, not its label, so the wording can change without
    // breaking the tests. When a check in here fails, only this helper returns; the test is marked
    // as failed, but the caller carries on with its next line.
    void choose(QWidget* card, const char* action) {
        QTest::mouseClick(find<QToolButton>(card, "recurringMenuButton"), Qt::LeftButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = card->findChild<QMenu*>("recurringMenu")) && menu->isVisible());
        QAction* entry = menu->findChild<QAction*>(QString::fromLatin1(action));
        QVERIFY(entry);
        entry->trigger();
        // trigger() runs the action without a click on the menu, so the menu does not close by
        // itself.
        menu->close();
    }
    // Waits up to 3 seconds for the editor. The check sits in a lambda for the same reason as in
    // menuOf, and a timeout can leave the result null, so callers verify it before use.
    AddRecurringSheet* shownSheet() {
        AddRecurringSheet* sheet = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                (sheet = shell->findChild<AddRecurringSheet*>()) && sheet->isVisible(), 3000);
        }();
        return sheet;
    }
    // Method and path of each request since the last clear, in order of arrival, such as "PUT
    // /api/recurring/1". Bodies are not included and are read from requests() where they matter.
    QStringList calls() const {
        QStringList list;
        for (const auto& r : stub->requests())
            list.append(QString::fromUtf8(r.method + " " + r.path));
        return list;
    }
    // Picks a row, counted from 0, by clicking the middle of its rectangle in the open list, as a
    // person would, instead of setting the index. The row has to be in view in the popup, since a
    // click outside the viewport hits nothing.
    static void choose(QComboBox* combo, int row) {
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        // Once the list has closed the choice has been taken, so the checks that follow can read
        // the new text.
        QTRY_VERIFY(!view->isVisible());
    }
    // Opens the picker from the row, picks the date, says OK.
    DatePickerDialog* openPicker(QWidget* row) {
        QTest::mouseClick(row, Qt::LeftButton);
        DatePickerDialog* picker = nullptr;
        [&] {
            QTRY_VERIFY((picker = shell->findChild<DatePickerDialog*>()) && picker->isVisible());
        }();
        return picker;
    }
    // The date must lie within the calendar's minimum and maximum, because it is set directly on
    // the calendar and only OK is clicked.
    void pick(DatePickerDialog* picker, QDate date) {
        picker->calendar()->setSelectedDate(date);
        QTest::mouseClick(find<QPushButton>(picker, "okButton"), Qt::LeftButton);
        // A dialog that has been deleted and one that is merely hidden both count as closed.
        QTRY_VERIFY(!shell->findChild<DatePickerDialog*>() ||
                    !shell->findChild<DatePickerDialog*>()->isVisible());
        // Gives a closed picker time to be cleaned up, so that the next openPicker does not come
        // across the old one first.
        QTest::qWait(30);
    }

private slots:
    // Runs once, before any window is made. Animations of 10 ms keep the waits in the tests short
    // while the animated path is still taken.
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
    }
    void init() { QVERIFY(signIn()); }
    // Also runs after a failed test. The window goes before the sign off, so that no page built on
    // *api is alive when the session ends; the two borrowed pointers are then cleared because what
    // they pointed to went with the window.
    void cleanup() {
        shell.reset();
        home = nullptr;
        page = nullptr;
        signOff();
    }

    void theCardsTheTotalAndTheNextRuns() {
        QVERIFY(openRecurring(fiveItems()));
        const QDate today = QDate::currentDate();
        // Only the rent counts: the salary is an income, the subscription is suspended, the course
        // has ended and the insurance falls next year.
        QCOMPARE(find<QLabel>(page, "totalMonth")->text(),
                 "Prévision pour " + monthLabel(QDate(today.year(), today.month(), 1)));
        QCOMPARE(find<QLabel>(page, "totalAmount")->text(), QString("700,00 €"));
        QCOMPARE(find<QLabel>(page, "tabHeading")->text(), QString("Prélèvements récurrents"));
        QVERIFY(find<QToolButton>(page, "addRecurringButton")->isVisible());

        // The list tab keeps all five items, the suspended and the ended ones too. Only the total
        // and the next runs leave some out.
        const auto list = cards();
        QCOMPARE(list.size(), 5);
        QStringList titles;
        for (QWidget* c : list) titles << find<QLabel>(c, "titleText")->text();
        QCOMPARE(titles, (QStringList{"Loyer", "Salaire", "Streaming", "Cours", "Assurance"}));

        QCOMPARE(texts(card("1"), "accountText"), QStringList{"Compte : Courant • Banque Verte"});
        QCOMPARE(texts(card("1"), "remainingText"), QStringList{"Sans date de fin"});
        QCOMPARE(texts(card("1"), "amountText"), QStringList{"- 700,00 €"});
        QCOMPARE(texts(card("2"), "amountText"), QStringList{"+ 2100,00 €"});
        QVERIFY(card("3")->findChild<QWidget*>("suspendedBadge"));
        QVERIFY(card("1")->findChild<QWidget*>("activeBadge"));
        // No account and an unknown account are different cases: item 3 has a null account and
        // gets no line at all, while item 5 names account 99, which the accounts list does not
        // hold, and gets the not found text checked below.
        QVERIFY(texts(card("3"), "accountText").isEmpty());
        QCOMPARE(texts(card("4"), "remainingText"),
                 QStringList{"Terminé • fin : " + formatDate(today.addDays(-40))});
        QVERIFY(texts(card("4"), "remainingAmountText").isEmpty());
        QCOMPARE(texts(card("5"), "accountText"), QStringList{"Compte bancaire non trouvé"});
        // The end date is exactly two years after the next run, and both ends count: a run at the
        // start, one a year later and one at two years make 3 times 240, which is 720.
        QCOMPARE(texts(card("5"), "remainingAmountText"), QStringList{"Reste à payer : 720,00 €"});

        QCOMPARE(menuOf(card("1")),
                 (QStringList{"Générer maintenant", "Suspendre", "Modifier", "Supprimer"}));
        // A suspended item cannot be run by hand, so its menu is one entry shorter, and the toggle
        // offers to reactivate it.
        QCOMPARE(menuOf(card("3")), (QStringList{"Réactiver", "Modifier", "Supprimer"}));

        // The next runs: active, not ended, earliest first; the account by its name alone.
        QTest::mouseClick(find<QAbstractButton>(page, "upcomingTab"), Qt::LeftButton);
        QCOMPARE(find<QLabel>(page, "tabHeading")->text(), QString("Prochains prélèvements"));
        // Adding belongs to the list tab, so its button goes away on this one.
        QVERIFY(!find<QToolButton>(page, "addRecurringButton")->isVisible());
        QWidget* upcoming = find<QWidget>(page, "upcomingSection");
        QTRY_VERIFY(upcoming->isVisible());
        // Cours is missing although its next run is 40 days ahead, because its end date is 40 days
        // past. Streaming is due today but suspended.
        QCOMPARE(texts(upcoming, "titleText"), (QStringList{"Loyer", "Salaire", "Assurance"}));
        QCOMPARE(texts(upcoming, "dateText"),
                 (QStringList{formatDate(today), formatDate(today.addDays(3)),
                              formatDate(today.addDays(400))}));
        QCOMPARE(
            texts(upcoming, "accountText"),
            (QStringList{"Compte : Courant", "Compte : Courant", "Compte bancaire non trouvé"}));
        QCOMPARE(texts(upcoming, "amountText"),
                 (QStringList{"- 700,00 €", "+ 2100,00 €", "- 240,00 €"}));
        snapshot(shell.get(), "recurring-upcoming");
    }

    void emptyStates() {
        // An empty list is a valid answer: the total reads zero and each tab shows its own text in
        // place of cards.
        QVERIFY(openRecurring("[]"));
        QCOMPARE(find<QLabel>(page, "totalAmount")->text(), QString("0,00 €"));
        QCOMPARE(texts(find<QWidget>(page, "emptyRecurring"), "emptyText"),
                 QStringList{"Aucun prélèvement récurrent."});
        QTest::mouseClick(find<QAbstractButton>(page, "upcomingTab"), Qt::LeftButton);
        QTRY_VERIFY(find<QWidget>(page, "emptyUpcoming")->isVisible());
        QCOMPARE(texts(find<QWidget>(page, "emptyUpcoming"), "emptyText"),
                 QStringList{"Aucun prélèvement prévu prochainement."});
    }

    // The total is this calendar month's, whatever month the month page shows.
    void theTotalStaysOnTheCurrentMonth() {
        const QDate today = QDate::currentDate();
        // Counting from the first of the month keeps this right on long months. On 31 January it
        // gives 1 February, which falls outside the January total and inside the forecast once the
        // month moves on by one.
        const QDate nextMonth = QDate(today.year(), today.month(), 1).addMonths(1);
        QVERIFY(openRecurring(
            QString(
                R"([{"id":"1","title":"Assurance auto","category_name":"Transport","amount":320,)"
                R"("is_income":false,"frequency":"yearly","day_of_month":1,"next_run":"%1",)"
                R"("end_date":null,"bank_account_id":null,"is_active":true}])")
                .arg(dateKey(nextMonth))
                .toUtf8()));
        const QString label = "Prévision pour " + monthLabel(QDate(today.year(), today.month(), 1));
        QCOMPARE(find<QLabel>(page, "totalMonth")->text(), label);
        QCOMPARE(find<QLabel>(page, "totalAmount")->text(), QString("0,00 €"));
        home->state().changeMonth(1);
        QCOMPARE(home->state().recurringForecast(),
                 320_eur);  // the month page's forecast follows its month
        QCOMPARE(find<QLabel>(page, "totalMonth")->text(), label);
        QCOMPARE(find<QLabel>(page, "totalAmount")->text(), QString("0,00 €"));
    }

    // The tab cross-fades, and is still chosen after a visit to another page.
    void theTabStaysWhileVisitingOtherPages() {
        QVERIFY(openRecurring(fiveItems()));
        QTest::mouseClick(find<QAbstractButton>(page, "upcomingTab"), Qt::LeftButton);
        // Checked straight after the click, before the event loop can finish the fade and remove
        // the label.
        QVERIFY(page->findChild<QLabel*>("tabFade"));  // the page that left, fading out
        QTRY_VERIFY_WITH_TIMEOUT(!page->findChild<QLabel*>("tabFade"), 2000);
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab0"), Qt::LeftButton);
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab2"), Qt::LeftButton);
        // Coming back gives the very same page object, so its tab choice is kept because the page
        // was never rebuilt.
        QCOMPARE(home->currentPage(), static_cast<QWidget*>(page));
        QCOMPARE(page->tabIndex(), 1);
        QVERIFY(find<QWidget>(page, "upcomingSection")->isVisible());
        QVERIFY(find<QAbstractButton>(page, "upcomingTab")->isChecked());
    }

    void theMenusReachTheServer() {
        QVERIFY(openRecurring(fiveItems()));
        // Suspend: the item as it is, inactive; only the list comes back.
        stub->enqueue(StubReply::json(200, "{}"));
        // This second reply serves the list reload. The accounts and transactions are not asked
        // for again, so nothing is queued for them.
        stub->enqueue(StubReply::json(200, fiveItems()));
        choose(card("1"), "toggleRecurringAction");
        QTRY_COMPARE(calls(), (QStringList{"PUT /api/recurring/1", "GET /api/recurring"}));
        // The cards were made again; the keyboard is still on this card's menu button.
        QTRY_COMPARE(shell->focusWidget(), card("1")->findChild<QWidget*>("recurringMenuButton"));
        const QJsonObject sent = QJsonDocument::fromJson(stub->requests().first().body).object();
        // toBool(true) makes a missing is_active come out as true, so leaving the field out of the
        // body fails here too.
        QCOMPARE(sent.value("is_active").toBool(true), false);
        QCOMPARE(sent.value("first_run").toString(), sent.value("next_run").toString());
        // The item from the server carries only the category name Logement. The id 4 comes from
        // matching that name against the categories loaded at the start.
        QCOMPARE(sent.value("category_id").toString(), QString("4"));

        // Run now: the run, then everything again, then the message.
        stub->clear();
        stub->enqueue(StubReply::json(201, R"({"id":"70"})"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, kBanks));
        stub->enqueue(StubReply::json(200, fiveItems()));
        choose(card("2"), "runRecurringAction");
        QTRY_COMPARE(barText(page), QString("Transaction récurrente générée pour aujourd’hui."));
        // The run and five requests after it. Only the place of the run is fixed, by the next
        // check; the order of the others is left open.
        QTRY_COMPARE(calls().size(), 6);
        QCOMPARE(calls().first(), QString("POST /api/recurring/2/run"));

        // Delete: asked first; the card goes without a reload.
        stub->clear();
        choose(card("5"), "deleteRecurringAction");
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shell->findChild<ConfirmDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->title(), QString("Supprimer le prélèvement ?"));
        QCOMPARE(find<QLabel>(dialog, "dialogText")->text(),
                 QString("« Assurance » ne sera plus généré automatiquement."));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // From five cards to four. The single DELETE in the next check shows that the list was not
        // fetched again.
        QTRY_COMPARE(cards().size(), 4);
        QCOMPARE(calls(), QStringList{"DELETE /api/recurring/5"});
        QTRY_COMPARE(barText(page), QString("Prélèvement supprimé."));

        // Edit opens the editor on the item.
        choose(card("3"), "editRecurringAction");
        AddRecurringSheet* sheet = shownSheet();
        QVERIFY(sheet);
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Modifier le prélèvement"));
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Streaming"));
        // The amount 13.49 from the JSON is put in the field with a decimal comma, the way it is
        // typed.
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("13,49"));
        QVERIFY(!find<QAbstractButton>(sheet, "activeSwitch")->isChecked());
        QCOMPARE(find<QPushButton>(sheet, "saveButton")->text(),
                 QString("Enregistrer les modifications"));
        snapshot(shell.get(), "recurring-editor-edit");
    }

    void typeANewItemThroughTheEditor() {
        QVERIFY(openRecurring(fiveItems()));
        snapshot(shell.get(), "recurring-page");
        QTest::mouseClick(find<QToolButton>(page, "addRecurringButton"), Qt::LeftButton);
        AddRecurringSheet* sheet = shownSheet();
        QVERIFY(sheet);
        // A new item starts tomorrow by default, and the day field takes its day from that date:
        // opened on 31 March, the editor proposes 1 April and the day 1.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Nouveau prélèvement"));
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->placeholderText(),
                 QString("Netflix, Loyer, Salaire..."));
        QCOMPARE(find<QWidget>(sheet, "firstRunRow")->findChild<QLabel*>("dateText")->text(),
                 formatDate(tomorrow));
        QCOMPARE(find<QLineEdit>(sheet, "dayField")->text(), QString::number(tomorrow.day()));
        QCOMPARE(find<QComboBox>(sheet, "frequencyCombo")->currentText(), QString("Tous les mois"));
        QCOMPARE(find<QComboBox>(sheet, "categoryCombo")->currentText(), QString("Abonnement"));
        QCOMPARE(find<QComboBox>(sheet, "bankCombo")->currentText(), QString("Aucun compte"));
        QVERIFY(find<QAbstractButton>(sheet, "activeSwitch")->isChecked());
        QVERIFY(!find<QWidget>(sheet, "installmentsStrip")->isVisible());
        QVERIFY(!find<QWidget>(sheet, "clearEndDateButton")->isVisible());
        QCOMPARE(find<QWidget>(sheet, "endDateRow")->findChild<QLabel*>("dateText")->text(),
                 QString("Obligatoire pour définir la durée du prélèvement"));
        QCOMPARE(find<QPushButton>(sheet, "saveButton")->text(), QString("Créer le prélèvement"));
        snapshot(shell.get(), "recurring-editor-new");

        typeInto(find<QLineEdit>(sheet, "titleField"), "Salle de sport");
        typeInto(find<QLineEdit>(sheet, "amountField"), "29,9");
        // Row 0 is "Aucun compte", so row 1 is the first real account, with id 1, which the saved
        // body must name.
        choose(find<QComboBox>(sheet, "bankCombo"), 1);
        QCOMPARE(find<QComboBox>(sheet, "bankCombo")->currentText(),
                 QString("Courant • Banque Verte"));

        // An income has no category; the subtitle follows the switch.
        auto* income = find<QAbstractButton>(sheet, "incomeSwitch");
        // Income is switched on and then off again below, so the item is saved as an expense and
        // still needs a category.
        QTest::mouseClick(income, Qt::LeftButton);
        QVERIFY(!find<QComboBox>(sheet, "categoryCombo")->isVisible());
        QCOMPARE(find<QLabel>(sheet, "incomeSubtitle")->text(),
                 QString("Ex. salaire ou rentrée d’argent"));
        QTest::mouseClick(find<QLabel>(sheet, "incomeSubtitle"),
                          Qt::LeftButton);  // the whole row flips it
        QVERIFY(!income->isChecked());
        QVERIFY(find<QComboBox>(sheet, "categoryCombo")->isVisible());
        QCOMPARE(find<QLabel>(sheet, "incomeSubtitle")->text(),
                 QString("Ex. prélèvement, abonnement ou facture"));
        choose(find<QComboBox>(sheet, "categoryCombo"), 1);  // Logement

        // Only a monthly item asks for its day.
        choose(find<QComboBox>(sheet, "frequencyCombo"), 1);
        // Choosing row 1, the weekly frequency, hides the day field. Going back to row 0 must
        // bring it back, since the body saved at the end is monthly and carries a day.
        QVERIFY(!find<QLineEdit>(sheet, "dayField")->isVisible());
        choose(find<QComboBox>(sheet, "frequencyCombo"), 0);
        QVERIFY(find<QLineEdit>(sheet, "dayField")->isVisible());
        QCOMPARE(find<QLabel>(sheet, "dayNote")->text(),
                 QString("Si le mois est plus court, le dernier jour sera utilisé."));

        // A day out of range is refused; nothing leaves.
        typeInto(find<QLineEdit>(sheet, "dayField"), "32");
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(sheet), QString("Le jour du mois doit être compris entre 1 et 31."));
        QVERIFY(stub->requests().isEmpty());

        // The first run picker: its help text, from today; the day follows the picked date.
        DatePickerDialog* picker = openPicker(find<QWidget>(sheet, "firstRunRow"));
        QVERIFY(picker);
        QCOMPARE(picker->title(), QString("Première exécution"));
        QCOMPARE(picker->calendar()->minimumDate(), QDate::currentDate());
        QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
        // Ten days on, so that it differs from the default of tomorrow and the change of the day
        // field can be seen.
        const QDate firstRun = QDate::currentDate().addDays(10);
        pick(picker, firstRun);
        QCOMPARE(find<QLineEdit>(sheet, "dayField")->text(), QString::number(firstRun.day()));

        // An end date: from the first run on, with the instalment strip, which follows the frequency.
        picker = openPicker(find<QWidget>(sheet, "endDateRow"));
        QVERIFY(picker);
        QCOMPARE(picker->title(), QString("Date de fin"));
        QCOMPARE(picker->calendar()->minimumDate(), firstRun);
        // With no end date set yet, the picker proposes one 365 days after the first run, not
        // after today.
        QCOMPARE(picker->selectedDate(), firstRun.addDays(365));
        // Both ends count: a first run on 10 March and an end on 10 May give runs in March, April
        // and May, hence 3.
        const QDate end = firstRun.addMonths(2);
        pick(picker, end);
        auto* strip = find<QLabel>(sheet, "installmentsStrip");
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->text(), QString("3 mois à payer"));
        choose(find<QComboBox>(sheet, "frequencyCombo"), 1);
        // Weekly, the count is the whole weeks between the two dates plus the first run. From 10
        // March to 10 May is 61 days; 61 / 7 is 8 in whole numbers, and 8 + 1 makes 9.
        QCOMPARE(strip->text(),
                 QString::number(firstRun.daysTo(end) / 7 + 1) + " échéances à payer");
        choose(find<QComboBox>(sheet, "frequencyCombo"), 0);
        QVERIFY(find<QWidget>(sheet, "clearEndDateButton")->isVisible());
        QCOMPARE(find<QWidget>(sheet, "endDateRow")->findChild<QLabel*>("dateText")->text(),
                 formatDate(end));

        // Cleared, then set again.
        QTest::mouseClick(find<QToolButton>(sheet, "clearEndDateButton"), Qt::LeftButton);
        QVERIFY(!strip->isVisible());
        // A click on the clear button must not also count as a click on the row, which would open
        // the picker. The wait gives such a picker time to appear before the check.
        QTest::qWait(30);
        QVERIFY(!shell->findChild<DatePickerDialog*>() ||
                !shell->findChild<DatePickerDialog*>()->isVisible());
        pick(openPicker(find<QWidget>(sheet, "endDateRow")), end);

        // Saved: the body, the three reloads, the sheet closed, the message.
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        // findChild gives null only once the sheet has left the window's tree, so this waits for
        // its removal and not just for it to be hidden.
        QTRY_VERIFY(!shell->findChild<AddRecurringSheet*>());
        QTRY_COMPARE(calls(), (QStringList{"POST /api/recurring", "GET /api/recurring",
                                           "GET /api/transactions", "GET /api/banks"}));
        // The body is compared byte for byte, so the order of the keys and the form of the numbers
        // count as well: "29,9" as typed must leave as 29.9, and an added or moved field means
        // changing this text. %2 stands twice because a new item's first run is also its next run.
        const QByteArray expected =
            QString(
                R"({"title":"Salle de sport","category_id":"4","amount":29.9,"is_income":false,"frequency":"monthly",)"
                R"("day_of_month":%1,"first_run":"%2","next_run":"%2","end_date":"%3","bank_account_id":"1","is_active":true})")
                .arg(firstRun.day())
                .arg(dateKey(firstRun), dateKey(end))
                .toUtf8();
        QCOMPARE(stub->requests().first().body, expected);
        QTRY_COMPARE(barText(page), QString("Prélèvement récurrent enregistré."));
    }

    // The editor's open lists show every entry whole.
    void editorListsShowEveryEntry() {
        QVERIFY(openRecurring("[]"));
        QTest::mouseClick(find<QToolButton>(page, "addRecurringButton"), Qt::LeftButton);
        AddRecurringSheet* sheet = shownSheet();
        QVERIFY(sheet);
        // Waits for the sheet to finish sliding in, since a list measured during the slide would
        // be in the wrong place. QRect::bottom() is one less than top plus height, so a sheet
        // ending at the foot of a 900 high area has its bottom at 899.
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell->centralWidget()->height() - 1);
        for (const char* name : {"categoryCombo", "frequencyCombo", "bankCombo"}) {
            // The helper describes what is wrong, and an empty text means the list is fine. The
            // combo's name goes into the failure message because the loop checks three of them.
            const QString problem = popupProblem(find<QComboBox>(sheet, name));
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
        }
    }

    // The wheel over the editor's closed drop-downs scrolls the editor and changes none of them: a
    // monthly item scrolled past its frequency is saved monthly.
    void wheelOverTheDropDownsScrollsTheEditor() {
        QVERIFY(openRecurring("[]"));
        // Lower than the usual 900, so that the editor no longer fits and has something to scroll.
        shell->resize(1100, 560);
        QTest::mouseClick(find<QToolButton>(page, "addRecurringButton"), Qt::LeftButton);
        AddRecurringSheet* sheet = shownSheet();
        QVERIFY(sheet);
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell->centralWidget()->height() - 1);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Loyer");
        typeInto(find<QLineEdit>(sheet, "amountField"), "700");
        auto* scroll = BottomSheet::of(sheet)->findChild<QScrollArea*>();
        // Without any overflow the wheel could not move the editor, and the checks below would
        // show nothing about scrolling.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        for (const char* name : {"categoryCombo", "frequencyCombo", "bankCombo"}) {
            const QString problem = wheelProblem(scroll, find<QComboBox>(sheet, name));
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
        }
        QCOMPARE(find<QComboBox>(sheet, "frequencyCombo")->currentText(), QString("Tous les mois"));
        stub->enqueue(StubReply::json(201, R"({"id":"9"})"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!shell->findChild<AddRecurringSheet*>());
        const QByteArray body = stub->requests().first().body;
        // The body holds the three defaults of a new item: Abonnement with id 7, monthly, and no
        // account. A combo that had moved under the wheel would send something else.
        QVERIFY2(body.contains(R"("category_id":"7")") &&
                     body.contains(R"("frequency":"monthly")") &&
                     body.contains(R"("bank_account_id":null)"),
                 body.constData());
    }

    // Over the server: while the item is being sent, Escape, the scrim and the handle leave the
    // editor as it is; it goes once the server has created the item, and stays as typed when the
    // server fails.
    void theEditorWaitsForItsSave_data() {
        // Each row runs the test below once, with its own sign in and window: 201 takes the path
        // where the sheet closes, 500 the one where it stays.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("created after a while") << 201 << "Prélèvement récurrent enregistré.";
        QTest::newRow("server failure")
            << 500 << "Erreur lors de l’enregistrement du prélèvement : Exception: Panne";
    }
    void theEditorWaitsForItsSave() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QVERIFY(openRecurring("[]"));
        QTest::mouseClick(find<QToolButton>(page, "addRecurringButton"), Qt::LeftButton);
        AddRecurringSheet* sheet = shownSheet();
        QVERIFY(sheet);
        QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(),
                     shell->centralWidget()->height() - 1);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Loyer");
        typeInto(find<QLineEdit>(sheet, "amountField"), "700");
        // The reply is held back for a while, which leaves time to try closing the sheet between
        // the request and its answer.
        stub->enqueue(StubReply::slowSave(status, R"({"id":"9"})"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(stub->requests().size(), 1);  // sent, not answered yet
        const QString problem = sheetDismissProblem(sheet);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The same pointer as before shows that the sheet survived the attempts and was not closed
        // and opened anew.
        QCOMPARE(shell->findChild<AddRecurringSheet*>(), sheet);

        // Looked up from the whole window, because the message may show on the page or on the
        // sheet, depending on the row.
        QTRY_COMPARE(barText(shell.get()), message);
        if (status == 201) {
            QTRY_VERIFY(!shell->findChild<AddRecurringSheet*>());
            return;
        }
        // The button must be free again after the failure, so that the person can retry. The short
        // wait after it gives a sheet that closes late time to go, which the next check would then
        // notice.
        QTRY_VERIFY(!find<BusyButton>(sheet, "saveButton")->isBusy());
        QTest::qWait(30);
        QCOMPARE(shell->findChild<AddRecurringSheet*>(), sheet);
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Loyer"));
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("700"));
        // A failed save sends no reloads: the POST stands alone.
        QCOMPARE(calls(), QStringList{"POST /api/recurring"});
    }

    void aRefusedSaveKeepsTheSheetAsTyped() {
        QVERIFY(openRecurring("[]"));
        QTest::keyClick(shell.get(), Qt::Key_N,
                        Qt::ControlModifier);  // Ctrl+N on this page: a new item
        AddRecurringSheet* sheet = shownSheet();
        QVERIFY(sheet);
        // Name and amount are checked first.
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(sheet), QString("Veuillez saisir un nom et un montant valide."));
        QVERIFY(stub->requests().isEmpty());

        typeInto(find<QLineEdit>(sheet, "titleField"), "Loyer");
        typeInto(find<QLineEdit>(sheet, "amountField"), "700");
        StubReply refused = StubReply::json(400, R"({"error":"Trop de prélèvements."})");
        // Holds the refusal back for 200 ms; an answer at once could end the busy state before the
        // test sees it and presses again.
        refused.delayMs = 200;
        stub->enqueue(refused);
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"),
                        Qt::Key_Return);  // Enter in the amount saves
        auto* save = find<BusyButton>(sheet, "saveButton");
        QTRY_VERIFY(save->isBusy());
        QTest::mouseClick(save, Qt::LeftButton);  // a second press while saving sends nothing more
        // The text from the server's error field is shown after the editor's own wording, so the
        // person reads why the save was refused.
        QTRY_COMPARE(barText(sheet), QString("Erreur lors de l’enregistrement du prélèvement : "
                                             "Exception: Trop de prélèvements."));
        QTRY_VERIFY(!save->isBusy());
        // One POST in all, although Enter and a click on the button were both given.
        QCOMPARE(calls(), QStringList{"POST /api/recurring"});
        QVERIFY(shell->findChild<AddRecurringSheet*>() == sheet);
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Loyer"));
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("700"));
    }
};

// Supplies main with a QApplication, since the tests need widgets. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestRecurringPage)
#include "tst_recurring_page.moc"
