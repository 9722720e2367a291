// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/about_dialog.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_dialog.h"
#include "app/ui/modal_layer.h"
#include "app/ui/prompt_dialog.h"
#include "app/ui/theme.h"
#include "tests/ui/ui_test_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Drives the modal dialogs as a user would, with clicks and keys, and checks what the awaiting
// caller gets back. A test passes the task of a dialog function to start(), waits for the dialog
// to show, acts on it, then polls done() before it reads result(), because closing finishes
// through the event loop and not inside the click. The window, its screen and the screen's field
// are shared state that init() rebuilds and cleanup() drops around each run, so no test sees
// another's leftovers. Further tests cover a dialog or an owner that is destroyed while somebody
// is still waiting.
const Confirmation kSignOut{"Se déconnecter ?", "Votre session sera supprimée de cet appareil.",
                            "Déconnexion"};
}

namespace {
// Asks over `owner` and tells, once resumed, whether `owner` still showed as alive then.
QCoro::Task<bool> askAndSeeTheOwner(QWidget* owner, std::shared_ptr<int> sawOwner) {
    // A QPointer turns null by itself when its widget is destroyed, so the owner can be asked
    // about after the await without touching a dead pointer.
    const QPointer<QWidget> guard(owner);
    QCoro::Task<bool> asking = askConfirmation(owner, Confirmation{"Question ?", "Texte.", "Oui"});
    // The answer itself is dropped: only the moment of resuming matters here.
    co_await asking;
    *sawOwner = guard ? 1 : 0;
    // The returned value is constant. What was seen travels through `sawOwner`, which the test and
    // the coroutine both hold.
    co_return true;
}
}  // namespace

// The window owns everything by Qt parentage, so `screen` and `screenField` are plain pointers.
// They dangle once cleanup() has run, until the next init() sets them again.
class TestDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // A test that deletes the screen itself also sets this to null, so that the old address is not
    // left behind.
    QWidget* screen = nullptr;  // the screen that opens the dialogs
    QLineEdit* screenField = nullptr;

    template <typename D>
    D* shownDialog() {
        // Filled again at each poll. If the wait times out the test is marked as failed, but this
        // function still returns, with null or with a dialog that is not visible.
        D* found = nullptr;
        // On failure the macro runs a bare `return;`, which would not compile in a function that
        // returns a pointer. The lambda returns nothing and takes that `return` instead.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((found = window->findChild<D*>()) && found->isVisible(), 2000);
        }();
        return found;
    }
    // Gives null when no layer is open, so a caller that clicks on the result needs a dialog on
    // show first.
    ModalLayer* topLayer() {
        const QList<ModalLayer*> layers = ModalLayer::layersOf(window.get());
        return layers.isEmpty() ? nullptr : layers.last();
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Ten milliseconds each keeps the polls short, and well below the fixed waits of 30 and 50
        // ms used where nothing is meant to happen.
        ModalLayer::setAnimationDurations(10, 10);
    }

    // Qt Test calls this before each test function and again before each data row, so the seven
    // rows of confirmationAnswers() get seven windows.
    void init() {
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        auto* layout = new QVBoxLayout(window.get());
        screen = new QWidget;
        auto* screenLayout = new QVBoxLayout(screen);
        screenField = new QLineEdit;
        screenField->setObjectName("screenField");
        screenLayout->addWidget(screenField);
        // A second stop for the Tab key outside any dialog: focus that leaked out of a dialog
        // would have somewhere to land.
        screenLayout->addWidget(new QPushButton("Ailleurs"));
        layout->addWidget(screen);
        window->show();
        // QApplication::focusWidget() is null while no window is active, and the tests send keys
        // to it. When this check fails, Qt Test skips the test function.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The known starting point that confirmationAnswers() expects the focus to return to.
        screenField->setFocus();
    }
    // Runs after a failed test too, and takes down with the window whatever is still parented
    // inside it.
    void cleanup() { window.reset(); }

    // The two middle Enter rows show that the key follows the focus: pressed on the cancel button
    // it gives false, and after moving back to the confirm button it gives true.
    void confirmationAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm button") << "confirm" << true;
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Enter on the focused cancel button") << "enter on cancel" << false;
        QTest::newRow("Enter back on the confirm button") << "enter after cancel" << true;
        QTest::newRow("cancel button") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("click outside") << "scrim" << false;
    }
    void confirmationAnswers() {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        auto answer = start(askConfirmation(screen, kSignOut));
        auto* dialog = shownDialog<ConfirmDialog>();
        QVERIFY(dialog);
        // The task has to stay pending until the user answers, otherwise the result checked below
        // could come from somewhere else.
        QVERIFY(!answer.done());
        QCOMPARE(dialog->title(), QString("Se déconnecter ?"));
        QCOMPARE(dialog->findChild<QLabel*>("dialogText")->text(),
                 QString("Votre session sera supprimée de cet appareil."));
        // kSignOut sets only three fields and none of them is this label, so the default is what
        // gets checked.
        QCOMPARE(dialog->cancelButton()->text(), QString("Annuler"));
        QCOMPARE(dialog->confirmButton()->text(), QString("Déconnexion"));

        // The "enter" row sets no focus first, so it also proves that a fresh dialog confirms on
        // Enter. The last branch clicks at (10, 10): a centred dialog of at most 560 pixels in a
        // window 900 wide starts no further left than 170, so that corner is outside it.
        if (how == "confirm")
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else if (how == "enter on cancel" || how == "enter after cancel") {
            // A keyboard user who moves to « Annuler » and presses Enter means to cancel.
            dialog->cancelButton()->setFocus(Qt::TabFocusReason);
            if (how == "enter after cancel") dialog->confirmButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else if (how == "cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(topLayer(), Qt::LeftButton, {}, QPoint(10, 10));

        QTRY_VERIFY(answer.done());
        QCOMPARE(answer.result(), expected);
        // The layer goes, and the focus comes back to where it was.
        QTRY_VERIFY(ModalLayer::layersOf(window.get()).isEmpty());
        // Polled, since the focus may return later than the answer does.
        QTRY_COMPARE(QApplication::focusWidget(), screenField);
    }

    // A message shown in the body once the dialog is open (a refusal under a field) makes the
    // dialog taller rather than scroll out of sight.
    void dialogGrowsWithWhatItsBodyShows() {
        auto* dialog = new ModalDialog(screen);
        dialog->setTitle("Question ?");
        auto* text = new QLabel("Une ligne de texte.", dialog);
        dialog->body()->addWidget(text);
        auto* message = new QLabel("Un message\nsur trois\nlignes.", dialog);
        // A hidden widget takes no room in a layout, so the height measured below is the one
        // without the message.
        message->hide();
        dialog->body()->addWidget(message);
        dialog->addAction("Annuler");
        auto opened = start(openDialog(dialog));
        QVERIFY(shownDialog<ModalDialog>() == dialog);
        // Lets the opening settle. A height read too early would make the comparison below
        // meaningless.
        QTest::qWait(50);
        const int before = dialog->height();
        message->show();
        QTRY_VERIFY(dialog->height() >= before + message->sizeHint().height());
        // The visible region leaves out what a parent cuts off, so it is as high as the label only
        // when no line of it is hidden.
        QTRY_VERIFY(message->visibleRegion().boundingRect().height() == message->height());
        dialog->reject();
        QTRY_VERIFY(opened.done());
    }

    void aboutShowsTheLicenceAndLeadsToTheWebSite() {
        int websiteOpened = 0;
        // The callback holds `websiteOpened` by reference, so the counter is declared before the
        // task and outlives it.
        auto closing = start(showAboutDialog(screen, "1.2.3", [&] { ++websiteOpened; }));
        auto* dialog = shownDialog<AboutDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QString("À propos de Mivelo"));
        QCOMPARE(dialog->findChild<QLabel*>("aboutVersion")->text(),
                 QString("Mivelo, version 1.2.3"));
        QVERIFY(dialog->findChild<QLabel*>("aboutLicenceNotice")
                    ->text()
                    .contains("Licence publique générale GNU, version 3 ou (à votre choix) toute "
                              "version ultérieure"));
        QCOMPARE(QApplication::focusWidget(), dialog->closeButton());

        // The whole licence, as the program carries it, the same text as the repository's.
        QVERIFY(!dialog->licenceText());
        QTest::mouseClick(dialog->licenceButton(), Qt::LeftButton);
        QVERIFY(dialog->licenceText());
        const QString text = dialog->licenceText()->toPlainText();
        QVERIFY(text.contains("GNU GENERAL PUBLIC LICENSE"));
        QVERIFY(text.contains("Version 3, 29 June 2007"));
        // The macro is joined to "/LICENSE" by the preprocessor's rules for adjacent literals, so
        // the build has to define it as a quoted string.
        QFile repository(QStringLiteral(MIVELO_SOURCE_DIR "/LICENSE"));
        QVERIFY(repository.open(QIODevice::ReadOnly));
        // An exact comparison on bytes read without text translation: line ends and a final
        // newline count as well.
        QCOMPARE(text, QString::fromUtf8(repository.readAll()));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->licenceText());

        QTest::mouseClick(dialog->websiteButton(), Qt::LeftButton);
        // Leaving for the web site calls the callback once and keeps the dialog open, hence the
        // task still pending on the next line.
        QCOMPARE(websiteOpened, 1);
        QVERIFY(!closing.done());
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(closing.done());
        QTRY_VERIFY(ModalLayer::layersOf(window.get()).isEmpty());
    }

    void dialogShowsInsideTheWindowOverAScrim() {
        auto answer =
            start(askConfirmation(screen, Confirmation{"Supprimer la transaction ?",
                                                       "Voulez-vous supprimer « Courses » ?",
                                                       "Supprimer", "Annuler", true}));
        auto* dialog = shownDialog<ConfirmDialog>();
        QVERIFY(!dialog->isWindow());
        QCOMPARE(dialog->window(), window.get());
        ModalLayer* layer = topLayer();
        QVERIFY(layer);
        QCOMPARE(layer->geometry(), window->rect());
        QTRY_VERIFY(qAbs(dialog->geometry().center().y() - window->height() / 2) <= 2);
        // QRect::center() rounds down. A dialog 560 wide at x = 170 ends at 729, so its centre is
        // (170 + 729) / 2 = 449 against 900 / 2 = 450: one pixel off although it is centred.
        QVERIFY(qAbs(dialog->geometry().center().x() - window->width() / 2) <= 1);
        QVERIFY(dialog->width() <= 560);
        QCOMPARE(dialog->confirmButton()->property("variant").toString(), QString("danger"));
        // Clicks on the content beneath land on the scrim, not on the screen.
        QCOMPARE(window->childAt(screenField->mapTo(window.get(), QPoint(5, 5))), layer);
        // The focus went into the dialog.
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.done());
        QCOMPARE(answer.result(), false);
    }

    void tabStaysInsideTheDialog() {
        auto answer = start(askText(
            screen, Prompt{"Nouvelle catégorie", {}, "Nom", "Ex. Vacances", {}, {}, "Créer"}));
        auto* dialog = shownDialog<PromptDialog>();
        // Waits for the first focus to settle, so that the Tab presses start from the field.
        QTRY_COMPARE(QApplication::focusWidget(), dialog->field());
        QList<QWidget*> visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        // A null entry, from a moment when nothing had the focus, fails here too, since a dialog
        // is no ancestor of null.
        for (QWidget* w : visited)
            QVERIFY2(dialog->isAncestorOf(w), qPrintable(w ? w->objectName() : "null"));
        // Without these two checks a focus stuck on the field would pass as well, being inside the
        // dialog all along.
        QVERIFY(visited.contains(dialog->confirmButton()));
        QVERIFY(visited.contains(dialog->cancelButton()));
        // Backtab too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        // Focus set by code on the screen beneath is brought back.
        screenField->setFocus();
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.done());
    }

    void promptReturnsTheTrimmedText() {
        auto answer = start(askText(
            screen, Prompt{"Nouvelle catégorie", {}, "Nom", "Ex. Vacances", {}, {}, "Créer"}));
        auto* dialog = shownDialog<PromptDialog>();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->field());
        // A blank field: confirm does nothing and the dialog stays.
        QTest::keyClicks(dialog->field(), "   ");
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // That nothing happens can't be polled for. The wait outlasts the 10 ms animation, so a
        // dialog wrongly closing would be noticed.
        QTest::qWait(30);
        QVERIFY(!answer.done());
        QVERIFY(dialog->isVisible());
        QTest::keyClicks(dialog->field(), "Vacances  ");
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_VERIFY(answer.done());
        // The blanks typed on both sides are gone: "   " and then "Vacances  " give "Vacances".
        QCOMPARE(answer.result(), std::optional<QString>("Vacances"));
    }

    void promptStartsWithItsTextAndCancelGivesNothing() {
        Prompt prompt{
            "Mot de passe oublié ?",
            "Saisissez votre adresse email. Un code de sécurité à 6 chiffres vous sera envoyé.",
            "Adresse email",
            "exemple@domaine.fr",
            "lea@exemple.fr",
            "email",
            "Envoyer le code"};
        auto answer = start(askText(screen, prompt));
        auto* dialog = shownDialog<PromptDialog>();
        QCOMPARE(dialog->field()->text(), QString("lea@exemple.fr"));
        QCOMPARE(dialog->field()->placeholderText(), QString("exemple@domaine.fr"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.done());
        // Cancelling gives no value at all, even though the field held a text, so a caller can
        // tell it from an answer.
        QCOMPARE(answer.result(), std::nullopt);
    }

    void notDismissibleIgnoresEscapeAndOutsideClicks() {
        Prompt prompt{"Nouveau mot de passe", {}, "Code à 6 chiffres", {}, {}, {}, "Réinitialiser"};
        // Closes only the two casual ways out, Escape and the click outside. The cancel button
        // still ends the dialog below.
        prompt.dismissible = false;
        auto answer = start(askText(screen, prompt));
        auto* dialog = shownDialog<PromptDialog>();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The same click that gives false in the "click outside" row of confirmationAnswers().
        QTest::mouseClick(topLayer(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(50);
        QVERIFY(!answer.done());
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.done());
        QCOMPARE(answer.result(), std::nullopt);
    }

    void dialogDestroyedWhileAwaitedGivesRejected() {
        auto* dialog = new ModalDialog(screen);
        dialog->setTitle("Éphémère");
        dialog->addAction("OK", ModalDialog::ActionStyle::Filled);
        auto code = start(openDialog(dialog));
        QTRY_VERIFY(dialog->isVisible());
        // Nobody pressed anything: the destruction alone has to resume the waiting task, which
        // would otherwise stay pending for good.
        delete dialog;
        QTRY_VERIFY(code.done());
        // The cast is needed because QCOMPARE wants the same type on both sides, and the result is
        // an int.
        QCOMPARE(code.result(), int(QDialog::Rejected));
        QTRY_VERIFY(ModalLayer::layersOf(window.get()).isEmpty());
    }

    void ownerDestroyedClosesItsDialog() {
        auto answer = start(askConfirmation(screen, kSignOut));
        // Held in a QPointer because the dialog is expected to die with its owner, and the pointer
        // is read after that.
        QPointer<ConfirmDialog> dialog = shownDialog<ConfirmDialog>();
        delete screen;
        screen = nullptr;
        QTRY_VERIFY(answer.done());
        // A vanished owner counts as a refusal, so no caller goes on with an action that nobody
        // confirmed.
        QCOMPARE(answer.result(), false);
        QVERIFY(dialog.isNull());
        QTRY_VERIFY(ModalLayer::layersOf(window.get()).isEmpty());
    }

    // A widget says it is destroyed from its own destructor, before the pointers to it are
    // cleared: whoever asked over it resumes once it is gone, never inside that destructor.
    void theAskerResumesOnceTheOwnerIsGone() {
        // Three outcomes stay apart: -1 if the coroutine never resumed, 1 if it resumed while the
        // owner still looked alive, 0 if the owner was gone.
        auto saw = std::make_shared<int>(-1);
        auto answer = start(askAndSeeTheOwner(screen, saw));
        QVERIFY(shownDialog<ConfirmDialog>());
        delete screen;
        screen = nullptr;
        QTRY_VERIFY(answer.done());
        QCOMPARE(*saw, 0);
    }

    void dialogStaysReadableAfterItCloses() {
        // A screen's own dialog: after the await it is the screen's child again and can be read.
        auto* dialog = new ModalDialog(screen);
        auto* field = new QLineEdit;
        // Adding the field to the body's layout gives it a parent, so it needs no delete of its
        // own.
        dialog->body()->addWidget(field);
        QPushButton* ok = dialog->addAction("OK", ModalDialog::ActionStyle::Filled);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        auto code = start(openDialog(dialog));
        QTRY_VERIFY(dialog->isVisible());
        QTest::keyClicks(field, "123456");
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(code.done());
        QCOMPARE(code.result(), int(QDialog::Accepted));
        // Back under the screen, so the screen's destruction would free it if the test did not.
        QCOMPARE(dialog->parentWidget(), screen);
        QCOMPARE(field->text(), QString("123456"));
        QTRY_VERIFY(ModalLayer::layersOf(window.get()).isEmpty());
        // Deleting a child also takes it off its parent's list, so cleanup() does not free it a
        // second time.
        delete dialog;
    }

    void messagesFromADialogShowAboveIt() {
        Prompt prompt{"Nouveau mot de passe", {}, "Code", {}, {}, {}, "Réinitialiser"};
        auto answer = start(askText(screen, prompt));
        auto* dialog = shownDialog<PromptDialog>();
        // Asked for from the dialog, yet the bar belongs to the window, which is what lets it
        // stand above the layer.
        MessageBar* bar = MessageBar::of(dialog);
        QCOMPARE(bar->parentWidget(), window.get());
        bar->replace("Le code doit contenir 6 chiffres.");
        QTRY_VERIFY(bar->isVisible());
        // childAt() returns the topmost widget at a point. The layer covers the whole window, so
        // the bar is found only if it is stacked above it.
        QCOMPARE(window->childAt(bar->geometry().center()), bar);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.done());
    }

    void dialogWithoutParentOpensAsAWindow() {
        auto* dialog = new ModalDialog(nullptr);
        dialog->setTitle("Seul");
        QPushButton* ok = dialog->addAction("OK", ModalDialog::ActionStyle::Filled);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        auto code = start(openDialog(dialog));
        // shownDialog() would not find this one, since it searches inside the window and this
        // dialog has no parent.
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(dialog->isWindow());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(code.done());
        QCOMPARE(code.result(), int(QDialog::Accepted));
        // No parent owns it, so the test has to free it.
        delete dialog;
    }
};

// Supplies a main() with a QApplication and runs the private slots as tests. The moc output comes
// after it because it needs the complete class, which is defined in this .cpp and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_ui_dialogs.moc"
