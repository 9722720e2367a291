// SPDX-License-Identifier: GPL-3.0-or-later
// The transaction sheet driven as a person would: typing, choosing in the drop-downs, picking a
// date, saving with a stand-in save operation that can be held or told to fail, and dismissing.
#include "app/api/formatting.h"
#include "app/budget/add_transaction_sheet.h"
#include "app/common/errors.h"
#include "app/imports/category_suggester.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/modal_layer.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"
#include "app/ui/wheel_guard.h"
#include "tests/support/money_text.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Passed to the sheet as the current day, so the default date "14/02/2026" and the saved date do
// not depend on the clock of the machine running the tests.
const QDate kToday(2026, 2, 14);
// Compared with the whole text of the message bar, so a change of wording in the sheet must be
// made here too.
const QString kInvalid = QStringLiteral("Veuillez saisir un nom et un montant valide.");
// The order counts: a new expense starts on the first entry, "Alimentation", and several tests
// expect to find it there. "Revenus" and "Ancienne" must stay out of the list, as the tests on
// incomes and on a category outside the list rely on it.
const QStringList kCategories{"Alimentation", "Logement", "Transport", "Abonnement", "Vacances"};

// The drop-down puts "Aucun compte" before these, so two accounts give three rows and "Livret" is
// row 2. storedExpense() points at "b-2", so that id must stay here.
std::vector<BankAccount> twoAccounts() {
    return {BankAccount(QStringLiteral("b-1"), std::nullopt, QStringLiteral("Compte courant"),
                        QStringLiteral("Banque A"), std::nullopt, 100_eur),
            BankAccount(QStringLiteral("b-2"), std::nullopt, QStringLiteral("Livret"),
                        QStringLiteral("Banque B"), std::nullopt, 2500_eur)};
}

// A line with its optional parts filled in, so that a test can see which of them survive an edit.
// The amount 12.5 is shown as "12,50", and the account and category both exist in the lists given
// by default to open(). Tests that need an income or another category change their own copy.
Transaction storedExpense() {
    Transaction t;
    t.id = QStringLiteral("t-1");
    t.userId = QStringLiteral("u-1");
    t.title = QStringLiteral("Loyer");
    t.category = QStringLiteral("Logement");
    t.categoryId = QStringLiteral("cat-7");
    t.amount = 12.5_eur;
    t.transactionDate = QDateTime(QDate(2025, 3, 7), QTime(0, 0));
    t.bankAccountId = QStringLiteral("b-2");
    return t;
}

// The stand-in for the home screen's save: records what it is given, can hold until released and
// fail by throwing, as the real one does after showing its message.
class FakeSave : public QObject {
    Q_OBJECT
public:
    // A record is added before any holding, so waiting for the size to grow tells a test that the
    // save has started, even while it is still suspended.
    QList<Transaction> received;
    // Read once, just after the record is stored: set it before pressing save. Clearing it later
    // does not wake a save that already waits; only release() does.
    bool hold = false;
    // Read after the wait, so for a held save the value at the moment it resumes decides the
    // outcome.
    bool fail = false;
    // Counts saves that got past the hold, refused ones included, since it goes up before the
    // throw.
    int finished = 0;
    // Wakes only a save that is already waiting. The signal is not remembered, so a release sent
    // too early is lost and the save would then wait for another one. The tests therefore wait for
    // a sign that the save has begun before calling it.
    void release() { emit released(); }
signals:
    void released();
};

// The record is taken by value so that the coroutine owns it across the suspension. The fake is a
// bare pointer that is read again after resuming, so it has to be alive when a held save is woken.
QCoro::Task<> fakeSave(FakeSave* fake, Transaction record) {
    fake->received.append(record);
    if (fake->hold) {
        auto released = qCoro(fake, &FakeSave::released);
        co_await released;
    }
    ++fake->finished;
    // The exception travels through the awaited task to whoever awaits the save, which is how the
    // sheet learns of the refusal.
    if (fake->fail) throw AppException(QStringLiteral("Refusé"));
}

// The flag is set only if the task ends normally: an exception would leave it false. It is shared
// by value because the coroutine may still be running when the test object has moved on to another
// flag.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

}  // namespace

// Each test runs on a fresh window built by init(). open() starts showTransactionSheet() as a
// coroutine kept in driver, and the sheet's saves arrive in fakeSave(), which stores the record
// and then waits, succeeds or throws as the test asked. The test watches two separate ends: closed
// turns true when the coroutine returns, and sheetGone() when the widget itself is destroyed.
// cleanup() wakes whatever is still held before taking the objects down.
class TestAddTransactionSheet : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Owned by window through its layout. A test that deletes it must set this to null, as
    // cleanup() does after the window has gone.
    QWidget* screen = nullptr;
    std::unique_ptr<FakeSave> fake;
    // Replaced at each open(), so it speaks of the latest sheet only.
    std::shared_ptr<bool> closed;
    // Optional because the task is started by open() and has to be dropped at a chosen moment,
    // before the objects it uses go away.
    std::optional<QCoro::Task<>> driver;

    // Starts the sheet and returns once it is ready for input. After a failed wait the test goes
    // on with what was found, which can be null, since a failed check inside the lambdas leaves
    // only the lambda.
    AddTransactionSheet* open(std::optional<Transaction> transaction,
                              std::vector<BankAccount> banks = twoAccounts(),
                              QStringList categories = kCategories, ApiClient* api = nullptr) {
        closed = std::make_shared<bool>(false);
        FakeSave* f = fake.get();
        // Captures the fake's pointer rather than the test object, so the callback depends on
        // nothing but the fake staying alive.
        auto onSave = [f](Transaction record) { return fakeSave(f, std::move(record)); };
        driver.emplace(
            track(showTransactionSheet(screen, std::move(transaction), onSave, std::move(banks),
                                       std::move(categories), kToday, api),
                  closed));
        AddTransactionSheet* sheet = nullptr;
        // The QTest macros leave by a plain return when they fail, which does not compile in a
        // function returning a pointer. The lambda returning void gives them something to return
        // from.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                (sheet = window->findChild<AddTransactionSheet*>()) && sheet->isVisible(), 2000);
        }();
        // Settled at the bottom of the window, with the name field focused.
        [&] {
            // The wait above may have ended without finding a sheet, and the next lines would then
            // dereference null.
            QVERIFY(sheet);
            // QRect::bottom() is top + height - 1, so in a window 720 high a sheet resting on the
            // lower edge has its bottom at 719. Waiting for it means the slide is over and clicks
            // land where the widgets will stay.
            QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(), window->height() - 1);
            QTRY_COMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "titleField"));
        }();
        return sheet;
    }
    // The widget can outlive the moment closed turns true, so tests that need it destroyed wait
    // for this as well.
    bool sheetGone() { return window->findChild<AddTransactionSheet*>() == nullptr; }

    // Goes through the open list with a real click instead of setting the index. That matters when
    // the wanted row is already the current one: setting the same index would signal nothing,
    // while a click in the list still counts as a choice.
    static void choose(QComboBox* combo, const QString& text) {
        const int row = combo->findText(text);
        QVERIFY2(row >= 0, qPrintable(text));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        // visualRect() is in the coordinates of the viewport, so the click has to be sent to the
        // viewport and not to the view.
        const QRect item = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!view->isVisible());
    }
    // Index 0 is "Dépense" and 1 is "Revenu". The check at the end catches a click that missed its
    // segment.
    static void chooseType(AddTransactionSheet* sheet, int index) {
        auto* type = find<SegmentedButton>(sheet, "typeButton");
        QTest::mouseClick(type, Qt::LeftButton, {}, type->segmentRect(index).center());
        QCOMPARE(type->currentIndex(), index);
    }
    // Waits for the picker to be visible and not merely created. It returns null if none appears
    // in two seconds, the lambda serving the same purpose as in open().
    DatePickerDialog* shownPicker() {
        DatePickerDialog* picker = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                (picker = window->findChild<DatePickerDialog*>()) && picker->isVisible(), 2000);
        }();
        return picker;
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        ui::installWheelGuard(*qApp);  // as the shell does
        // Ten milliseconds in and out keep the waits short. The setting is shared by all the
        // tests, so one that changes it has to put it back.
        ModalLayer::setAnimationDurations(10, 10);
    }

    void init() {
        window = std::make_unique<QWidget>();
        window->setObjectName("screen");
        window->resize(1280, 720);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new QWidget;
        layout->addWidget(screen);
        window->show();
        // Without an active window Qt reports no focus widget, and the focus checks in open()
        // could not succeed. If this fails, init() stops here and the fake is never made.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        fake = std::make_unique<FakeSave>();
    }
    void cleanup() {
        // The fake can be null when init() gave up early. The release comes while the window and
        // the fake still exist.
        if (fake) fake->release();  // nothing stays suspended on a dead object
        driver.reset();
        window.reset();
        screen = nullptr;
        fake.reset();
        QTest::qWait(50);  // the tasks woken by the window's end run to their end
    }

    // Follows one expense from its defaults to the stored record: first what an untouched sheet
    // shows, then the input, then the held save, and last the fields that were sent.
    void newExpenseIsTypedChosenAndSaved() {
        AddTransactionSheet* sheet = open(std::nullopt);
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Nouvelle transaction"));
        QCOMPARE(find<SegmentedButton>(sheet, "typeButton")->currentIndex(), 0);
        QCOMPARE(find<SegmentedButton>(sheet, "typeButton")->segmentText(0), QString("Dépense"));
        QCOMPARE(find<SegmentedButton>(sheet, "typeButton")->segmentText(1), QString("Revenu"));
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->placeholderText(), QString("Ex : Courses"));
        QCOMPARE(find<QLabel>(sheet, "amountSuffix")->text(), QString("€"));
        QCOMPARE(find<QLabel>(sheet, "dateText")->text(), QString("14/02/2026"));
        auto* bank = find<QComboBox>(sheet, "bankCombo");
        QVERIFY(bank->isVisible());
        QCOMPARE(bank->currentText(), QString("Aucun compte"));
        // "Aucun compte" and the two accounts.
        QCOMPARE(bank->count(), 3);
        QCOMPARE(bank->itemText(2), QString("Livret"));
        auto* category = find<QComboBox>(sheet, "categoryCombo");
        QVERIFY(category->isVisible());
        QCOMPARE(category->currentText(), QString("Alimentation"));
        QCOMPARE(category->count(), kCategories.size());
        auto* save = find<BusyButton>(sheet, "saveButton");
        QCOMPARE(save->text(), QString("Enregistrer"));
        QCOMPARE(save->height(), 54);
        QCOMPARE(save->width(), sheet->contentsRect().width());
        snapshot(window.get(), "transaction-new");

        // The spaces around the name are there to be trimmed: the record must hold "Épicerie"
        // alone, and "12,5" with a comma must become 12.5.
        typeInto(find<QLineEdit>(sheet, "titleField"), "  Épicerie ");
        typeInto(find<QLineEdit>(sheet, "amountField"), "12,5");
        choose(category, "Vacances");
        choose(bank, "Livret");
        // Choosing an account afterwards must not put the category back to its start.
        QCOMPARE(category->currentText(), QString("Vacances"));

        // While the save runs the button spins and is disabled; pressing again sends nothing more.
        fake->hold = true;
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(fake->received.size(), 1);
        QVERIFY(save->isBusy());
        QVERIFY(!save->isEnabled());
        // Enter in the amount is the second way to save and does not pass through the disabled
        // button, so it needs its own guard. The short wait leaves time for an unwanted second
        // record to arrive.
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Return);
        QTest::qWait(30);
        QCOMPARE(fake->received.size(), 1);
        QVERIFY(!*closed);

        fake->release();
        QTRY_VERIFY(*closed);
        QTRY_VERIFY(sheetGone());
        const Transaction& record = fake->received.first();
        // A new line has no id yet, and its category is sent by name only, without a category id.
        // The date is midnight of the day given to open().
        QVERIFY(!record.id);
        QCOMPARE(record.title, QString("Épicerie"));
        QCOMPARE(record.amount, 12.5_eur);
        QVERIFY(!record.isIncome);
        QCOMPARE(record.category, QString("Vacances"));
        QVERIFY(!record.categoryId);
        QCOMPARE(record.bankAccountId, std::optional<QString>("b-2"));
        QCOMPARE(record.transactionDate, QDateTime(kToday, QTime(0, 0)));
    }

    // With the server at hand, the category follows what it proposes for the title typed, until
    // the person chooses one: then no proposal is asked for, none changes the choice. A line being
    // changed keeps its category and asks nothing.
    void categoryProposedUntilChosen() {
        SignedInStub server;
        QVERIFY(server.signIn());
        AddTransactionSheet* sheet =
            open(std::nullopt, twoAccounts(), kCategories, server.api.get());
        QVERIFY(sheet->suggester());
        // Shortens the typing pause so that a proposal is asked for after 20 ms.
        sheet->suggester()->setPause(std::chrono::milliseconds(20));
        auto* category = find<QComboBox>(sheet, "categoryCombo");
        // Lists the method and path of the requests recorded by the stub, in a form that compares
        // in one go and prints readably on failure.
        const auto asked = [&server] {
            QStringList paths;
            for (const RecordedRequest& r : server.stub->requests())
                paths << QString::fromUtf8(r.method + " " + r.path);
            return paths;
        };

        // The title as an input method hands it over, in one piece.
        server.stub->enqueue(StubReply::json(200, R"({"category":"Transport"})"));
        find<QLineEdit>(sheet, "titleField")->setText("Station du Pont");
        QTRY_COMPARE(category->currentText(), QString("Transport"));
        // The empty amount is sent as 0.00 and the expense type as is_income=false, so a proposal
        // can be asked for before an amount is typed.
        QCOMPARE(asked(), QStringList{"GET /api/categories/suggestion?title=Station%20du%20Pont&"
                                      "amount=0.00&is_income=false"});
        // The server has nothing for another title: the drop-down shows its start again.
        server.stub->enqueue(StubReply::json(200, R"({"category":null})"));
        find<QLineEdit>(sheet, "titleField")->setText("Cadeau");
        QTRY_COMPARE(asked().size(), 2);
        QTRY_COMPARE(category->currentText(), QString("Alimentation"));
        // The form must agree with the drop-down, since a category could be shown and another one
        // saved.
        QCOMPARE(sheet->form().category, QString("Alimentation"));

        // Chosen by hand: typing on asks nothing and changes nothing.
        choose(category, "Vacances");
        server.stub->clear();
        // A reply is left ready on purpose: if a request did go out, "Transport" would replace the
        // choice and the check on the drop-down would fail too.
        server.stub->enqueue(StubReply::json(200, R"({"category":"Transport"})"));
        typeInto(find<QLineEdit>(sheet, "titleField"), "Station du Pont");
        // Well beyond the 20 ms pause, so a request that was going to be sent would have been
        // recorded by now.
        QTest::qWait(150);
        QCOMPARE(asked(), QStringList());
        QCOMPARE(category->currentText(), QString("Vacances"));
        typeInto(find<QLineEdit>(sheet, "amountField"), "62,45");
        QTest::keyClick(find<QLineEdit>(sheet, "amountField"), Qt::Key_Return);
        QTRY_COMPARE(fake->received.size(), 1);
        QCOMPARE(fake->received.first().category, QString("Vacances"));
        QTRY_VERIFY(sheetGone());
        // The server is a local of this test and is destroyed before cleanup() runs, so the sheet
        // and its task, which use its API client, have to be finished first. The other tests with
        // a server end in the same order.
        driver.reset();
        server.signOff();
    }

    // A sheet dismissed asks nothing more, though it is still sliding away when the typing pause
    // ends.
    void dismissedSheetAsksNothing() {
        SignedInStub server;
        QVERIFY(server.signIn());
        // The slide out is made to last 400 ms. The typing pause of 50 ms then ends during it, and
        // the check 200 ms after the dismissal still finds the sheet present.
        ModalLayer::setAnimationDurations(10, 400);
        AddTransactionSheet* sheet =
            open(std::nullopt, twoAccounts(), kCategories, server.api.get());
        sheet->suggester()->setPause(std::chrono::milliseconds(50));
        find<QLineEdit>(sheet, "titleField")->setText("Station du Pont");
        tryToDismiss(sheet, "escape");
        QTest::qWait(200);
        QVERIFY(window->findChild<AddTransactionSheet*>());  // still on its way out
        QVERIFY(server.stub->requests().isEmpty());
        // Puts back the short durations for the tests that follow.
        ModalLayer::setAnimationDurations(10, 10);
        QTRY_VERIFY(sheetGone());
        driver.reset();
        server.signOff();
    }

    // A line being changed keeps its category: nobody is asked.
    void editedLineAsksNothing() {
        SignedInStub server;
        QVERIFY(server.signIn());
        AddTransactionSheet* edited =
            open(storedExpense(), twoAccounts(), kCategories, server.api.get());
        QVERIFY(edited);
        // No suggester exists for a stored line, even though an API client was given. That is also
        // why the test has to wait for the full default pause: there is nothing on which to
        // shorten it.
        QVERIFY(!edited->suggester());
        typeInto(find<QLineEdit>(edited, "titleField"), "Station du Pont");
        QTest::qWait(CategorySuggester::kPause.count() + 100);
        QVERIFY(server.stub->requests().isEmpty());
        QCOMPARE(find<QComboBox>(edited, "categoryCombo")->currentText(), QString("Logement"));
        tryToDismiss(edited, "escape");
        QTRY_VERIFY(sheetGone());
        driver.reset();
        server.signOff();
    }

    // A proposal that comes back while the save runs changes nothing of what was saved nor of
    // what the sheet shows after a refusal.
    void lateProposalAfterTheSaveChangesNothing() {
        SignedInStub server;
        QVERIFY(server.signIn());
        AddTransactionSheet* sheet =
            open(std::nullopt, twoAccounts(), kCategories, server.api.get());
        sheet->suggester()->setPause(std::chrono::milliseconds(20));
        StubReply late = StubReply::json(200, R"({"category":"Transport"})");
        // The answer takes 300 ms, long enough for the save to be pressed and refused first. The
        // wait of 450 ms further down goes past it, so the proposal has come back by the time the
        // category is checked.
        late.delayMs = 300;
        server.stub->enqueue(late);
        typeInto(find<QLineEdit>(sheet, "amountField"), "62,45");
        find<QLineEdit>(sheet, "titleField")->setText("Station du Pont");
        QTRY_COMPARE(server.stub->requests().size(), 1);  // asked, not answered yet
        // The refusal keeps the sheet open, which is what lets the test look at the drop-down
        // after the late answer. Nothing is held, so the save fails at once.
        fake->fail = true;
        QTest::mouseClick(find<BusyButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(fake->received.size(), 1);
        // The proposal is still on its way, so the record carries the category the sheet started
        // on.
        QCOMPARE(fake->received.first().category, QString("Alimentation"));
        QTest::qWait(450);
        QTRY_VERIFY(find<BusyButton>(sheet, "saveButton")->isEnabled());
        QCOMPARE(find<QComboBox>(sheet, "categoryCombo")->currentText(), QString("Alimentation"));
        QCOMPARE(sheet->form().category, QString("Alimentation"));
        tryToDismiss(sheet, "escape");
        QTRY_VERIFY(sheetGone());
        driver.reset();
        server.signOff();
    }

    // Each row spoils one field and leaves the other valid. "1 000" must be refused as it stands,
    // not read as 1 or as 1000, and zero is no valid amount either.
    void invalidInputShowsTheMessageAndSendsNothing_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amount");
        QTest::newRow("spaces-only name") << "   "
                                          << "12";
        QTest::newRow("space inside the amount") << "Courses"
                                                 << "1 000";
        QTest::newRow("zero") << "Courses"
                              << "0";
        QTest::newRow("no amount") << "Courses"
                                   << "";
    }
    void invalidInputShowsTheMessageAndSendsNothing() {
        QFETCH(QString, title);
        QFETCH(QString, amount);
        AddTransactionSheet* sheet = open(std::nullopt);
        typeInto(find<QLineEdit>(sheet, "titleField"), title);
        typeInto(find<QLineEdit>(sheet, "amountField"), amount);
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(barText(window.get()), kInvalid);
        QCOMPARE(fake->received.size(), 0);
        QVERIFY(!*closed);
        QVERIFY(sheet->isVisible());
        // The fields keep exactly what was typed: the name made of three spaces is not trimmed in
        // the field.
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), title);
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), amount);
        QVERIFY(find<QPushButton>(sheet, "saveButton")->isEnabled());
    }

    // Sends the same line twice, refused and then accepted, to show that a refusal loses neither
    // the typed text nor the chosen type.
    void failedSaveKeepsEverythingAndCanBeSentAgain() {
        AddTransactionSheet* sheet = open(std::nullopt);
        auto* title = find<QLineEdit>(sheet, "titleField");
        auto* amount = find<QLineEdit>(sheet, "amountField");
        auto* save = find<BusyButton>(sheet, "saveButton");
        typeInto(title, "Courses");
        // Enter in the name goes on to the amount; Enter there saves.
        QTest::keyClick(title, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), amount);
        QTest::keyClicks(amount, "12.50");
        chooseType(sheet, 1);

        fake->fail = true;
        fake->hold = true;
        QTest::keyClick(amount, Qt::Key_Return);
        // The button turning busy shows that the save is under way, so the release that follows is
        // not lost.
        QTRY_VERIFY(save->isBusy());
        fake->release();
        QTRY_COMPARE(fake->finished, 1);
        // finished goes up before the exception is thrown, so the sheet may not have handled the
        // refusal yet and the button needs a wait of its own.
        QTRY_VERIFY(!save->isBusy());
        QVERIFY(save->isEnabled());
        QTest::qWait(30);
        QVERIFY(!*closed);
        QVERIFY(sheet->isVisible());
        QCOMPARE(title->text(), QString("Courses"));
        QCOMPARE(amount->text(), QString("12.50"));
        QCOMPARE(find<SegmentedButton>(sheet, "typeButton")->currentIndex(), 1);
        QVERIFY(barText(window.get()).isEmpty());  // the save operation speaks for itself

        fake->fail = false;
        fake->hold = false;
        QTest::keyClick(amount, Qt::Key_Return);
        QTRY_VERIFY(*closed);
        QCOMPARE(fake->received.size(), 2);
        // Both attempts must carry the same values. For an income the category is "Revenus", which
        // is not in the list offered, and no category id goes with it.
        for (const Transaction& record : fake->received) {
            QCOMPARE(record.amount, 12.5_eur);
            QVERIFY(record.isIncome);
            QCOMPARE(record.category, QString("Revenus"));
            QVERIFY(!record.categoryId);
        }
    }

    // One row for each control, because Qt gives a key to the focused widget first and passes it
    // to the parent only if it is ignored. A control that kept Escape for itself would leave the
    // sheet open.
    void escapeDismissesWithoutSaving_data() {
        QTest::addColumn<QString>("focus");
        for (const char* name : {"titleField", "amountField", "typeButton", "dateRow", "bankCombo",
                                 "categoryCombo", "saveButton"})
            QTest::newRow(name) << QString(name);
    }
    void escapeDismissesWithoutSaving() {
        QFETCH(QString, focus);
        AddTransactionSheet* sheet = open(std::nullopt);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Courses");
        typeInto(find<QLineEdit>(sheet, "amountField"), "12");
        auto* target = find<QWidget>(sheet, focus.toLatin1().constData());
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        QTRY_VERIFY(*closed);
        QTRY_VERIFY(sheetGone());
        QCOMPARE(fake->received.size(), 0);
    }

    // While its save runs the sheet stays, whatever the person tries: dismissed, its line could be
    // saved after all, or fail with nothing left of what was typed. It closes after a success and
    // stays as typed after a failure, dismissible again.
    void notDismissedWhileSaving_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("fails");
        for (const char* how : {"escape", "scrim", "handle"}) {
            QTest::addRow("%s, saved", how) << QString(how) << false;
            QTest::addRow("%s, refused", how) << QString(how) << true;
        }
    }
    void notDismissedWhileSaving() {
        QFETCH(QString, how);
        QFETCH(bool, fails);
        AddTransactionSheet* sheet = open(std::nullopt);
        BottomSheet* bottom = BottomSheet::of(sheet);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Courses");
        typeInto(find<QLineEdit>(sheet, "amountField"), "12");
        auto* save = find<BusyButton>(sheet, "saveButton");
        fake->hold = true;
        fake->fail = fails;
        QTest::mouseClick(save, Qt::LeftButton);
        // Past this point the save is known to be held, so the attempt to dismiss really falls
        // during it.
        QTRY_COMPARE(fake->received.size(), 1);

        QCOMPARE(tryToDismiss(sheet, how), 0);  // the handle does not even follow
        QTest::qWait(60);
        QVERIFY(!*closed);
        QVERIFY(sheet->isVisible());
        // A sheet that had begun to slide or follow the handle would no longer rest on the lower
        // edge.
        QCOMPARE(bottom->geometry().bottom(), window->height() - 1);

        fake->release();
        QTRY_COMPARE(fake->finished, 1);
        if (!fails) {
            QTRY_VERIFY(*closed);
            QTRY_VERIFY(sheetGone());
            QCOMPARE(fake->received.size(), 1);
            return;
        }
        QTRY_VERIFY(!save->isBusy());
        QTest::qWait(30);
        QVERIFY(!*closed);
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Courses"));
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("12"));
        // Escape goes to the focused widget, and Qt takes the focus away from a widget that gets
        // disabled, as the save button was. The focus is put back inside the sheet so that the key
        // reaches it.
        if (how == "escape") find<QLineEdit>(sheet, "titleField")->setFocus();
        QVERIFY(tryToDismiss(sheet, how) >= 0);
        QTRY_VERIFY(*closed);
        QTRY_VERIFY(sheetGone());
        // Dismissing after the refusal must not send the line a second time.
        QCOMPARE(fake->received.size(), 1);
    }

    // The screen that opened the sheet goes while the save runs: the sheet goes with it, and the
    // late answer lands on nothing.
    void screenGoneWhileSavingIgnoresTheLateAnswer() {
        AddTransactionSheet* sheet = open(std::nullopt);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Courses");
        typeInto(find<QLineEdit>(sheet, "amountField"), "12");
        fake->hold = true;
        fake->fail = true;
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(fake->received.size(), 1);
        // Deleted while the save is suspended. The sheet must close without waiting for the
        // answer, which is why closed and sheetGone() are checked before the release.
        delete screen;
        screen = nullptr;
        QTRY_VERIFY(*closed);
        QTRY_VERIFY(sheetGone());
        fake->release();
        QTRY_COMPARE(fake->finished, 1);
        QTest::qWait(30);  // the failure lands on a sheet that is gone: nothing to touch, no crash
    }

    // Starts on the type button and presses Tab seven times: six stops for the other controls, and
    // the seventh proves that the focus comes round to the start instead of leaving the sheet.
    void tabFollowsTheVisualOrder() {
        AddTransactionSheet* sheet = open(std::nullopt);
        find<QWidget>(sheet, "typeButton")->setFocus();
        QStringList visited;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, QStringList({"titleField", "amountField", "dateRow", "bankCombo",
                                       "categoryCombo", "saveButton", "typeButton"}));
    }

    void dateIsPickedFromTheRow() {
        AddTransactionSheet* sheet = open(storedExpense());
        auto* row = find<QWidget>(sheet, "dateRow");
        auto* dateText = find<QLabel>(sheet, "dateText");
        QCOMPARE(dateText->text(), QString("07/03/2025"));

        // A click opens the picker on the line's date, in French; cancel changes nothing.
        QTest::mouseClick(row, Qt::LeftButton);
        DatePickerDialog* picker = shownPicker();
        QCOMPARE(find<QLabel>(picker, "dialogTitle")->text(), QString("Choisir la date"));
        QCalendarWidget* calendar = picker->calendar();
        QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 7));
        // The limits of the picker, which dateOutsideTheRangeOpensOnItsNearestDay relies on for
        // its two ends.
        QCOMPARE(calendar->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
        QCOMPARE(find<QLabel>(picker, "datePickerHeadline")->text(),
                 QString("Vendredi 7 mars 2025"));
        // The name is the one Qt gives to its own month button inside QCalendarWidget, as
        // "qt_calendar_calendarview" further down is for the grid of days.
        QCOMPARE(find<QToolButton>(calendar, "qt_calendar_monthbutton")->text(), QString("mars"));
        QCOMPARE(find<QPushButton>(picker, "cancelButton")->text(), QString("Annuler"));
        QCOMPARE(find<QPushButton>(picker, "okButton")->text(), QString("OK"));
        // The headline must follow the selection at once, while the row of the sheet changes only
        // when the picker is accepted.
        calendar->setSelectedDate(QDate(2025, 3, 20));
        QCOMPARE(find<QLabel>(picker, "datePickerHeadline")->text(), QString("Jeudi 20 mars 2025"));
        snapshot(window.get(), "transaction-date-picker");
        QTest::mouseClick(find<QPushButton>(picker, "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<DatePickerDialog*>());
        QCOMPARE(dateText->text(), QString("07/03/2025"));
        QVERIFY(sheet->isVisible());

        // Escape closes the picker alone, not the sheet under it.
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        picker = shownPicker();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<DatePickerDialog*>());
        QVERIFY(!*closed);
        QCOMPARE(dateText->text(), QString("07/03/2025"));

        // Space on the row, a day chosen, Enter on the grid: that date is shown and saved.
        QTRY_COMPARE(QApplication::focusWidget(), row);
        QTest::keyClick(row, Qt::Key_Space);
        picker = shownPicker();
        picker->calendar()->setSelectedDate(QDate(2025, 3, 20));
        QWidget* grid = find<QWidget>(picker->calendar(), "qt_calendar_calendarview");
        QTRY_COMPARE(QApplication::focusWidget(), grid);
        QTest::keyClick(grid, Qt::Key_Return);
        QTRY_VERIFY(!window->findChild<DatePickerDialog*>());
        QCOMPARE(dateText->text(), QString("20/03/2025"));

        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(*closed);
        QCOMPARE(fake->received.size(), 1);
        QCOMPARE(fake->received[0].transactionDate, QDateTime(QDate(2025, 3, 20), QTime(0, 0)));
    }

    // The calendar accepts 1 January 2000 to 1 January 2100. A date from 1999 opens on the first
    // day and one from 2150 on the last, while 1 January 2100 is still inside and opens on itself.
    void dateOutsideTheRangeOpensOnItsNearestDay_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("opensOn");
        QTest::addColumn<QByteArray>("closedWith");
        QTest::newRow("before 2000, cancelled")
            << QDate(1999, 5, 1) << QDate(2000, 1, 1) << QByteArray("cancelButton");
        QTest::newRow("after 2100, cancelled")
            << QDate(2150, 6, 30) << QDate(2100, 1, 1) << QByteArray("cancelButton");
        QTest::newRow("last day, cancelled")
            << QDate(2100, 1, 1) << QDate(2100, 1, 1) << QByteArray("cancelButton");
        // OK without choosing a day is no choice either.
        QTest::newRow("before 2000, OK")
            << QDate(1999, 5, 1) << QDate(2000, 1, 1) << QByteArray("okButton");
        QTest::newRow("after 2100, OK")
            << QDate(2150, 6, 30) << QDate(2100, 1, 1) << QByteArray("okButton");
    }
    void dateOutsideTheRangeOpensOnItsNearestDay() {
        QFETCH(QDate, date);
        QFETCH(QDate, opensOn);
        QFETCH(QByteArray, closedWith);
        Transaction t = storedExpense();
        t.transactionDate = QDateTime(date, QTime(0, 0));
        AddTransactionSheet* sheet = open(t);
        // The row shows the stored date as it is: only the calendar moves to the nearest day it
        // can select.
        QCOMPARE(find<QLabel>(sheet, "dateText")->text(), formatDate(date));
        QTest::mouseClick(find<QWidget>(sheet, "dateRow"), Qt::LeftButton);
        DatePickerDialog* picker = shownPicker();
        QCOMPARE(picker->calendar()->selectedDate(), opensOn);
        QTest::mouseClick(find<QPushButton>(picker, closedWith.constData()), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<DatePickerDialog*>());
        QCOMPARE(find<QLabel>(sheet, "dateText")->text(), formatDate(date));
        // Unless another day is chosen, the line keeps its own date.
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(*closed);
        QCOMPARE(fake->received[0].transactionDate.date(), date);
    }

    // The wheel over a closed drop-down scrolls the sheet and changes nothing: a person scrolling
    // the sheet saves what was chosen, not what the wheel passed over.
    void wheelOverTheDropDownsScrollsTheSheet() {
        // So low a window leaves the sheet less room than its content needs. The check on the
        // scroll bar below makes sure of it, as with nothing to scroll the test would prove
        // nothing.
        window->resize(900, 420);
        AddTransactionSheet* sheet = open(storedExpense());
        auto* scroll = BottomSheet::of(sheet)->findChild<QScrollArea*>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        for (const char* name : {"bankCombo", "categoryCombo"}) {
            auto* combo = find<QComboBox>(sheet, name);
            const QString problem = wheelProblem(scroll, combo);
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
            // A drop-down that took the focus from the wheel could then react to the keys or to
            // further turns.
            QVERIFY(!combo->hasFocus());
        }
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(*closed);
        QCOMPARE(fake->received.first().category, QString("Logement"));
        QCOMPARE(fake->received.first().bankAccountId, std::optional<QString>("b-2"));
    }

    // The sheet's open lists show every entry whole, in a roomy window and in a short one.
    void dropDownListsShowEveryEntry_data() {
        QTest::addColumn<int>("height");
        QTest::newRow("720 high") << 720;
        QTest::newRow("420 high") << 420;
    }
    void dropDownListsShowEveryEntry() {
        QFETCH(int, height);
        window->resize(900, height);
        AddTransactionSheet* sheet =
            open(std::nullopt, twoAccounts(), kCategories + QStringList{"Cadeaux", "Sport"});
        auto* scroll = BottomSheet::of(sheet)->findChild<QScrollArea*>();
        for (const char* name : {"bankCombo", "categoryCombo"}) {
            auto* combo = find<QComboBox>(sheet, name);
            // In the short window the drop-down may lie outside the visible part of the sheet, so
            // it is scrolled into view before its list is opened.
            scroll->ensureWidgetVisible(combo);
            const QString problem = popupProblem(combo);
            QVERIFY2(problem.isEmpty(), qPrintable(QString(name) + ": " + problem));
        }
    }

    // Without accounts the account drop-down is hidden and the record has none. The category
    // drop-down goes and comes back with the type, and an income is saved as "Revenus" whatever
    // the hidden list still shows.
    void drop_downsFollowTheAccountsAndTheType() {
        AddTransactionSheet* sheet = open(std::nullopt, {});
        auto* bank = find<QComboBox>(sheet, "bankCombo");
        auto* category = find<QComboBox>(sheet, "categoryCombo");
        QVERIFY(!bank->isVisible());
        QVERIFY(category->isVisible());
        chooseType(sheet, 1);
        QVERIFY(!category->isVisible());
        chooseType(sheet, 0);
        QVERIFY(category->isVisible());
        chooseType(sheet, 1);
        typeInto(find<QLineEdit>(sheet, "titleField"), "Salaire");
        typeInto(find<QLineEdit>(sheet, "amountField"), "2000");
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(*closed);
        const Transaction& record = fake->received.first();
        QVERIFY(record.isIncome);
        QCOMPARE(record.category, QString("Revenus"));
        QVERIFY(!record.categoryId);
        QVERIFY(!record.bankAccountId);
    }

    // The stored type decides what is shown from the start, without a click on the type button,
    // and the account of the line stays selected.
    void editedIncomeOpensWithoutCategory() {
        Transaction income = storedExpense();
        income.isIncome = true;
        income.category = "Revenus";
        income.categoryId = std::nullopt;
        AddTransactionSheet* sheet = open(income);
        QCOMPARE(find<SegmentedButton>(sheet, "typeButton")->currentIndex(), 1);
        QVERIFY(!find<QComboBox>(sheet, "categoryCombo")->isVisible());
        QCOMPARE(find<QComboBox>(sheet, "bankCombo")->currentText(), QString("Livret"));
    }

    // The drop-down cannot show "Ancienne" and stands on "Alimentation" in both rows. Left alone,
    // the line must keep "Ancienne" with "cat-3". Picking the entry already shown is a real
    // choice: the name is replaced and the old id dropped, as it belonged to the other category.
    void editedCategoryOutsideTheList_data() {
        QTest::addColumn<bool>("pick");
        QTest::addColumn<QString>("savedCategory");
        QTest::addColumn<std::optional<QString>>("savedId");
        QTest::newRow("left alone") << false << "Ancienne" << std::optional<QString>("cat-3");
        QTest::newRow("Alimentation picked") << true << "Alimentation" << std::optional<QString>();
    }
    void editedCategoryOutsideTheList() {
        QFETCH(bool, pick);
        Transaction t = storedExpense();
        t.category = "Ancienne";
        t.categoryId = "cat-3";
        AddTransactionSheet* sheet = open(t);
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Modifier la transaction"));
        QCOMPARE(find<QPushButton>(sheet, "saveButton")->text(),
                 QString("Enregistrer les modifications"));
        QCOMPARE(find<QLineEdit>(sheet, "titleField")->text(), QString("Loyer"));
        QCOMPARE(find<QLineEdit>(sheet, "amountField")->text(), QString("12,50"));
        QCOMPARE(find<QComboBox>(sheet, "bankCombo")->currentText(), QString("Livret"));
        auto* category = find<QComboBox>(sheet, "categoryCombo");
        QCOMPARE(category->currentText(), QString("Alimentation"));
        if (!pick) snapshot(window.get(), "transaction-edit");
        // The row picked is the current one, for which QComboBox does not emit
        // currentIndexChanged. A sheet listening to that signal alone would miss the choice.
        if (pick) choose(category, "Alimentation");
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QTRY_VERIFY(*closed);
        const Transaction& record = fake->received.first();
        QCOMPARE(record.id, std::optional<QString>("t-1"));
        QTEST(record.category, "savedCategory");
        QTEST(record.categoryId, "savedId");
        QCOMPARE(record.bankAccountId, std::optional<QString>("b-2"));
    }

    void smallWindow() {
        window->resize(800, 600);
        AddTransactionSheet* sheet = open(std::nullopt);
        BottomSheet* bottom = BottomSheet::of(sheet);
        // At most nine tenths of the window: 540 of 600.
        QVERIFY(bottom->height() <= qRound(600 * 0.9));
        snapshot(window.get(), "transaction-new-800");
        bottom->close();
        QTRY_VERIFY(*closed);
        // open() takes the first sheet it finds in the window, so the old one has to be destroyed
        // before another is opened.
        QTRY_VERIFY(sheetGone());
        open(storedExpense());
        snapshot(window.get(), "transaction-edit-800");
        QTest::mouseClick(find<QWidget>(window->findChild<AddTransactionSheet*>(), "dateRow"),
                          Qt::LeftButton);
        shownPicker();
        snapshot(window.get(), "transaction-date-picker-800");
    }
};

// Supplies main() with a QApplication, which the widgets need. The generated file included after
// it is required because classes with Q_OBJECT are declared in this source and not in a header.
QTEST_MAIN(TestAddTransactionSheet)
#include "tst_add_transaction_sheet.moc"
