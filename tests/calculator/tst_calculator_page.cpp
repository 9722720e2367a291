// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator page driven as a person would: the keypad, "Effacer", "Calculer", the two modes,
// the bank check with its drop-down, the copy button and the clipboard, the keyboard, and the page
// inside the home screen across tab changes and account reloads. With MIVELO_SCREENSHOT_DIR set,
// both modes are saved as the user sees them.
#include "app/api/api_client.h"
#include "app/calculator/calculator_page.h"
#include "app/calculator/calculator_page_state.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/drop_down.h"
#include "app/ui/message_bar.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// The tests vary only the id, the name and the balance; the other arguments are fixed. The id
// matters most, since the selection is kept or lost by it when the list is replaced.
BankAccount account(const QString& id, const QString& name, Money balance) {
    return BankAccount(id, QStringLiteral("1"), name, QStringLiteral("Banque"), std::nullopt,
                       balance);
}

// One page in a shown window of its own.
struct Window {
    // Held by value, so it goes away at the end of the test and, as Qt parent, deletes the page
    // with it. The page pointer is therefore never deleted by hand and must not outlive this
    // struct.
    QWidget window;
    CalculatorPage* page;
    // Without an argument the page has no account, the case noAccountShowsTheHintOnly() relies on.
    // The accounts are set before the window is shown, so the first display already has them.
    explicit Window(std::vector<BankAccount> banks = {}) {
        window.setObjectName(QStringLiteral("screen"));
        page = new CalculatorPage(&window);
        page->setBanks(std::move(banks));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.resize(900, 1000);
        window.show();
        window.activateWindow();
        // Focus and key events depend on the window being active. A failed QVERIFY here would only
        // leave the constructor and let the test carry on, so qFatal ends the run instead.
        if (!QTest::qWaitForWindowActive(&window)) qFatal("window not active");
    }
    template <typename T = QWidget>
    T* get(const char* name) const {
        // Widgets are found by object name at run time. Renaming one in the page still compiles
        // and shows only when these tests run.
        return find<T>(page, name);
    }
    void click(const char* name) const {
        QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton);
    }
    // Index 0 is the simple calculation and 1 the bank check. Both segments belong to one widget,
    // so the click has to be aimed at the middle of the wanted segment; the centre of the widget
    // would not tell them apart.
    void chooseMode(int index) const {
        auto* mode = get<SegmentedButton>("modeButton");
        QTest::mouseClick(mode, Qt::LeftButton, Qt::NoModifier, mode->segmentRect(index).center());
    }
    QLineEdit* expression() const { return get<QLineEdit>("expressionField"); }
    QWidget* simpleCard() const { return get("simpleResultCard"); }
    QWidget* bankCard() const { return get("bankResultCard"); }
    // The text a card shows (its label may carry break opportunities in long numbers).
    static QString shown(QWidget* card) {
        // Both cards have a label called "resultText", so the search starts from the card and not
        // from the page. text() returns a copy, and removing the zero-width spaces from it leaves
        // the label as it is.
        return card->findChild<QLabel*>(QStringLiteral("resultText"))->text().remove(QChar(0x200B));
    }
};

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

}  // namespace

// Most tests drive a lone page in a Window and need no server. Only insideTheHomeScreen() uses the
// stub server and the signed-in client inherited from SignedInStub, and it cleans both up itself.
class TestCalculatorPage : public QObject, protected SignedInStub {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Runs once, before the first test, so that every widget created later is built under the
        // application's theme.
        theme::apply(*qApp);
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
    }
    // Runs before each test. The clipboard outlives a single test, so it gets a known text first;
    // an amount left by an earlier copy could otherwise pass for a fresh one.
    void init() { QGuiApplication::clipboard()->setText(QStringLiteral("avant")); }

    // One continuous session: the expression left by each step is the start of the next, so a step
    // added in the middle changes the results expected after it.
    void keypadBuildsTheCalculation() {
        Window w;
        QVERIFY(w.get("simpleMode")->isVisible());
        QVERIFY(!w.get("bankMode")->isVisible());
        QVERIFY(!w.simpleCard()->isVisible());
        QCOMPARE(w.get("keypad")->findChildren<QPushButton*>().size(), 16);
        QVERIFY(w.get("keypad")->width() <= 560);
        QCOMPARE(w.get("key7")->height(), 64);
        QCOMPARE(w.get("keyEquals")->height(), 64);
        for (const char* key :
             {"key1", "key5", "key0", "keyPlus", "key2", "key5", "keyMultiply", "key2"})
            w.click(key);
        QCOMPARE(w.expression()->text(), QStringLiteral("150+25*2"));
        // "=" shows the result in the card and leaves the calculation in the field, so more keys
        // can extend it. Multiplication comes first: 25*2 is 50, plus 150 makes 200,00.
        w.click("keyEquals");
        QCOMPARE(w.expression()->text(), QStringLiteral("150+25*2"));
        QVERIFY(w.simpleCard()->isVisible());
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("200,00 €"));

        // Keys append at the end whatever the cursor; the cursor then stands at the end.
        w.expression()->setCursorPosition(0);
        for (const char* key : {"keyDivide", "key4", "keyComma", "key5", "keyMinus"}) w.click(key);
        QCOMPARE(w.expression()->text(), QStringLiteral("150+25*2/4,5-"));
        QCOMPARE(w.expression()->cursorPosition(), w.expression()->text().size());
        // The text now ends in a minus with nothing after it. It is refused as a whole, not
        // calculated up to the last complete part.
        w.click("calculateButton");
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("Calcul invalide"));
        {
            // The card keeps its copy button; with no amount to copy it says so and copies nothing.
            QToolButton* copy = w.simpleCard()->findChild<QToolButton*>("copyButton");
            QVERIFY(copy->isVisible());
            QCOMPARE(copy->toolTip(), QStringLiteral("Copier"));
            // The text to compare with is read just before the click, so the check holds whatever
            // the clipboard contains at that point.
            const QString before = clipboardText();
            QTest::mouseClick(copy, Qt::LeftButton);
            QCOMPARE(clipboardText(), before);
            QCOMPARE(barText(&w.window), QStringLiteral("Aucun montant à copier."));
            // The message is taken away so that the check for "Montant copié." further down can
            // only be met by a new one.
            MessageBar::existing(&w.window)->dismiss();
        }
        QCOMPARE(w.expression()->text(), QStringLiteral("150+25*2/4,5-"));  // left for correction
        // Completes the rejected text to 150+25*2/4,5-3: 50/4.5 is 11.11 and a bit, plus 150,
        // minus 3, rounded to 158,11. The invalid state does not stick once the expression is
        // valid again.
        w.click("key3");
        w.click("keyEquals");
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("158,11 €"));

        w.click("eraseButton");
        QVERIFY(w.expression()->text().isEmpty());
        QVERIFY(!w.simpleCard()->isVisible());

        // Typed into the field, then copied from the card.
        typeInto(w.expression(), QStringLiteral("-5+3"));
        w.click("calculateButton");
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("-2,00 €"));
        QTest::mouseClick(w.simpleCard()->findChild<QToolButton*>("copyButton"), Qt::LeftButton);
        // The card shows -2,00 € but the copy is the bare absolute value, with a point, two
        // decimals and no currency sign. Display and clipboard use different formats on purpose of
        // the check: do not compare one with the other.
        QCOMPARE(clipboardText(), QStringLiteral("2.00"));
        QTRY_COMPARE(barText(&w.window), QStringLiteral("Montant copié."));

        // An empty calculation shows no card.
        w.click("eraseButton");
        // An empty field is not an error: no "Calcul invalide" appears, the card just stays
        // hidden.
        w.click("calculateButton");
        QVERIFY(!w.simpleCard()->isVisible());
    }

    void keyboard() {
        Window w;
        // On the page, outside the field: keys append at the end, Backspace removes the last one.
        auto* calculate = w.get<QPushButton>("calculateButton");
        calculate->setFocus();
        // Sent to a button, not to the field, so the page itself has to pass the keys on. 12*39
        // loses its 9 to Backspace and gains a 4, giving 12*34, which is 408.
        QTest::keyClicks(calculate, QStringLiteral("12*39"));
        QTest::keyClick(calculate, Qt::Key_Backspace);
        QTest::keyClick(calculate, Qt::Key_4);
        QCOMPARE(w.expression()->text(), QStringLiteral("12*34"));
        QTest::keyClick(calculate, Qt::Key_Equal);
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("408,00 €"));
        QCOMPARE(w.expression()->text(), QStringLiteral("12*34"));

        // Typed after a result, the keys extend the same calculation instead of starting a new
        // one: 12*34/2-.5 is 204 less 0.5, so 203,50. A number may start with its decimal point.
        QTest::keyClicks(calculate, QStringLiteral("/2-.5"));
        // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return. They are
        // separate codes, so each needs handling; the field is tested with the other one below.
        QTest::keyClick(calculate, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("203,50 €"));

        // In the field: "=" and Enter calculate and are not typed; "×" and "÷" become "*" and "/".
        typeInto(w.expression(), QStringLiteral("6×7="));
        QCOMPARE(w.expression()->text(), QStringLiteral("6*7"));
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("42,00 €"));
        typeInto(w.expression(), QStringLiteral("9÷4"));
        QTest::keyClick(w.expression(), Qt::Key_Return);
        QCOMPARE(w.expression()->text(), QStringLiteral("9/4"));
        QCOMPARE(Window::shown(w.simpleCard()), QStringLiteral("2,25 €"));

        // The bank mode leaves the keys to its own field.
        w.chooseMode(1);
        // The focus is on a button again, as at the start of this test, but the expression is
        // hidden now. Had the page still passed the keys on, the field would hold "9/477".
        QTest::keyClicks(w.get("differenceButton"), QStringLiteral("77"));
        QCOMPARE(w.expression()->text(), QStringLiteral("9/4"));
    }

    void bankCheckAndCopy() {
        Window w({account("a", "Compte courant", 1000_eur), account("b", "Livret", 100_eur)});
        w.chooseMode(1);
        QVERIFY(w.get("bankMode")->isVisible());
        QVERIFY(!w.get("simpleMode")->isVisible());
        QVERIFY(!w.get("noBankHint")->isVisible());
        auto* combo = w.get<DropDown>("bankCombo");
        QCOMPARE(combo->count(), 2);
        // The first account is selected without any action, so a difference can be asked for
        // straight away.
        QCOMPARE(combo->currentText(), QStringLiteral("Compte courant"));
        QCOMPARE(w.get<QLabel>("balanceLabel")->text(), QStringLiteral("Solde actuel : 1000,00 €"));
        QVERIFY(!w.bankCard()->isVisible());

        typeInto(w.get<QLineEdit>("bankAmountField"), QStringLiteral("125,50"));
        w.click("differenceButton");
        QVERIFY(w.bankCard()->isVisible());
        QCOMPARE(Window::shown(w.bankCard()),
                 QStringLiteral("Solde : 1000,00 €\nMontant : 125,50 €\nDifférence : 874,50 €"));
        QTest::mouseClick(w.bankCard()->findChild<QToolButton*>("copyButton"), Qt::LeftButton);
        // Three lines are shown, but only the difference is copied: 1000 less 125.50, as 874.50.
        QCOMPARE(clipboardText(), QStringLiteral("874.50"));
        QCOMPARE(barText(&w.window), QStringLiteral("Montant copié."));
        snapshotIfAsked(w.window, "calculator-bank-alone");

        // Another account, through the drop-down's list: the result goes, the balance follows.
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTRY_VERIFY(list->isVisible());
        // visualRect() gives viewport coordinates, which is why the click goes to the viewport and
        // not to the list itself. Row 1 is "Livret".
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
        QTRY_COMPARE(combo->currentText(), QStringLiteral("Livret"));
        // The result was worked out from the other account's balance, so leaving it would show a
        // difference that does not match the balance displayed above.
        QVERIFY(!w.bankCard()->isVisible());
        QCOMPARE(w.get<QLabel>("balanceLabel")->text(), QStringLiteral("Solde actuel : 100,00 €"));

        // More than the balance: a negative difference, copied as the positive number; Enter in the
        // amount field calculates.
        QLineEdit* amount = w.get<QLineEdit>("bankAmountField");
        typeInto(amount, QStringLiteral("125"));
        QTest::keyClick(amount, Qt::Key_Return);
        QCOMPARE(Window::shown(w.bankCard()),
                 QStringLiteral("Solde : 100,00 €\nMontant : 125,00 €\nDifférence : -25,00 €"));
        QTest::mouseClick(w.bankCard()->findChild<QToolButton*>("copyButton"), Qt::LeftButton);
        QCOMPARE(clipboardText(), QStringLiteral("25.00"));

        // A negative amount is refused, although a negative difference is fine: the two signs must
        // not be treated alike. The card stays with its message, and its copy button then has
        // nothing to copy.
        typeInto(amount, QStringLiteral("-3"));
        w.click("differenceButton");
        QCOMPARE(Window::shown(w.bankCard()), QStringLiteral("Montant invalide"));
        QVERIFY(w.bankCard()->findChild<QToolButton*>("copyButton")->isVisible());
        QTest::mouseClick(w.bankCard()->findChild<QToolButton*>("copyButton"), Qt::LeftButton);
        QCOMPARE(clipboardText(), QStringLiteral("25.00"));  // still the last amount copied

        // The chosen account deleted elsewhere: the first remaining one at the next redraw.
        w.page->setBanks({account("a", "Compte courant", 990_eur), account("c", "Épargne", 5_eur)});
        // The count is 2 as before, but the list was replaced, not extended: "Livret" is gone,
        // "Épargne" is new and the first account now has 990. A check on the count alone would not
        // notice the change.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("Compte courant"));
        QCOMPARE(w.get<QLabel>("balanceLabel")->text(), QStringLiteral("Solde actuel : 990,00 €"));
        // The drop-down and the page's state each know a selection. Both have to move to the
        // remaining account, or the next difference could use one that is not shown.
        QCOMPARE(w.page->state().selectedBankId(), std::optional<QString>(QStringLiteral("a")));
        // Zero is accepted here, unlike in a transaction: the difference is then simply the
        // balance.
        typeInto(amount, QStringLiteral("0"));
        w.click("differenceButton");
        QCOMPARE(Window::shown(w.bankCard()),
                 QStringLiteral("Solde : 990,00 €\nMontant : 0,00 €\nDifférence : 990,00 €"));
    }

    void switchingModesEmptiesBothResults() {
        Window w({account("a", "Compte courant", 1000_eur)});
        typeInto(w.expression(), QStringLiteral("2+2"));
        w.click("calculateButton");
        QVERIFY(w.simpleCard()->isVisible());
        w.chooseMode(1);
        typeInto(w.get<QLineEdit>("bankAmountField"), QStringLiteral("10"));
        w.click("differenceButton");
        QVERIFY(w.bankCard()->isVisible());
        // Leaving a mode clears its result but not its input, in both directions: "2+2" and "10"
        // are still there, and one click brings the result back.
        w.chooseMode(0);
        QVERIFY(!w.simpleCard()->isVisible());
        QCOMPARE(w.expression()->text(), QStringLiteral("2+2"));
        w.chooseMode(1);
        QVERIFY(!w.bankCard()->isVisible());
        QCOMPARE(w.get<QLineEdit>("bankAmountField")->text(), QStringLiteral("10"));
    }

    void noAccountShowsTheHintOnly() {
        Window w;
        w.chooseMode(1);
        QVERIFY(w.get("noBankHint")->isVisible());
        QCOMPARE(w.get<QLabel>("noBankText")->text(),
                 QStringLiteral("Ajoutez d’abord un compte bancaire dans « Mes banques »."));
        // Each part of the form is checked on its own, so one left visible beside the hint is
        // named by the failing line.
        QVERIFY(!w.get("bankCombo")->isVisible());
        QVERIFY(!w.get("balanceBox")->isVisible());
        QVERIFY(!w.get("bankAmountField")->isVisible());
        QVERIFY(!w.get("differenceButton")->isVisible());
        QVERIFY(!w.bankCard()->isVisible());
        snapshotIfAsked(w.window, "calculator-no-account");
        // The accounts arrive: the form replaces the hint.
        w.page->setBanks({account("a", "Compte courant", 12.5_eur)});
        // The swap happens while the bank mode is open, without a change of mode, so setBanks()
        // has to refresh what is visible as well as the list.
        QVERIFY(!w.get("noBankHint")->isVisible());
        QCOMPARE(w.get<QLabel>("balanceLabel")->text(), QStringLiteral("Solde actuel : 12,50 €"));
    }

    // The largest result the calculator holds stays inside its card instead of widening the page.
    void hugeResultStaysInTheCard() {
        Window w;
        // Narrower than the 900 the window starts with, so that the long number meets the card's
        // edge.
        w.window.resize(600, 1000);
        // Read as cents, these digits are 9223372036854775807, the top of a signed 64-bit integer.
        // The number must pass through whole, without overflow and without losing digits as a
        // double would.
        typeInto(w.expression(), QStringLiteral("-92233720368547758,07"));
        w.click("calculateButton");
        QTRY_VERIFY(w.simpleCard()->isVisible());
        QVERIFY(
            Window::shown(w.simpleCard()).startsWith(QStringLiteral("-92233720368547758,07 €")));
        // A label that cannot wrap asks for the full width of its text, and the layout would pass
        // that on to the page. The places to break inside the number prevent it.
        QVERIFY2(w.page->width() <= 600, qPrintable(QString::number(w.page->width())));
        QVERIFY(w.simpleCard()->geometry().right() <= w.page->width());
        snapshotIfAsked(w.window, "calculator-huge-result");
    }

    // Inside the home screen: the page follows the loaded accounts and keeps everything the user
    // left on it across tab changes and reloads.
    void insideTheHomeScreen() {
        // Comes first because the home screen below is built on the client this prepares; a
        // failure ends the test before it is used.
        QVERIFY(signIn());
        const QByteArray banks =
            R"([{"id":1,"name":"Compte courant","bank_name":"Banque Verte","current_balance":1000},)"
            R"({"id":2,"name":"Livret A","bank_name":"Banque Verte","current_balance":2500.4}])";
        // The accounts are the third reply and the first two are empty lists, so the order here
        // has to match the order in which the home screen asks. A change in its loading order
        // means changing all three groups in this test.
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, banks));
        MiveloApp shell;
        auto* home = new HomePage(*api, [] {});
        shell.resetTo(home);
        shell.resize(1280, 960);
        shell.show();
        shell.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        QTRY_VERIFY(!home->state().loading());

        QTest::mouseClick(home->findChild<QAbstractButton*>("tab3"), Qt::LeftButton);
        auto* page = qobject_cast<CalculatorPage*>(home->currentPage());
        QVERIFY(page);
        auto* expression = find<QLineEdit>(page, "expressionField");
        QTRY_VERIFY(expression->hasFocus());  // typing goes straight into the calculation
        QTest::keyClicks(expression, QStringLiteral("1250 - 89,90 + 3*4,5"));
        QTest::keyClick(expression, Qt::Key_Return);
        // 1250 less 89.90 is 1160.10, plus 13.50 for 3*4,5 makes 1173,60. Spaces typed between the
        // parts are accepted and stay in the field.
        QCOMPARE(page->state().simpleResult(), QStringLiteral("1173,60 €"));
        snapshotIfAsked(shell, "calculator-simple");

        auto* mode = find<SegmentedButton>(page, "modeButton");
        QTest::mouseClick(mode, Qt::LeftButton, Qt::NoModifier, mode->segmentRect(1).center());
        auto* combo = find<DropDown>(page, "bankCombo");
        QCOMPARE(combo->count(), 2);
        // Selected through the state, not the drop-down, to show that the widget follows a change
        // made elsewhere. The account's number 2 in the reply is the text "2" here.
        page->state().selectBank(QStringLiteral("2"));
        QCOMPARE(combo->currentText(), QStringLiteral("Livret A"));
        typeInto(find<QLineEdit>(page, "bankAmountField"), QStringLiteral("480"));
        QTest::mouseClick(find<QPushButton>(page, "differenceButton"), Qt::LeftButton);
        const QString result =
            QStringLiteral("Solde : 2500,40 €\nMontant : 480,00 €\nDifférence : 2020,40 €");
        QCOMPARE(page->state().bankResult(), result);
        QTest::mouseClick(
            find<QWidget>(page, "bankResultCard")->findChild<QToolButton*>("copyButton"),
            Qt::LeftButton);
        QCOMPARE(clipboardText(), QStringLiteral("2020.40"));
        snapshotIfAsked(shell, "calculator-bank");

        // Another tab and back: everything stays.
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab0"), Qt::LeftButton);
        QTest::mouseClick(home->findChild<QAbstractButton*>("tab3"), Qt::LeftButton);
        // The same object must come back, not a new page with equal content: the pointers to its
        // fields taken earlier are still used below.
        QCOMPARE(home->currentPage(), page);
        QVERIFY(page->state().withBank());
        QCOMPARE(combo->currentText(), QStringLiteral("Livret A"));
        QCOMPARE(find<QLineEdit>(page, "bankAmountField")->text(), QStringLiteral("480"));
        QCOMPARE(page->state().bankResult(), result);
        QCOMPARE(expression->text(), QStringLiteral("1250 - 89,90 + 3*4,5"));

        // A reload with the same accounts keeps the choice and the result.
        stub->clear();
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, banks));
        QTest::mouseClick(home->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        // Waiting for the requests comes first: right after the click loading() may still be
        // false, and the next wait would then pass before the reload had begun.
        QTRY_COMPARE(stub->requests().size(), 5);
        QTRY_VERIFY(!home->state().loading());
        // The accounts are read anew, so the selection can only be found again by its id.
        QCOMPARE(page->state().selectedBankId(), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(page->state().bankResult(), result);

        // The chosen account deleted elsewhere: the first account is chosen at the next reload.
        stub->clear();
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(StubReply::json(200, "[]"));
        stub->enqueue(
            StubReply::json(200, R"([{"id":1,"name":"Compte courant","current_balance":1000}])"));
        QTest::mouseClick(home->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        QTRY_COMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), QStringLiteral("Compte courant"));
        QCOMPARE(find<QLabel>(page, "balanceLabel")->text(),
                 QStringLiteral("Solde actuel : 1000,00 €"));
        // The amount typed is the user's own and does not depend on the account, so it outlives
        // the loss of the one it was typed for.
        QCOMPARE(find<QLineEdit>(page, "bankAmountField")->text(), QStringLiteral("480"));
        // The reload has to be over before the sign-off and the end of the stub server, or a
        // request could still be waiting for an answer from a server that is gone.
        QTRY_VERIFY(!home->state().loading());
        signOff();
        stub.reset();
    }

private:
    // The name is all that tells one picture from another, so each call needs its own. It is read
    // as Latin-1, so keep it to plain letters.
    static void snapshotIfAsked(QWidget& window, const char* name) {
        snapshot(&window, QString::fromLatin1(name));
    }
};

// Creates a full QApplication, which the widgets, the clipboard and the qApp used in
// initTestCase() need; the variant without a display would not do here.
QTEST_MAIN(TestCalculatorPage)
#include "tst_calculator_page.moc"
