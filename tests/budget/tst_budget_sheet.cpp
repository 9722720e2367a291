// SPDX-License-Identifier: GPL-3.0-or-later
// The budget sheet driven as a person would, with stand-ins for the home state's operations that
// record what they are given, can hold until released and fail by throwing: what fills it, what
// it refuses, the draft it sends, what stays after a failure, and the deletion with its question.
#include "app/budget/budget_sheet.h"
#include "app/common/errors.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/modal_layer.h"
#include "app/ui/switch.h"
#include "app/ui/theme.h"
#include "tests/support/money_text.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

Q_DECLARE_METATYPE(std::vector<mivelo::Budget>)
Q_DECLARE_METATYPE(mivelo::BudgetDraft)

namespace {

// Saturday 15 March 2025.
const QDate kToday(2025, 3, 15);
// Default for both the budgets and the opened sheet, so they belong together unless a test says
// otherwise.
const QString kCategoryId = QStringLiteral("c-1");

// The category name is the same whatever the category id, so a budget of "c-2" can only be told
// apart by its id.
Budget budget(const QString& id, Money amount, QDate start, std::optional<QDate> end = {},
              bool rollover = false, const QString& categoryId = kCategoryId) {
    Budget b;
    b.id = id;
    b.categoryId = categoryId;
    b.category = QStringLiteral("Alimentation");
    b.amount = amount;
    b.rollover = rollover;
    b.startMonth = start;
    b.endMonth = end;
    return b;
}

// Budgets start and end on the first day of a month here, the form the expected drafts are
// compared in.
QDate month(int year, int m) { return QDate(year, m, 1); }

// The home state's side: records every call; `hold` keeps a call waiting until release(),
// `fail` makes it throw once it ends, as the state does after showing its message.
class FakeHome : public QObject {
    Q_OBJECT
public:
    // One save as received: the draft, and the budget it replaces, or none for a first budget.
    struct Save {
        BudgetDraft draft;
        std::optional<Budget> current;
    };
    // One removal as received: the whole budget and the month from which it should stop.
    struct Removal {
        Budget budget;
        QDate fromMonth;
    };
    QList<Save> saves;
    QList<Removal> removals;
    QStringList questions;  // "title | text | confirm label"
    // What the next confirmation returns; it is read when the question is asked.
    bool answer = true;
    // Read when a call arrives, so it must be set before the click or key that starts the call.
    bool hold = false;
    bool fail = false;
    void release() { emit released(); }
signals:
    void released();
};

// Common ending of the save and removal fakes. The failure flag is read after the wait, so it is
// its value at release that decides whether a held call throws.
QCoro::Task<> finish(FakeHome* home) {
    if (home->hold) {
        auto released = qCoro(home, &FakeHome::released);
        // Suspends until the signal is emitted; the event loop keeps running meanwhile, so the
        // test can go on acting on the busy sheet.
        co_await released;
    }
    // Passes through the awaiting fake to whoever awaits the action, which is the sheet.
    if (home->fail) throw AppException(QStringLiteral("Refusé"));
}

// The draft and budget are taken by value because a coroutine may outlive the caller's arguments.
// Recording comes before the wait, so the count rises even while the call is held.
QCoro::Task<> fakeSave(FakeHome* home, BudgetDraft draft, std::optional<Budget> current) {
    home->saves.append({std::move(draft), std::move(current)});
    co_await finish(home);
}

// Same order as the save: a removal that then fails is still recorded, and the tests count it.
QCoro::Task<> fakeRemove(FakeHome* home, Budget budget, QDate fromMonth) {
    home->removals.append({std::move(budget), fromMonth});
    co_await finish(home);
}

// Neither held nor failing: it records the question and answers at once, whatever the two flags
// say.
QCoro::Task<bool> fakeConfirm(FakeHome* home, QString title, QString text, QString label) {
    home->questions.append(title + " | " + text + " | " + label);
    co_return home->answer;
}

// Sets the flag only if the task ends normally; an exception skips it. The flag is shared, so it
// stays valid however long the task lives.
QCoro::Task<> track(QCoro::Task<QVariant> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

}  // namespace

class TestBudgetSheet : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // The sheet's actions point to this object without owning it, so it must outlive the sheet and
    // any call still running.
    std::unique_ptr<FakeHome> home;
    // Replaced by each `open()`; true once the sheet's task has ended.
    std::shared_ptr<bool> closed;
    // Keeps the running sheet's coroutine; optional so that it can be started in `open()` and
    // dropped in `cleanup()`.
    std::optional<QCoro::Task<>> driver;

    // Shows a sheet for the given budgets and waits until it can be used. Passing no category id
    // stands for a category the server does not know.
    BudgetSheet* open(std::vector<Budget> budgets, std::optional<QString> categoryId = kCategoryId,
                      const QString& category = QStringLiteral("Alimentation")) {
        closed = std::make_shared<bool>(false);
        // The lambdas capture this pointer and not the test object.
        FakeHome* h = home.get();
        BudgetSheetActions actions;
        actions.save = [h](BudgetDraft draft, std::optional<Budget> current) {
            return fakeSave(h, std::move(draft), std::move(current));
        };
        actions.remove = [h](Budget b, QDate from) { return fakeRemove(h, std::move(b), from); };
        actions.confirm = [h](QString title, QString text, QString label) {
            return fakeConfirm(h, std::move(title), std::move(text), std::move(label));
        };
        auto* sheet = new BudgetSheet(category, std::move(categoryId), std::move(budgets), kToday,
                                      std::move(actions));
        // QCoro tasks start at once, so the sheet is being shown as soon as this line has run.
        driver.emplace(track(showBottomSheet(window.get(), sheet), closed));
        // The QTRY macros leave with a bare `return;`, which does not compile in a function
        // returning a pointer, hence the lambda. A failure in it is recorded but ends only the
        // lambda, so the sheet is still returned.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), 2000);
            // Waits for the slide to end. QRect::bottom() is top + height - 1, so in a 720-pixel
            // window the settled value is 719; clicking earlier could miss a moving button.
            QTRY_COMPARE(BottomSheet::of(sheet)->geometry().bottom(), window->height() - 1);
            // The tests that press Tab count their steps from this field.
            QTRY_COMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "amountField"));
        }();
        return sheet;
    }
    // The search goes through all descendants of the window, so it holds only once the sheet is
    // really destroyed, not merely hidden.
    bool sheetGone() { return window->findChild<BudgetSheet*>() == nullptr; }

    static QLineEdit* amount(BudgetSheet* sheet) { return find<QLineEdit>(sheet, "amountField"); }
    static Switch* rollover(BudgetSheet* sheet) { return find<Switch>(sheet, "rolloverSwitch"); }
    static QPushButton* removeButton(BudgetSheet* sheet) {
        return find<QPushButton>(sheet, "removeBudgetButton");
    }
    static QString shownMonth(BudgetSheet* sheet) {
        return find<QLabel>(sheet, "monthLabel")->text();
    }
    // Looks up the common button base class, so it works for push buttons and tool buttons alike.
    static void click(BudgetSheet* sheet, const char* name) {
        QTest::mouseClick(find<QAbstractButton>(sheet, name), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Cuts the animations to 10 ms, since every opened sheet is waited for until it has
        // settled.
        ModalLayer::setAnimationDurations(10, 10);
    }
    void init() {
        window = std::make_unique<QWidget>();
        window->setObjectName("screen");
        window->resize(900, 720);
        window->show();
        // Keyboard focus is only given in an active window, and `open()` waits for the focus.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        home = std::make_unique<FakeHome>();
    }
    // The order matters. A held call is released while its sheet still exists, then the coroutine
    // goes, then the window with the sheet in it, and the fake last because the sheet's actions
    // point to it. The final wait lets pending events run before the next row. The home is null
    // when `init()` stopped at its window check.
    void cleanup() {
        if (home) home->release();
        driver.reset();
        window.reset();
        home.reset();
        QTest::qWait(50);
    }

    // What the sheet starts with: the budget of today's month when there is one, of this
    // category only.
    void prefill_data() {
        QTest::addColumn<std::vector<Budget>>("budgets");
        QTest::addColumn<QString>("amountText");
        QTest::addColumn<bool>("carried");
        QTest::addColumn<bool>("removable");
        QTest::newRow("no budget") << std::vector<Budget>{} << "" << false << false;
        QTest::newRow("one running since January")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 1), {}, true)} << "300,00"
            << true << true;
        // March is the last month of the first budget and still belongs to it; the second starts a
        // month later. 250.5 is shown with two decimals, as "250,50".
        QTest::newRow("the one that covers March, of two")
            << std::vector<Budget>{budget("7", 250.5_eur, month(2024, 6), month(2025, 3)),
                                   budget("8", 400_eur, month(2025, 4))}
            << "250,50" << false << true;
        // The ended budget carries its rest over, so a switch left off shows that nothing at all
        // was taken from it.
        QTest::newRow("ended in February")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 1), month(2025, 2), true)} << ""
            << false << false;
        QTest::newRow("starting in April")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 4))} << "" << false << false;
        // It runs through March and would fill every field if the category id were ignored.
        QTest::newRow("another category's")
            << std::vector<Budget>{budget("9", 80_eur, month(2025, 1), {}, true, "c-2")} << ""
            << false << false;
    }
    void prefill() {
        QFETCH(std::vector<Budget>, budgets);
        QFETCH(QString, amountText);
        QFETCH(bool, carried);
        QFETCH(bool, removable);
        BudgetSheet* sheet = open(budgets);
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Budget : Alimentation"));
        QCOMPARE(shownMonth(sheet), QString("Mars 2025"));
        // The way back to the current month is hidden while that month is the one shown.
        QVERIFY(!find<QPushButton>(sheet, "currentMonthButton")->isVisible());
        QCOMPARE(amount(sheet)->text(), amountText);
        QCOMPARE(rollover(sheet)->isChecked(), carried);
        QCOMPARE(rollover(sheet)->accessibleName(),
                 QString("Reporter le reste sur le mois suivant"));
        QCOMPARE(removeButton(sheet)->isVisible(), removable);
        QCOMPARE(removeButton(sheet)->text(), QString("Supprimer le budget"));
        QCOMPARE(find<BusyButton>(sheet, "saveButton")->text(), QString("Enregistrer"));
        // One picture is enough, taken from the row where every control is filled and visible.
        if (QByteArray(QTest::currentDataTag()) == "one running since January")
            snapshot(window.get(), "budget-sheet");
    }

    // Another month shows its own budget while the fields hold what was filled in; what the
    // person typed stays through any change of month.
    void otherMonthFillsUntilTyped() {
        // The two budgets differ in both amount and switch, so each change of month shows whether
        // both fields were refilled.
        BudgetSheet* sheet = open({budget("7", 200_eur, month(2025, 1), month(2025, 2)),
                                   budget("8", 300_eur, month(2025, 3), {}, true)});
        QCOMPARE(amount(sheet)->text(), QString("300,00"));
        click(sheet, "previousMonthButton");
        QCOMPARE(shownMonth(sheet), QString("Février 2025"));
        QVERIFY(find<QPushButton>(sheet, "currentMonthButton")->isVisible());
        QCOMPARE(amount(sheet)->text(), QString("200,00"));
        QVERIFY(!rollover(sheet)->isChecked());
        QVERIFY(removeButton(sheet)->isVisible());
        // These two clicks pass through January, still in the first budget, to December 2024,
        // before it begins.
        click(sheet, "previousMonthButton");
        click(sheet, "previousMonthButton");  // December: no budget, the values stay
        QCOMPARE(shownMonth(sheet), QString("Décembre 2024"));
        QCOMPARE(amount(sheet)->text(), QString("200,00"));
        QVERIFY(!removeButton(sheet)->isVisible());

        // Nothing has been typed yet, so going back to March fills in 300,00 and the switch again.
        click(sheet, "currentMonthButton");
        QCOMPARE(shownMonth(sheet), QString("Mars 2025"));
        QCOMPARE(amount(sheet)->text(), QString("300,00"));
        QVERIFY(rollover(sheet)->isChecked());
        // Once typed, 320 stays in February in place of its 200,00, and the switch stays on
        // although February's budget has it off.
        typeInto(amount(sheet), "320");
        click(sheet, "previousMonthButton");
        QCOMPARE(amount(sheet)->text(), QString("320"));
        QVERIFY(rollover(sheet)->isChecked());
    }

    // The heading carries the category's name as the person typed it (up to the 60 characters
    // the server takes, markup-like signs included): it wraps, and the fields under it stay
    // within the sheet, down to the window's smallest width.
    void longCategoryNameStaysWithinTheSheet_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("category");
        const QString longName =
            QStringLiteral("Cadeaux d’anniversaire de toute la famille et des amis proches");
        // The full name has 62 characters, so left(60) cuts it to end in "proch", exactly at the
        // limit.
        QTest::newRow("long name, smallest window") << 420 << longName.left(60);
        QTest::newRow("long name, wide window") << 900 << longName.left(60);
        // Without a space there is no word boundary to wrap at, the hardest case for the width.
        QTest::newRow("one long word") << 420 << QString(60, QLatin1Char('m'));
        QTest::newRow("signs read as text") << 420 << QStringLiteral("Sorties <entre amis> & <b>");
    }
    void longCategoryNameStaysWithinTheSheet() {
        QFETCH(int, windowWidth);
        QFETCH(QString, category);
        // Resized before opening, so the sheet is laid out for this width from the start.
        window->resize(windowWidth, 720);
        BudgetSheet* sheet = open({}, kCategoryId, category);
        auto* heading = find<QLabel>(sheet, "sheetHeading");
        QCOMPARE(heading->text(), "Budget : " + category);
        // With its default format QLabel guesses, and could render "<b>" as markup instead of
        // showing it.
        QCOMPARE(heading->textFormat(), Qt::PlainText);
        const QRect panel = BottomSheet::of(sheet)->geometry();
        // QRect::right() is left + width - 1, so the last column inside a 420-pixel window is 419.
        QVERIFY(panel.right() < windowWidth);
        // The casts give the list a single element type; the parts checked run from the heading
        // down to the save button.
        for (QWidget* part : {static_cast<QWidget*>(heading), find<QWidget>(sheet, "amountField"),
                              find<QWidget>(sheet, "nextMonthButton"),
                              static_cast<QWidget*>(find<BusyButton>(sheet, "saveButton"))}) {
            // Each part's position is relative to its own parent, so it is mapped to the window
            // before being compared with the panel.
            const QRect shown(part->mapTo(window.get(), QPoint(0, 0)), part->size());
            QVERIFY2(panel.contains(shown), qPrintable(part->objectName()));
        }
        if (QByteArray(QTest::currentDataTag()) == "long name, smallest window")
            snapshot(window.get(), "budget-sheet-long-name");
    }

    void invalidAmountIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("zero") << "0";
        // 0,004 is 0.4 of a cent and rounds to zero cents, so a value above zero as typed is still
        // no amount.
        QTest::newRow("under half a cent") << "0,004";
        QTest::newRow("negative") << "-5";
        QTest::newRow("no number") << "beaucoup";
        // One cent over a billion.
        QTest::newRow("beyond the largest amount") << "1000000000,01";
    }
    void invalidAmountIsRefused() {
        QFETCH(QString, typed);
        BudgetSheet* sheet = open({});
        typeInto(amount(sheet), typed);
        QTest::keyClick(amount(sheet), Qt::Key_Return);
        QTRY_COMPARE(barText(window.get()), QString("Veuillez saisir un montant valide."));
        // Leaves time for a save started by mistake to reach the fake before its absence is
        // checked.
        QTest::qWait(30);
        QVERIFY(home->saves.isEmpty());
        QVERIFY(!*closed);
        // The refused text is left as it was typed, for the person to correct.
        QCOMPARE(amount(sheet)->text(), typed);
    }

    // A category the server does not know cannot get a budget: said, nothing sent.
    void unknownCategoryIsRefused() {
        // The amount typed next is valid, so the missing category id is the only reason left to
        // refuse.
        BudgetSheet* sheet = open({}, std::nullopt);
        typeInto(amount(sheet), "100");
        click(sheet, "saveButton");
        QTRY_COMPARE(barText(window.get()),
                     QString("Impossible de trouver la catégorie « Alimentation »."));
        QVERIFY(home->saves.isEmpty());
        QVERIFY(!*closed);
    }

    // What « Enregistrer » sends: the amount typed, the switch, the month shown; the months after
    // keep what they had (the end of the budget it replaces, or up to the next one).
    void saveSendsTheDraft_data() {
        QTest::addColumn<std::vector<Budget>>("budgets");
        QTest::addColumn<QString>("typed");  // empty: keep what was filled in
        QTest::addColumn<bool>("flip");
        QTest::addColumn<int>("monthsForward");
        QTest::addColumn<BudgetDraft>("draft");
        QTest::addColumn<QString>("currentId");  // empty: none
        // Fills in the usual category, so each row states only what varies.
        const auto draft = [](Money amount, bool rollover, QDate start,
                              std::optional<QDate> end = {}) {
            return BudgetDraft{kCategoryId, amount, rollover, start, end};
        };
        // The spaces around the number are ignored, and with no later budget the draft has no end.
        QTest::newRow("a first budget") << std::vector<Budget>{} << " 250,5 " << true << 0
                                        << draft(250.5_eur, true, month(2025, 3)) << "";
        QTest::newRow("the running one changed from this month")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 1))} << "320" << false << 0
            << draft(320_eur, false, month(2025, 3)) << "7";
        QTest::newRow("kept as filled, carrying switched on")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 1))} << "" << true << 0
            << draft(300_eur, true, month(2025, 3)) << "7";
        // Budget 7 ends in May, so the budget replacing it from March ends in May too and does not
        // run into the one starting in June.
        QTest::newRow("its end is kept")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 1), month(2025, 5)),
                                   budget("8", 450_eur, month(2025, 6))}
            << "350" << false << 0 << draft(350_eur, false, month(2025, 3), month(2025, 5)) << "7";
        // The budgets are listed out of order: the next one after March is the June one, second in
        // the list, so the draft ends in May, the month before. No budget covers March, so there
        // is none to replace.
        QTest::newRow("up to the next budget")
            << std::vector<Budget>{budget("8", 450_eur, month(2025, 9)),
                                   budget("9", 500_eur, month(2025, 6), month(2025, 8))}
            << "100" << false << 0 << draft(100_eur, false, month(2025, 3), month(2025, 5)) << "";
        // Two steps forward from March give May as the start, and the budget covering May is the
        // one replaced.
        QTest::newRow("from a later month")
            << std::vector<Budget>{budget("7", 300_eur, month(2025, 1))} << "400" << false << 2
            << draft(400_eur, false, month(2025, 5)) << "7";
    }
    void saveSendsTheDraft() {
        QFETCH(std::vector<Budget>, budgets);
        QFETCH(QString, typed);
        QFETCH(bool, flip);
        QFETCH(int, monthsForward);
        QFETCH(BudgetDraft, draft);
        QFETCH(QString, currentId);
        BudgetSheet* sheet = open(budgets);
        // Typed before changing month, so the steps below also check that the text is not
        // refilled.
        if (!typed.isEmpty()) typeInto(amount(sheet), typed);
        if (flip) QTest::mouseClick(rollover(sheet), Qt::LeftButton);
        for (int i = 0; i < monthsForward; ++i) click(sheet, "nextMonthButton");
        if (!typed.isEmpty()) QCOMPARE(amount(sheet)->text(), typed);

        click(sheet, "saveButton");
        QTRY_VERIFY(*closed);
        // The sheet is destroyed from here on and its pointer must not be used; the checks that
        // follow read only the fake.
        QTRY_VERIFY(sheetGone());
        QCOMPARE(home->saves.size(), 1);
        const FakeHome::Save& sent = home->saves.first();
        // Compared field by field, so that a failure names the field that differs.
        QCOMPARE(sent.draft.categoryId, draft.categoryId);
        QCOMPARE(sent.draft.amount, draft.amount);
        QCOMPARE(sent.draft.rollover, draft.rollover);
        QCOMPARE(sent.draft.startMonth, draft.startMonth);
        QCOMPARE(sent.draft.endMonth, draft.endMonth);
        // A null QString equals an empty one, so no replaced budget matches the empty id in the
        // table.
        QCOMPARE(sent.current ? sent.current->id : QString(), currentId);
    }

    // While the save runs nothing dismisses the sheet and nothing is sent twice; after a failure
    // it stays as typed, ready again; Enter in the amount saves.
    void failedSaveKeepsWhatWasTyped() {
        BudgetSheet* sheet = open({budget("7", 300_eur, month(2025, 1))});
        typeInto(amount(sheet), "275,40");
        QTest::mouseClick(rollover(sheet), Qt::LeftButton);
        // Set before Enter: the save will wait, then throw when released.
        home->hold = true;
        home->fail = true;
        QTest::keyClick(amount(sheet), Qt::Key_Return);
        QTRY_COMPARE(home->saves.size(), 1);
        auto* save = find<BusyButton>(sheet, "saveButton");
        QVERIFY(save->isBusy());
        QCOMPARE(sheetDismissProblem(sheet), QString());
        // Tries both ways of saving again, the button and Enter, while the first save is still
        // held.
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::keyClick(amount(sheet), Qt::Key_Return);
        QTest::qWait(30);
        QCOMPARE(home->saves.size(), 1);

        // The held save resumes and throws, since the failure flag is still set.
        home->release();
        QTRY_VERIFY(!save->isBusy());
        QTest::qWait(30);
        QVERIFY(!*closed);
        QVERIFY(sheet->isVisible());
        QCOMPARE(amount(sheet)->text(), QString("275,40"));
        QVERIFY(rollover(sheet)->isChecked());
        QVERIFY(save->isEnabled());

        home->hold = false;
        home->fail = false;
        QTest::keyClick(amount(sheet), Qt::Key_Return);
        QTRY_VERIFY(*closed);
        QCOMPARE(home->saves.size(), 2);
        // Index 1 is the retry; it carries the amount and switch of the first attempt without
        // anything being typed again.
        QCOMPARE(home->saves[1].draft.amount, 275.4_eur);
        QVERIFY(home->saves[1].draft.rollover);
    }

    // Tab goes through the sheet in reading order, the month's buttons included.
    void tabWalksTheSheet() {
        BudgetSheet* sheet = open({budget("7", 300_eur, month(2025, 1))});
        // Sends Tab to whatever has the focus and notes where it lands; the starting widget itself
        // is not in the list.
        const auto walk = [](int steps) {
            QStringList walked;
            for (int i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                walked << QApplication::focusWidget()->objectName();
            }
            return walked;
        };
        QCOMPARE(walk(5), (QStringList{"rolloverSwitch", "previousMonthButton", "nextMonthButton",
                                       "saveButton", "removeBudgetButton"}));
        // In another month « Revenir à ce mois » shows between the arrows, and is walked there.
        click(sheet, "previousMonthButton");
        // The click on the month button may have moved the focus, so the walk is started again
        // from the amount.
        amount(sheet)->setFocus(Qt::TabFocusReason);
        QCOMPARE(walk(6),
                 (QStringList{"rolloverSwitch", "previousMonthButton", "currentMonthButton",
                              "nextMonthButton", "saveButton", "removeBudgetButton"}));
        // Space on the switch flips it, as on any button.
        rollover(sheet)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rollover(sheet), Qt::Key_Space);
        QVERIFY(rollover(sheet)->isChecked());
    }

    void escapeCloses() {
        // An amount typed but not saved does not keep the sheet open.
        BudgetSheet* sheet = open({});
        typeInto(amount(sheet), "10");
        QTest::keyClick(amount(sheet), Qt::Key_Escape);
        QTRY_VERIFY(*closed);
        QVERIFY(home->saves.isEmpty());
    }

    // « Supprimer le budget » asks first; a no leaves all as it was, a yes ends the budget from
    // the month shown and closes; a failure keeps the sheet.
    void removeAsksThenEnds_data() {
        QTest::addColumn<int>("monthsForward");
        QTest::addColumn<QString>("question");
        // Two months back from March is January, the budget's first month: nothing would remain of
        // it, so the question speaks of deleting it and names its amount.
        QTest::newRow("from its first month")
            << -2
            << "Supprimer le budget ? | Le budget « Alimentation » de 300,00 € par mois sera "
               "supprimé. | Supprimer";
        // From March on, January and February keep the budget, so the question names the month it
        // stops applying.
        QTest::newRow("from a later month")
            << 0
            << "Supprimer le budget ? | Le budget « Alimentation » ne s’appliquera plus à partir "
               "de mars 2025. | Supprimer";
    }
    void removeAsksThenEnds() {
        QFETCH(int, monthsForward);
        QFETCH(QString, question);
        const Budget running = budget("7", 300_eur, month(2025, 1), {}, true);
        BudgetSheet* sheet = open({running});
        // Counts downwards because the steps are negative: -2 gives two clicks, 0 gives none.
        for (int i = 0; i > monthsForward; --i) click(sheet, "previousMonthButton");
        const QDate shown = month(2025, 3).addMonths(monthsForward);

        // First round: the answer is no, so the question is asked but no removal may follow.
        home->answer = false;
        QTest::mouseClick(removeButton(sheet), Qt::LeftButton);
        QTRY_COMPARE(home->questions, QStringList{question});
        QTest::qWait(30);
        QVERIFY(home->removals.isEmpty());
        QVERIFY(!*closed);

        // Second round: the answer is yes but the removal fails after being recorded, so the count
        // is 1 while the sheet stays open and usable.
        home->answer = true;
        home->fail = true;
        QTest::mouseClick(removeButton(sheet), Qt::LeftButton);
        QTRY_COMPARE(home->removals.size(), 1);
        QTRY_VERIFY(removeButton(sheet)->isEnabled());
        QVERIFY(!*closed);
        QVERIFY(find<BusyButton>(sheet, "saveButton")->isEnabled());

        home->fail = false;
        QTest::mouseClick(removeButton(sheet), Qt::LeftButton);
        QTRY_VERIFY(*closed);
        QCOMPARE(home->removals.size(), 2);
        // The second removal is the successful one. It passes the budget unchanged with the month
        // shown beside it, January or March; the sheet does not alter the budget's end itself.
        QCOMPARE(home->removals[1].budget, running);
        QCOMPARE(home->removals[1].fromMonth, shown);
        QVERIFY(home->saves.isEmpty());
    }
};

// The sheet is made of widgets, so this main creates a full QApplication, which `initTestCase()`
// also needs for the theme.
QTEST_MAIN(TestBudgetSheet)
#include "tst_budget_sheet.moc"
