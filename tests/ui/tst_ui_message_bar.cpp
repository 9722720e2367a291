// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace mivelo;
using namespace std::chrono_literals;

// The bar's clock is shortened by the test; bounds on waits are generous (QTRY_ timeouts), never tight.
class TestMessageBar : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Owned by the window, so it dangles after cleanup() until init() fetches the new one.
    MessageBar* bar = nullptr;

    // A message lasts about 150 ms plus its animations, so a whole queue can run out within one
    // test.
    MessageBar* shortBar() {
        MessageBar* b = MessageBar::of(window.get());
        b->setDisplayDuration(150ms);
        b->setAnimationDuration(20ms);
        return b;
    }

private slots:
    void initTestCase() { theme::apply(*qApp); }

    void init() {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bar = shortBar();
    }
    void cleanup() { window.reset(); }

    void oneBarPerWindowFoundFromAnyWidget() {
        auto* inner = new QWidget(window.get());
        auto* deeper = new QWidget(inner);
        QCOMPARE(MessageBar::of(deeper), bar);
        QCOMPARE(MessageBar::existing(inner), bar);
        QCOMPARE(bar->parentWidget(), window.get());

        // A second window must have no bar until of() asks for one. existing() only looks, while
        // of() creates the missing bar.
        QWidget other;
        QCOMPARE(MessageBar::existing(&other), nullptr);
        MessageBar* second = MessageBar::of(&other);
        QVERIFY(second != bar);
        QCOMPARE(second->parentWidget(), &other);
    }

    void defaultLifetimeIsFourSeconds() {
        // A new window is needed because init() has already changed the duration of the shared
        // bar.
        QWidget plain;
        QCOMPARE(MessageBar::of(&plain)->displayDuration(), 4000ms);
    }

    void showsAtTheBottomCentreInsideTheWindow() {
        bar->setDisplayDuration(10s);
        bar->show("Montant copié.");
        QTRY_VERIFY(bar->isVisible());
        // The bar keeps 20 pixels from the lower edge, and QRect::bottom() is one less than top +
        // height: 600 - 20 - 1 = 579.
        QTRY_COMPARE(bar->geometry().bottom(), window->height() - 20 - 1);
        const QRect g = bar->geometry();
        QVERIFY(window->rect().contains(g));
        // The sum of the edges is halved with integer division, so the centre may be one pixel
        // off.
        QVERIFY(qAbs((g.left() + g.right()) / 2 - window->width() / 2) <= 1);
        QVERIFY(g.width() <= 600);
        QVERIFY(!bar->isWindow());

        // It follows the window when it is resized.
        window->resize(500, 400);
        QTRY_COMPARE(bar->geometry().bottom(), 400 - 20 - 1);
        // At least 32 pixels of the width stay free, so the limit is now 468.
        QVERIFY(bar->geometry().width() <= 500 - 32);
    }

    void longTextWrapsWithoutBeingClipped() {
        bar->setDisplayDuration(10s);
        const QString text = QString("Impossible de charger les données : Exception: ") +
                             QString("le serveur est indisponible ").repeated(6);
        window->resize(420, 500);
        bar->show(text);
        QTRY_VERIFY(bar->isVisible());
        const QFontMetrics fm(bar->font());
        QVERIFY(bar->height() > 2 * fm.height());
        QVERIFY(bar->width() <= 420 - 32);
        QCOMPARE(bar->currentText(), text);
    }

    void showWaitsBehindTheCurrentBar() {
        QSignalSpy shown(bar, &MessageBar::messageShown);
        QSignalSpy closed(bar, &MessageBar::messageClosed);
        bar->show("Premier");
        bar->show("Deuxième");
        bar->show("Troisième");
        // The first message is current as soon as show() returns; the later two wait in call
        // order.
        QCOMPARE(bar->currentText(), QString("Premier"));
        QCOMPARE(bar->pendingTexts(), QStringList({"Deuxième", "Troisième"}));

        // Three messages of 150 ms take about half a second, so five seconds leaves room for a
        // slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 3, 5000);
        QCOMPARE(shown.count(), 3);
        QStringList order;
        for (const auto& args : shown) order << args.at(0).toString();
        QCOMPARE(order, QStringList({"Premier", "Deuxième", "Troisième"}));
        // Each was closed before the next one appeared.
        QStringList closedOrder;
        for (const auto& args : closed) closedOrder << args.at(0).toString();
        QCOMPARE(closedOrder, order);
        QVERIFY(!bar->isShowingMessage());
        QVERIFY(!bar->isVisible());
    }

    void replaceClosesTheCurrentBarAtOnce() {
        bar->setDisplayDuration(10s);  // long enough that only replace() can close the first one
        QSignalSpy closed(bar, &MessageBar::messageClosed);
        bar->show("Premier");
        bar->show("En attente");
        QTRY_VERIFY(bar->isVisible());
        bar->replace("Remplaçant");
        // A count of one shows that the waiting message was not closed along with the current one.
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), QString("Premier"));
        QTRY_COMPARE(bar->currentText(), QString("Remplaçant"));
        // The bar that waited is not lost: it follows the replacement.
        QCOMPARE(bar->pendingTexts(), QStringList({"En attente"}));
    }

    // Replacements that arrive while the bar is still closing: only the last one is shown, then
    // what waited with show(); the superseded replacement never appears.
    void replacementsDuringTheCloseKeepOnlyTheLast() {
        bar->setDisplayDuration(10s);
        // The slow close keeps the first bar on its way out while both replace() calls arrive,
        // which is the case under test.
        bar->setAnimationDuration(200ms);
        QSignalSpy shown(bar, &MessageBar::messageShown);
        bar->show("Premier");
        bar->show("En attente");
        QTRY_VERIFY(bar->isVisible());
        bar->replace("Remplacé");
        bar->replace("Dernier");
        // The second replacement has taken the first one's place, and it stands ahead of the
        // message that was already waiting.
        QCOMPARE(bar->pendingTexts(), QStringList({"Dernier", "En attente"}));
        QTRY_COMPARE(bar->currentText(), QString("Dernier"));
        QStringList order;
        for (const auto& args : shown) order << args.at(0).toString();
        QCOMPARE(order, QStringList({"Premier", "Dernier"}));
        QCOMPARE(bar->pendingTexts(), QStringList({"En attente"}));
    }

    void replaceWithNothingShownShowsAtOnce() {
        bar->replace("Seul");
        // Not polled: with no bar to close first, the text and visibility must be right when
        // replace() returns.
        QCOMPARE(bar->currentText(), QString("Seul"));
        QVERIFY(bar->isVisible());
    }

    void barStaysForItsWholeDuration() {
        // Not a timing bound: only that the bar is still there well before its time is up, and gone after.
        bar->setDisplayDuration(1500ms);
        QSignalSpy closed(bar, &MessageBar::messageClosed);
        QElapsedTimer clock;
        clock.start();
        bar->show("Patience");
        QTest::qWait(300);
        // On a busy machine the 300 ms wait can overrun. Past 1200 ms the bar may rightly be near
        // its end, so the check is left out.
        if (clock.elapsed() < 1200) QVERIFY(bar->isShowingMessage());
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 6000);
        // The lower bound is well under the 1500 ms set, which allows for coarse timers but still
        // catches a bar that closes early.
        QVERIFY(clock.elapsed() >= 1000);
    }

    void clickDismisses() {
        bar->setDisplayDuration(10s);
        QSignalSpy closed(bar, &MessageBar::messageClosed);
        bar->show("Cliquez-moi");
        QTRY_VERIFY(bar->isVisible());
        // With ten seconds to go, the click is what closes the bar within the polling time.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rect().center());
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!bar->isVisible());
    }

    void barIsAboveWidgetsAddedLater() {
        bar->setDisplayDuration(10s);
        // Created after the bar and as large as the window, this sibling is stacked above it. The
        // bar has to come back to the front when it shows a message.
        auto* late = new QWidget(window.get());
        late->setGeometry(window->rect());
        late->show();
        bar->show("Au premier plan");
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(window->childAt(bar->geometry().center()), bar);
    }

    // An action beside the text: chosen by a click or from the keyboard, it runs once and closes
    // the bar; a click elsewhere on the bar closes it without running the action.
    void actionRunsOnceAndCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("space") << "space";
        QTest::newRow("bar clicked beside it") << "bar";
    }
    void actionRunsOnceAndCloses() {
        QFETCH(QString, how);
        bar->setDisplayDuration(10s);
        QSignalSpy closed(bar, &MessageBar::messageClosed);
        int runs = 0;
        bar->show("12 opérations importées, 3 déjà présentes",
                  MessageAction{"Annuler l’import", [&runs] { ++runs; }});
        QTRY_VERIFY(bar->isVisible());
        QPushButton* action = bar->actionButton();
        QVERIFY(action->isVisible());
        QCOMPARE(action->text(), "Annuler l’import");
        QCOMPARE(bar->currentActionLabel(), "Annuler l’import");
        // The text keeps clear of the button.
        QVERIFY(bar->rect().contains(action->geometry()));
        const QFontMetrics fm(bar->font());
        QVERIFY(fm.horizontalAdvance(bar->currentText()) + 16 <= action->geometry().left());
        if (how == "click") {
            QTest::mouseClick(action, Qt::LeftButton);
        } else if (how == "space") {
            action->setFocus(Qt::TabFocusReason);
            QTest::keyClick(action, Qt::Key_Space);
        } else {
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, bar->height() / 2));
        }
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(runs, how == "bar" ? 0 : 1);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(runs, how == "bar" ? 0 : 1);
    }

    // Its own time: an undo offered for longer than the plain messages last.
    void actionKeepsItsOwnDuration() {
        QSignalSpy closed(bar, &MessageBar::messageClosed);
        bar->show("Importé", MessageAction{"Annuler l’import", [] {}, 10s});
        QTest::qWait(600);  // four times the plain bar's 150 ms; timers are only ever late
        QVERIFY(bar->isShowingMessage());
        QCOMPARE(closed.count(), 0);
        bar->dismiss();
        QTRY_COMPARE(closed.count(), 1);
    }

    // The next message does not inherit the action.
    void actionStaysWithItsMessage() {
        bar->setDisplayDuration(10s);
        int runs = 0;
        bar->replace("Importé", MessageAction{"Annuler l’import", [&runs] { ++runs; }});
        QCOMPARE(bar->currentText(), "Importé");
        bar->show("Suivant");
        bar->dismiss();
        QTRY_COMPARE(bar->currentText(), "Suivant");
        QCOMPARE(bar->currentActionLabel(), QString());
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(!bar->actionButton()->isVisible());
        QCOMPARE(runs, 0);
    }
};

QTEST_MAIN(TestMessageBar)
#include "tst_ui_message_bar.moc"
