// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/bottom_sheet.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/ui/ui_test_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// A small form like the editing sheets: two fields, a button that closes with the typed name, and
// a field that appears on demand (the category drop-down of an expense).
struct Form : QWidget {
    // The controls start without a parent; adding them to the layout installed on the form makes
    // them its children, so they are destroyed with it.
    QLineEdit* name = new QLineEdit;
    QLineEdit* amount = new QLineEdit;
    QLineEdit* extra = new QLineEdit;
    QPushButton* save = new QPushButton("Enregistrer");
    // `rows` puts that many extra fields between the amount and the hidden field, to make a form
    // taller than the window. With 0 the only tab stops are name, amount and save.
    explicit Form(int rows = 0) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* title = new QLabel("Nouvelle transaction");
        theme::setTextRole(title, theme::TextRole::Headline);
        layout->addWidget(title);
        name->setObjectName("name");
        amount->setObjectName("amount");
        layout->addWidget(name);
        layout->addWidget(amount);
        for (int i = 0; i < rows; ++i)
            layout->addWidget(new QLineEdit(QString("Ligne %1").arg(i + 1)));
        // Hidden explicitly, so that showing the form does not show it too; until a test calls
        // show(), the layout gives it no room and Tab passes it by.
        extra->hide();
        layout->addWidget(extra);
        layout->addWidget(save);
        // The sheet is looked up at the click, not here: while the form is being built it is not
        // in a sheet yet.
        QObject::connect(save, &QPushButton::clicked, this,
                         [this] { BottomSheet::of(this)->close(name->text()); });
    }
};

}  // namespace

// Each test starts showBottomSheet() without blocking, acts on the sheet through real input
// events, then polls the returned handle: done() tells that the sheet's task has ended, result()
// gives the QVariant it closed with. An invalid QVariant means it went away without a value. The
// window is built anew for every test and data row, so no sheet or focus carries over.
class TestBottomSheet : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, like the field below; both pointers are set again by
    // init().
    QWidget* screen = nullptr;
    QLineEdit* screenField = nullptr;

    // The QTRY macro leaves its function with a bare `return;`, which a function returning a
    // pointer cannot have, hence the lambda. On a timeout the failure is recorded but the caller
    // goes on, with a null or hidden sheet.
    BottomSheet* shownSheet() {
        BottomSheet* sheet = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                (sheet = window->findChild<BottomSheet*>()) && sheet->isVisible(), 2000);
        }();
        return sheet;
    }
    ModalLayer* layer() {
        const auto layers = ModalLayer::layersOf(window.get());
        return layers.isEmpty() ? nullptr : layers.last();
    }
    // The sheet is at rest when its bottom edge sits on the window's bottom edge.
    bool settled(BottomSheet* sheet) { return sheet->geometry().bottom() == window->height() - 1; }

private slots:
    // Runs once, before the first window exists. The short animations also matter to dismissal(),
    // whose fixed wait must outlast them.
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
    }

    void init() {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        auto* layout = new QVBoxLayout(window.get());
        screen = new QWidget;
        auto* screenLayout = new QVBoxLayout(screen);
        screenField = new QLineEdit;
        screenLayout->addWidget(screenField);
        layout->addWidget(screen);
        window->show();
        // Keyboard focus needs an active window; without this wait, the focus checks in the tests
        // would depend on timing.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        screenField->setFocus();
    }
    void cleanup() { window.reset(); }

    void opensFromTheBottomAndDeliversTheResult() {
        auto* form = new Form;
        auto result = start(showBottomSheet(screen, form));
        BottomSheet* sheet = shownSheet();
        QVERIFY(sheet);
        QVERIFY(!sheet->isWindow());
        QCOMPARE(sheet->content(), form);
        QTRY_VERIFY(settled(sheet));
        // Centred, at most 640 wide, as tall as its content.
        QVERIFY(sheet->width() <= 640);
        // QRect::center() rounds down, hence the tolerance: a sheet 640 wide at x = 180 spans 180
        // to 819, so its centre is 499 against 1000 / 2 = 500.
        QVERIFY(qAbs(sheet->geometry().center().x() - window->width() / 2) <= 1);
        QVERIFY(sheet->height() < window->height() / 2);
        const QRect saveInSheet(form->save->mapTo(sheet, QPoint(0, 0)), form->save->size());
        QVERIFY(sheet->rect().contains(saveInSheet));
        QVERIFY(sheet->height() - saveInSheet.bottom() >=
                20);  // the bottom margin under the last control
        // The focus is in the sheet.
        QTRY_VERIFY(sheet->isAncestorOf(QApplication::focusWidget()));

        QTest::keyClicks(form->name, "Courses");
        QTest::mouseClick(form->save, Qt::LeftButton);
        QTRY_VERIFY(result.done());
        QCOMPARE(result.result().toString(), QString("Courses"));
        // The result can arrive before the sheet is gone, so its removal and the return of the
        // focus to the field focused in init() are polled separately.
        QTRY_VERIFY(window->findChild<BottomSheet*>() == nullptr);
        QTRY_COMPARE(QApplication::focusWidget(), screenField);
    }

    void dismissal_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("scrim") << "scrim" << true;
        QTest::newRow("escape") << "escape" << true;
        QTest::newRow("handle") << "handle" << true;
        QTest::newRow("scrim, not dismissible") << "scrim" << false;
        QTest::newRow("escape, not dismissible") << "escape" << false;
        QTest::newRow("handle, not dismissible") << "handle" << false;
    }
    void dismissal() {
        QFETCH(QString, how);
        QFETCH(bool, dismissible);
        auto* form = new Form;
        auto result = start(showBottomSheet(screen, form, SheetOptions{dismissible}));
        BottomSheet* sheet = shownSheet();
        QTRY_VERIFY(settled(sheet));
        if (how == "scrim") {
            // The layer covers the whole window and the sheet lies along its bottom, so a point
            // near the top left corner falls beside the sheet.
            QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(20, 20));
        } else if (how == "escape") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            const QPoint handle(sheet->width() / 2, 16);
            QTest::mousePress(sheet, Qt::LeftButton, {}, handle);
            QTest::mouseMove(sheet, handle + QPoint(0, sheet->height() / 2));
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, handle + QPoint(0, sheet->height() / 2));
        }
        if (dismissible) {
            QTRY_VERIFY(result.done());
            QVERIFY(!result.result().isValid());
            QTRY_VERIFY(window->findChild<BottomSheet*>() == nullptr);
        } else {
            // That nothing happens cannot be polled for, so this waits a fixed time, longer than
            // the shortened animations, before checking.
            QTest::qWait(60);
            QVERIFY(!result.done());
            QVERIFY(sheet->isVisible());
            QTRY_VERIFY(settled(sheet));  // a pulled handle springs back
            // Code can still close a sheet the user cannot dismiss; getting 42 back shows that
            // this call ended it and no earlier gesture did.
            sheet->close(42);
            QTRY_VERIFY(result.done());
            QCOMPARE(result.result().toInt(), 42);
        }
    }

    void tabStaysInsideTheSheet() {
        auto* form = new Form;
        auto result = start(showBottomSheet(screen, form));
        BottomSheet* sheet = shownSheet();
        QTRY_VERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget*> visited;
        // Eight Tabs over three stops go round more than twice (3 + 3 + 2), so the wrap from the
        // last control to the first is covered.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY(sheet->isAncestorOf(now));
            visited.insert(now);
        }
        QCOMPARE(visited, QSet<QWidget*>({form->name, form->amount,
                                          form->save}));  // the hidden field is skipped
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        }
        sheet->close();
        QTRY_VERIFY(result.done());
    }

    void heightFollowsTheContent() {
        auto* form = new Form;
        auto result = start(showBottomSheet(screen, form));
        BottomSheet* sheet = shownSheet();
        QTRY_VERIFY(settled(sheet));
        const int before = sheet->height();
        form->extra->show();
        QTRY_VERIFY(sheet->height() > before);
        QTRY_VERIFY(settled(sheet));
        form->extra->hide();
        // The exact former height must come back: neither the field nor its spacing may leave a
        // gap.
        QTRY_COMPARE(sheet->height(), before);
        sheet->close();
        QTRY_VERIFY(result.done());
    }

    void tallContentScrollsWithinNinetyPercent() {
        auto* form = new Form(40);
        auto result = start(showBottomSheet(screen, form));
        BottomSheet* sheet = shownSheet();
        QTRY_VERIFY(settled(sheet));
        // In the 700 high window the limit is 630, so 629 and 630 pass.
        QVERIFY(sheet->height() <= qRound(window->height() * 0.9));
        QVERIFY(sheet->height() >= qRound(window->height() * 0.9) - 1);
        auto* scroll = sheet->findChild<QScrollArea*>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Tabbing to the last control scrolls it into view.
        form->save->setFocus();
        // setFocus() is not a Tab, so the focus steps back and then forward to reach the button by
        // the key itself.
        QTest::keyClick(form->save, Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->save);
        QTRY_VERIFY(scroll->viewport()->rect().contains(
            QRect(form->save->mapTo(scroll->viewport(), QPoint(0, 0)), form->save->size())));
        sheet->close();
        QTRY_VERIFY(result.done());
    }

    void followsTheWindowWhenResized() {
        auto result = start(showBottomSheet(screen, new Form));
        BottomSheet* sheet = shownSheet();
        QTRY_VERIFY(settled(sheet));
        // 500 is below the 640 limit, so the sheet must now take the full width.
        window->resize(500, 600);
        QTRY_VERIFY(settled(sheet));
        QCOMPARE(sheet->width(), 500);
        QCOMPARE(layer()->geometry(), window->rect());
        sheet->close();
        QTRY_VERIFY(result.done());
    }

    void messageFromTheSheetShowsAboveIt() {
        auto result = start(showBottomSheet(screen, new Form));
        BottomSheet* sheet = shownSheet();
        QTRY_VERIFY(settled(sheet));
        MessageBar* bar = MessageBar::of(sheet->content());
        bar->show("Veuillez saisir un nom et un montant valide.");
        QTRY_VERIFY(bar->isVisible());
        // childAt() gives the topmost visible child at that point, so this checks the stacking and
        // not just visibility.
        QCOMPARE(window->childAt(bar->geometry().center()), bar);
        sheet->close();
        QTRY_VERIFY(result.done());
    }

    void ownerDestroyedClosesTheSheet() {
        QPointer<Form> form = new Form;
        auto result = start(showBottomSheet(screen, form));
        shownSheet();
        // Deleting the child also takes it out of the window, so cleanup() does not delete it
        // twice.
        delete screen;
        screen = nullptr;
        QTRY_VERIFY(result.done());
        QVERIFY(!result.result().isValid());
        QTRY_VERIFY(form.isNull());
    }

    void windowDestroyedWhileOpenEndsTheWait() {
        auto result = start(showBottomSheet(screen, new Form));
        shownSheet();
        // The handle outlives the window, and cleanup() then resets an already empty pointer,
        // which does nothing.
        window.reset();
        QTRY_VERIFY(result.done());
        QVERIFY(!result.result().isValid());
    }

    void sheetOverSheetKeepsFocusInTheTopOne() {
        auto* first = new Form;
        auto lower = start(showBottomSheet(screen, first));
        BottomSheet* sheet1 = shownSheet();
        auto* second = new Form;
        auto upper = start(showBottomSheet(first, second));
        BottomSheet* sheet2 = nullptr;
        // shownSheet() could find the lower sheet here, so the upper one is looked up from its own
        // form.
        QTRY_VERIFY((sheet2 = BottomSheet::of(second)) && sheet2->isVisible());
        QTRY_VERIFY(sheet2->isAncestorOf(QApplication::focusWidget()));
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(sheet2->isAncestorOf(QApplication::focusWidget()));
        }
        // Escape closes only the top sheet; the focus goes back into the lower one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(upper.done());
        QVERIFY(!lower.done());
        QTRY_VERIFY(sheet1->isAncestorOf(QApplication::focusWidget()));
        sheet1->close();
        QTRY_VERIFY(lower.done());
    }
};

// Creates the QApplication that initTestCase() reaches through qApp, then runs the private slots
// as tests.
QTEST_MAIN(TestBottomSheet)
#include "tst_ui_bottom_sheet.moc"
