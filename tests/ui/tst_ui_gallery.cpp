// SPDX-License-Identifier: GPL-3.0-or-later
// Renders every widget of the kit, alone and in a window, checks that nothing is clipped, and saves
// the pictures to $MIVELO_SCREENSHOT_DIR when it is set (to look at them).
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/card.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/form_error.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/password_field.h"
#include "app/ui/progress_circle.h"
#include "app/ui/prompt_dialog.h"
#include "app/ui/segmented_button.h"
#include "app/ui/switch.h"
#include "app/ui/theme.h"
#include "tests/ui/ui_test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Lays out the widgets of the kit on one board, then a sample screen with its overlays at three
// window sizes, and fails when a widget is cut off or squeezed. Both tests go the same way: show
// the widgets, let them settle, ask clippedWidgets() for problems, then hand a grabbed pixmap to
// save(). The overlays open one after the other over the same window, and each is closed and its
// task awaited before the next, so that a picture shows one dialog at a time. With no screenshot
// folder given, save() does nothing and the checks still run.
void save(const QPixmap& picture, const QString& name) {
    const QString dir = qEnvironmentVariable("MIVELO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    picture.save(dir + "/" + name + ".png");
}

// Every visible descendant lies inside its parent and has at least its minimum size.
QString clippedWidgets(QWidget* root) {
    // One entry for each problem. The caller takes an empty result as a pass and prints anything
    // else as the failure message.
    QStringList problems;
    // The list is flat and covers all levels below `root`, but not `root` itself. Skipping a
    // widget therefore doesn't skip its children: the content of a layer is still measured.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || qobject_cast<ModalLayer*>(w) ||
            qobject_cast<MessageBar*>(w))
            continue;
        // Compares heights only. A content 500 high in a viewport of 480 is reported, since 20
        // pixels could be reached only by scrolling.
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
            // A scroll area shows its whole content here: nothing in the gallery should need scrolling.
            if (area->widget()->height() > area->viewport()->height())
                problems << QString("%1 content scrolls")
                                .arg(w->parentWidget()->metaObject()->className());
            // The area itself is not measured any further, neither against its parent nor against
            // its minimum size.
            continue;
        }
        // Leaves out direct children of a scroll area, such as the viewport. The content widget
        // sits one level deeper, below the viewport, and is still measured.
        if (w->parentWidget()->inherits("QAbstractScrollArea") ||
            w->objectName().startsWith("qt_") || w->inherits("QLineEditIconButton"))
            continue;  // the toolkit's own parts
        // Geometry is relative to the parent, whose rect() starts at (0, 0), so the two compare
        // directly. In a parent 100 wide, a child 20 wide at x = 90 ends at 109, past the last
        // column 99, and is reported.
        const QRect inParent = w->geometry();
        // A widget with no opinion returns an invalid size, which the check below passes over. A
        // label of 120x30 whose hint is 140x40 is reported as "120x30 below 140x40".
        const QSize minimum = w->minimumSizeHint();
        if (!w->parentWidget()->rect().contains(inParent))
            problems << QString("%1 outside its parent").arg(w->metaObject()->className());
        else if (minimum.isValid() &&
                 (w->width() < minimum.width() || w->height() < minimum.height()))
            problems << QString("%1 %2x%3 below %4x%5")
                            .arg(w->metaObject()->className())
                            .arg(w->width())
                            .arg(w->height())
                            .arg(minimum.width())
                            .arg(minimum.height());
    }
    // Joined into one line, which is empty when nothing was found.
    return problems.join(", ");
}

// Wrapping lets a long sentence break over several lines instead of forcing its parent to the full
// width of the text. The label has no parent yet and belongs to whichever layout's widget takes
// it.
QLabel* text(const QString& s, theme::TextRole role) {
    auto* label = new QLabel(s);
    label->setWordWrap(true);
    theme::setTextRole(label, role);
    return label;
}

// A sign-in-like card built from the kit, as the screens will.
QWidget* sampleScreen() {
    // Returned without a parent: the caller has to add it to a layout, which then makes the window
    // its owner.
    auto* screen = new QWidget;
    screen->setObjectName("screen");
    auto* outer = new QVBoxLayout(screen);
    auto* card = new Card;
    // Together with the centred alignment below, this keeps the card at 450 pixels or less in the
    // widest window, rather than letting it stretch to 1920.
    card->setMaximumWidth(450);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* wallet = new IconLabel("account_balance_wallet", 56, theme::primary);
    layout->addWidget(wallet, 0, Qt::AlignHCenter);
    auto* name = text("Mivelo", theme::TextRole::Display);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* subtitle = text("Connectez-vous à votre compte", theme::TextRole::Secondary);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    auto* email = new QLineEdit;
    email->setPlaceholderText("Adresse email");
    layout->addWidget(email);
    auto* password = new PasswordField;
    password->setPlaceholderText("Mot de passe");
    password->setText("secret");
    layout->addWidget(password);
    auto* error = new FormError;
    // Given a text so that the error row takes its room in the layout and is measured along with
    // the rest.
    error->setError("Le code PIN doit contenir 6 chiffres.");
    layout->addWidget(error);
    auto* main = new BusyButton("Se connecter");
    main->setObjectName("mainButton");
    layout->addWidget(main);
    auto* toggle = new QPushButton("Pas encore de compte ? Inscription");
    theme::setButtonVariant(toggle, theme::ButtonVariant::Text);
    layout->addWidget(toggle, 0, Qt::AlignHCenter);
    // This stretch and the one after the card share the spare height equally, which centres the
    // card vertically.
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    return screen;
}

}  // namespace

// Each test builds its own window on the stack, so the class keeps no state between them.
class TestGallery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Overlays reach their final place almost at once, so the short waits before each picture
        // are enough.
        ModalLayer::setAnimationDurations(1, 1);
    }

    void components() {
        // On the stack: the widgets added below become its children and go with it at the end of
        // the test.
        QWidget board;
        board.setObjectName("screen");
        // Lets a plain QWidget paint a background that comes from a style sheet.
        board.setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(&board);
        layout->setContentsMargins(32, 32, 32, 32);
        layout->setSpacing(18);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        // Enabled unless told otherwise. Only the last call below passes false, to show the
        // disabled look of a filled button.
        auto add = [&](const QString& label, theme::ButtonVariant v, bool enabled = true) {
            auto* b = new QPushButton(label);
            theme::setButtonVariant(b, v);
            b->setEnabled(enabled);
            buttons->addWidget(b);
        };
        add("Enregistrer", theme::ButtonVariant::Filled);
        add("Nouveau calcul", theme::ButtonVariant::Tonal);
        add("Modifier", theme::ButtonVariant::Outlined);
        add("Annuler", theme::ButtonVariant::Text);
        add("Supprimer", theme::ButtonVariant::Danger);
        add("Indisponible", theme::ButtonVariant::Filled, false);
        buttons->addStretch();
        layout->addLayout(buttons);

        auto* busyRow = new QHBoxLayout;
        auto* idle = new BusyButton("Déverrouiller");
        auto* busy = new BusyButton("Déverrouiller");
        // Same label as the idle button beside it, so the two states can be compared in the
        // picture.
        busy->setBusy(true);
        busyRow->addWidget(idle);
        busyRow->addWidget(busy);
        busyRow->addWidget(new ProgressCircle(32));
        auto* sw = new Switch;
        sw->setChecked(true);
        busyRow->addWidget(sw);
        busyRow->addWidget(new Switch);
        busyRow->addStretch();
        layout->addLayout(busyRow);

        auto* segments = new SegmentedButton;
        segments->addSegment("Dépense", "arrow_upward");
        segments->addSegment("Revenu", "arrow_downward");
        segments->setMaximumWidth(360);
        layout->addWidget(segments);

        auto* fields = new QHBoxLayout;
        auto* plain = new QLineEdit;
        plain->setPlaceholderText("Adresse email");
        auto* focused = new QLineEdit("lea@exemple.fr");
        auto* pw = new PasswordField;
        pw->setText("motdepasse");
        // Shows the password in clear. The hidden state is drawn by sampleScreen(), which leaves
        // this setting alone.
        pw->setObscured(false);
        auto* disabled = new QLineEdit("Désactivé");
        disabled->setEnabled(false);
        fields->addWidget(plain);
        fields->addWidget(focused);
        fields->addWidget(pw);
        fields->addWidget(disabled);
        layout->addLayout(fields);

        auto* iconsRow = new QHBoxLayout;
        for (const char* name :
             {"visibility", "visibility_off", "refresh", "logout", "lock", "email", "calculate",
              "account_balance_wallet", "calendar_today", "check"})
            iconsRow->addWidget(new IconLabel(name, 28, theme::onSurfaceVariant));
        iconsRow->addStretch();
        layout->addLayout(iconsRow);

        auto* error = new FormError;
        error->setError("Les deux codes PIN ne correspondent pas.");
        layout->addWidget(error);

        auto* card = new Card;
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(0, 0, 0, 0);
        cardLayout->addWidget(text("Carte", theme::TextRole::Title));
        cardLayout->addWidget(
            text("Un fond blanc arrondi, une bordure discrète.", theme::TextRole::Secondary));
        layout->addWidget(card);
        // Takes the spare height at the bottom, so the rows above are not pulled apart.
        layout->addStretch();

        board.resize(1100, 620);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // Done once the board is on screen, and followed by a pause that leaves time to repaint
        // before the grab.
        focused->setFocus();
        QTest::qWait(50);
        // The second call only builds the message, so that a failure names the widgets concerned.
        QVERIFY2(clippedWidgets(&board).isEmpty(), qPrintable(clippedWidgets(&board)));
        const QPixmap picture = board.grab();
        QVERIFY(!picture.isNull());
        save(picture, "kit_components");
    }

    void windowWithOverlays_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void windowWithOverlays() {
        QFETCH(QSize, size);
        // Keeps the rows from overwriting each other's pictures: 800 by 600 gives "_800x600", and
        // so "kit_screen_800x600.png".
        const QString suffix = QString("_%1x%2").arg(size.width()).arg(size.height());
        // Declared before the tasks started below. Locals are destroyed in reverse order, so the
        // window outlives them.
        QWidget window;
        window.setObjectName("screen");
        window.setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(&window);
        QWidget* screen = sampleScreen();
        layout->addWidget(screen);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY2(clippedWidgets(&window).isEmpty(), qPrintable(clippedWidgets(&window)));
        save(window.grab(), "kit_screen" + suffix);

        MessageBar* bar = MessageBar::of(&window);
        // Long enough for the bar to stay up through the dialogs that follow. It is taken down by
        // hand before the sheet opens.
        bar->setDisplayDuration(std::chrono::seconds(30));
        bar->show("Réponse incorrecte. Vérifie le calcul anti-robot.");
        QTRY_VERIFY(bar->isVisible());
        // The shortened durations were set on ModalLayer and not on the bar, so it gets longer to
        // settle than the 80 ms given to the dialogs.
        QTest::qWait(300);
        save(window.grab(), "kit_message_bar" + suffix);

        auto confirm = start(askConfirmation(
            screen, Confirmation{"Se déconnecter ?",
                                 "Votre session sera supprimée de cet appareil.", "Déconnexion"}));
        ConfirmDialog* dialog = nullptr;
        // The assignment runs again at each poll, and a null result stops the condition before
        // isVisible() is called.
        QTRY_VERIFY((dialog = window.findChild<ConfirmDialog*>()) && dialog->isVisible());
        QTest::qWait(80);
        // Only what is inside the dialog is measured in this call, since the root itself is left
        // out.
        QVERIFY2(clippedWidgets(dialog).isEmpty(), qPrintable(clippedWidgets(dialog)));
        save(window.grab(), "kit_confirm" + suffix);
        // The actions sit on one line: same height, same centre.
        QCOMPARE(dialog->cancelButton()->height(), dialog->confirmButton()->height());
        QCOMPARE(dialog->cancelButton()->geometry().center().y(),
                 dialog->confirmButton()->geometry().center().y());
        // The confirm button ends further right than the cancel button, which fixes their order on
        // the line.
        QVERIFY(dialog->confirmButton()->geometry().right() >
                dialog->cancelButton()->geometry().right());
        dialog->reject();
        // Waits until the caller has its answer before the next dialog opens, so the two don't
        // overlap in the next picture.
        QTRY_VERIFY(confirm.done());

        Prompt prompt{
            "Mot de passe oublié ?",
            "Saisissez votre adresse email. Un code de sécurité à 6 chiffres vous sera envoyé.",
            "Adresse email",
            "prenom.nom@exemple.fr",
            "",
            "email",
            "Envoyer le code"};
        auto asked = start(askText(screen, prompt));
        PromptDialog* promptDialog = nullptr;
        QTRY_VERIFY((promptDialog = window.findChild<PromptDialog*>()) &&
                    promptDialog->isVisible());
        QTest::qWait(80);
        QVERIFY2(clippedWidgets(promptDialog).isEmpty(), qPrintable(clippedWidgets(promptDialog)));
        save(window.grab(), "kit_prompt" + suffix);
        promptDialog->reject();
        QTRY_VERIFY(asked.done());

        // Clears the bar away, so that the sheet is pictured without it.
        bar->dismiss();
        QTRY_VERIFY(!bar->isVisible());
        auto* form = new QWidget;
        auto* formLayout = new QVBoxLayout(form);
        formLayout->setContentsMargins(0, 0, 0, 0);
        formLayout->setSpacing(14);
        formLayout->addWidget(text("Nouvelle transaction", theme::TextRole::Headline));
        formLayout->addWidget(text("Type", theme::TextRole::Title));
        auto* type = new SegmentedButton;
        type->addSegment("Dépense", "arrow_upward");
        type->addSegment("Revenu", "arrow_downward");
        formLayout->addWidget(type);
        auto* name = new QLineEdit;
        name->setPlaceholderText("Ex : Courses");
        formLayout->addWidget(name);
        auto* amount = new QLineEdit;
        amount->setPlaceholderText("Montant");
        formLayout->addWidget(amount);
        // The trailing underscore matters: a local called `save` would hide the function save(),
        // which is called further down in this scope.
        auto* save_ = new BusyButton("Enregistrer");
        save_->setIcon(icons::icon("check", theme::onPrimary));
        save_->setMinimumHeight(54);
        formLayout->addWidget(save_);
        auto sheetResult = start(showBottomSheet(screen, form));
        BottomSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = window.findChild<BottomSheet*>()) && sheet->isVisible());
        // QRect::bottom() is the last row inside, top + height - 1. A sheet resting on the lower
        // edge of a window 600 high therefore has its bottom at 599. Polled, because the sheet may
        // still be moving.
        QTRY_COMPARE(sheet->geometry().bottom(), window.height() - 1);
        QTest::qWait(80);
        QVERIFY2(clippedWidgets(sheet).isEmpty(), qPrintable(clippedWidgets(sheet)));
        save(window.grab(), "kit_sheet" + suffix);
        sheet->close();
        // The task has to end while the window still exists, and the window goes away when this
        // function returns.
        QTRY_VERIFY(sheetResult.done());
    }
};

// Runs the class under a QApplication, which widgets need. The included moc output follows the
// class because it uses its full definition.
QTEST_MAIN(TestGallery)
#include "tst_ui_gallery.moc"
