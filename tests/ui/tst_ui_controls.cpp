// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/busy_button.h"
#include "app/ui/card.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_error.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/password_field.h"
#include "app/ui/segmented_button.h"
#include "app/ui/switch.h"
#include "app/ui/theme.h"
#include "app/ui/wheel_guard.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QDateEdit>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mivelo;

class TestControls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        ui::installWheelGuard(*qApp);
    }

    // A card keeps its drawn frame between paints: after a resize or a new radius it must look
    // exactly as a card made at that size and radius, not as the one it was.
    void cardFrameFollowsSizeAndRadius() {
        // Paints the card over a fixed colour, so that pixels it leaves untouched, such as those
        // outside rounded corners, are equal in every image. Child widgets are not drawn.
        const auto drawn = [](Card& card) {
            QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0xF3, 0xF4, 0xF1));
            card.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            return image;
        };
        // The reference picture: a new card has no frame kept from an earlier size or radius.
        const auto made = [&](QSize size, int radius) {
            Card card;
            card.setRadius(radius);
            card.resize(size);
            return drawn(card);
        };
        Card card;
        card.resize(300, 120);
        const QImage first = drawn(card);
        QCOMPARE(drawn(card), first);  // painted again from what it kept
        card.resize(180, 200);
        // Only the size differs from the first painting, so a frame kept without regard to size
        // would fail here.
        QCOMPARE(drawn(card), made(QSize(180, 200), card.radius()));
        card.setRadius(4);
        QCOMPARE(drawn(card), made(QSize(180, 200), 4));
        // Guards the comparisons above: if the radius had no effect on the picture, they would
        // pass whatever the card kept.
        QVERIFY(made(QSize(180, 200), 4) != made(QSize(180, 200), 16));  // the radius shows
        card.resize(300, 120);
        // The default radius is read from a fresh card, so the test holds if that default changes.
        // With the first size back too, the very first picture must return.
        card.setRadius(Card().radius());
        QCOMPARE(drawn(card), first);
        // Hidden, it lets its frame go, and draws it again when next painted.
        card.show();
        QCOMPARE(drawn(card), first);
        card.hide();
        QCOMPARE(drawn(card), first);
    }

    void iconFontDrawsLigaturesAsOneGlyph() {
        QVERIFY2(icons::available(), "the icon font of the system package should load");
        QVERIFY(!icons::family().isEmpty());
        // A working ligature draws "visibility" as one square glyph, not as ten letters.
        const QFontMetricsF fm(icons::font(24));
        const qreal advance = fm.horizontalAdvance(icons::glyph("visibility"));
        QVERIFY2(advance > 12 && advance < 36, qPrintable(QString::number(advance)));

        // The glyph really puts ink in the box, and the disabled mode is paler.
        const QIcon icon = icons::icon("refresh", theme::onSurface);
        const QImage normal = icon.pixmap(QSize(32, 32), 2.0).toImage();
        QCOMPARE(normal.size(), QSize(64, 64));  // drawn at the device size
        QCOMPARE(normal.devicePixelRatio(), 2.0);
        int inked = 0, maxAlpha = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x) {
                const int a = qAlpha(normal.pixel(x, y));
                inked += a > 0;
                maxAlpha = qMax(maxAlpha, a);
            }
        QVERIFY(inked > 100);
        const QImage disabled = icon.pixmap(QSize(32, 32), 2.0, QIcon::Disabled).toImage();
        int maxDisabled = 0;
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x)
                maxDisabled = qMax(maxDisabled, qAlpha(disabled.pixel(x, y)));
        QVERIFY(maxDisabled < maxAlpha);
    }

    void styleSheetHasNoUnresolvedValues() {
        const QString css = theme::styleSheet();
        // A remaining @ marks a placeholder that was not replaced. The message shows up to 40
        // characters before it and about as many after, enough to find the rule.
        QVERIFY2(!css.contains('@'), qPrintable(css.mid(css.indexOf('@') - 40, 80)));
        // Every colour token became a whole colour, never a colour with a key's tail stuck to it.
        static const QRegularExpression glued(QStringLiteral("#[0-9a-fA-F]{6}[A-Za-z]"));
        // The pattern matches "#336699Container" but not "#336699;". An eight-digit colour whose
        // seventh digit is a letter would match too, so one of those in the style sheet fails this
        // test.
        QVERIFY(!css.contains(glued));
        // An empty style sheet would pass the two checks above; this one asks for a real colour in
        // it.
        QVERIFY(css.contains(theme::primary.name()));
    }

    void fallbackGlyphsAreShortPlainText_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("known") << "visibility";
        QTest::newRow("refresh") << "refresh";
        // A name with no glyph of its own must still give something to draw.
        QTest::newRow("unknown") << "does_not_exist";
    }
    void fallbackGlyphsAreShortPlainText() {
        QFETCH(QString, name);
        const QString glyph = icons::fallbackGlyph(name);
        QVERIFY(!glyph.isEmpty());
        // size() counts UTF-16 units, so two leave room for a single character outside the basic
        // plane.
        QVERIFY(glyph.size() <= 2);
    }

    // The plain fields before and after give Tab somewhere to come from and go to, so the eye's
    // place in the focus order can be checked.
    void passwordEyeTogglesVisibility() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit;
        auto* field = new PasswordField;
        auto* after = new QLineEdit;
        layout->addWidget(before);
        layout->addWidget(field);
        layout->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QToolButton* eye = field->revealButton();
        QVERIFY(eye->isVisible());
        QVERIFY(field->isObscured());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QString("Afficher le mot de passe"));

        // Set up before the first toggle, so that the count below covers every change.
        QSignalSpy changed(field, &PasswordField::obscuredChanged);
        QTest::keyClicks(field, "secret 1");
        QTest::mouseClick(eye, Qt::LeftButton);
        QVERIFY(!field->isObscured());
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QString("Masquer le mot de passe"));
        QCOMPARE(field->text(), QString("secret 1"));  // never trimmed or changed by the toggle
        QCOMPARE(changed.count(), 1);
        // The signal carries the new state: false, as the text is now readable.
        QCOMPARE(changed.at(0).at(0).toBool(), false);

        // Keyboard: Tab goes from the field to its eye, Space toggles back, Tab goes on.
        field->setFocus();
        // The eye is a focus stop of its own, which lets keyboard users reach it.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(eye->hasFocus());
        QTest::keyClick(eye, Qt::Key_Space);
        QVERIFY(field->isObscured());
        QCOMPARE(eye->toolTip(), QString("Afficher le mot de passe"));
        QTest::keyClick(eye, Qt::Key_Tab);
        QTRY_VERIFY(after->hasFocus());

        // The eye sits inside the field, at its end, and text never runs under it.
        const QRect eyeInField = QRect(eye->mapTo(field, QPoint(0, 0)), eye->size());
        // The rectangle is mapped to the field's coordinates, so it can be compared with the
        // field's own rectangle and width.
        QVERIFY(field->rect().contains(eyeInField));
        QVERIFY(eyeInField.left() > field->width() / 2);
        // The right text margin reserves at least the width of the eye, which stops long passwords
        // before it.
        QVERIFY(field->textMargins().right() >= eye->width());

        // A disabled field disables its eye.
        field->setEnabled(false);
        QVERIFY(!eye->isEnabled());
    }

    // The text is revealed first, so that removing the eye has to hide it again; otherwise the
    // user would be left with a readable password and no button to cover it. The margin falls to 0
    // because no room is needed for the eye.
    void passwordFieldWithoutEyeStaysHidden() {
        PasswordField field;
        field.setObscured(false);
        field.setRevealButtonVisible(false);
        QVERIFY(field.isObscured());
        // The field is never shown, so isVisible() would be false in any case; isHidden() tells
        // whether the eye itself was hidden.
        QVERIFY(field.revealButton()->isHidden());
        QCOMPARE(field.textMargins().right(), 0);
    }

    void busyButtonIsDisabledAndKeepsItsSize() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* button = new BusyButton("Se connecter");
        layout->addWidget(button);
        // The stretch takes the spare width, leaving the button at its natural size, so a changed
        // size hint would show in its geometry.
        layout->addStretch();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize hint = button->sizeHint();
        const QRect geometry = button->geometry();
        const QImage idle = button->grab().toImage();

        QSignalSpy clicked(button, &QPushButton::clicked);
        button->setBusy(true);
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QString("Se connecter"));
        QCOMPARE(button->sizeHint(), hint);
        // Lets any pending layout pass run, so that the geometry is compared after it and not
        // before.
        QTest::qWait(50);
        QCOMPARE(button->geometry(), geometry);
        // A busy button must swallow clicks, or a form could be sent twice.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        // The label is not drawn while busy: the picture changes.
        QVERIFY(button->grab().toImage() != idle);

        // Enabling it while busy is remembered for later, not applied now.
        button->setEnabled(true);
        // The request to enable must not break the busy state; it takes effect when busy ends, as
        // the next lines check.
        QVERIFY(!button->isEnabled());

        button->setBusy(false);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // The reverse of the case above: a button disabled beforehand must not come out of the busy
    // state enabled.
    void busyButtonRestoresADisabledState() {
        BusyButton button("Enregistrer");
        button.setEnabled(false);
        button.setBusy(true);
        button.setBusy(false);
        QVERIFY(!button.isEnabled());
    }

    // The switch goes on by mouse and off by Space, which makes two signals; once disabled, a
    // click must leave it off.
    void switchTogglesByClickAndKeyboard() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* toggle = new Switch;
        layout->addWidget(toggle);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy toggled(toggle, &Switch::toggled);
        QVERIFY(!toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggled.count(), 2);
        toggle->setEnabled(false);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
    }

    void segmentedButtonSelectsOneSegment() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* segments = new SegmentedButton;
        segments->addSegment("Dépense", "arrow_upward");
        segments->addSegment("Revenu", "arrow_downward");
        segments->addSegment("Virement", "swap_horiz");
        layout->addWidget(segments);
        window.resize(420, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy changed(segments, &SegmentedButton::currentIndexChanged);
        QCOMPARE(segments->currentIndex(), 0);

        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(1).center());
        QCOMPARE(segments->currentIndex(), 1);
        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(1).center());
        QCOMPARE(changed.count(), 1);  // choosing the chosen segment changes nothing

        segments->setFocus();
        QTest::keyClick(segments, Qt::Key_Right);
        QCOMPARE(segments->currentIndex(), 2);
        QTest::keyClick(segments, Qt::Key_Right);  // stays on the last
        QCOMPARE(segments->currentIndex(), 2);
        QTest::keyClick(segments, Qt::Key_Home);
        QCOMPARE(segments->currentIndex(), 0);
        QCOMPARE(changed.count(), 3);

        // Every label fits its segment at the natural size.
        const QFontMetrics fm(segments->font());
        segments->resize(segments->sizeHint());
        for (int i = 0; i < segments->count(); ++i)
            QVERIFY(segments->segmentRect(i).width() >=
                    fm.horizontalAdvance(segments->segmentText(i)) + 18 + 8);
    }

    // A page scrolled with the wheel passes over drop-downs, spin boxes, date fields and sliders:
    // none of them may change on the way. Each takes the wheel only once it has the focus, which a
    // click or Tab gives it (never the wheel itself).
    void wheelScrollsThePageUntilTheControlHasTheFocus_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("drop-down") << "drop-down";
        QTest::newRow("spin box") << "spin box";
        QTest::newRow("date field") << "date field";
        QTest::newRow("slider") << "slider";
    }
    void wheelScrollsThePageUntilTheControlHasTheFocus() {
        QFETCH(QString, kind);
        QWidget window;
        auto* outer = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        outer->addWidget(scroll);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* before = new QLineEdit;
        QWidget* control = nullptr;
        std::function<QString()> value;
        if (kind == "drop-down") {
            auto* box = new DropDown;
            box->addItems({"Tous les mois", "Toutes les semaines", "Tous les ans"});
            value = [box] { return box->currentText(); };
            control = box;
        } else if (kind == "spin box") {
            auto* spin = new QSpinBox;
            spin->setRange(0, 100);
            spin->setValue(50);
            value = [spin] { return spin->text(); };
            control = spin;
        } else if (kind == "date field") {
            auto* date = new QDateEdit(QDate(2025, 3, 15));
            value = [date] { return date->date().toString(Qt::ISODate); };
            control = date;
        } else {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 100);
            slider->setValue(50);
            value = [slider] { return QString::number(slider->value()); };
            control = slider;
        }
        column->addSpacing(400);
        column->addWidget(before);
        column->addWidget(control);
        column->addSpacing(1200);
        scroll->setWidget(page);
        window.resize(500, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(300);
        scroll->ensureWidgetVisible(control);
        const int top = bar->value();
        const QString initial = value();

        // Down then up, over the closed control: the page moves, the value stays.
        const QPoint centre = control->rect().center();
        test::turnWheel(control, centre, -2);
        QVERIFY2(bar->value() > top, qPrintable(QString::number(bar->value())));
        QCOMPARE(value(), initial);
        scroll->ensureWidgetVisible(control);  // back under the pointer
        const int down = bar->value();
        test::turnWheel(control, centre, 1);
        QVERIFY(bar->value() < down);
        QCOMPARE(value(), initial);
        QVERIFY(!control->hasFocus());

        // Reached by Tab, it takes the wheel; the page stays.
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        scroll->ensureWidgetVisible(control);
        const int still = bar->value();
        test::turnWheel(control, control->rect().center(), -1);
        QVERIFY(value() != initial);
        QCOMPARE(bar->value(), still);
    }

    // An open drop-down shows all its entries when the screen has room for them, above or below
    // the field, and never half an entry: taller than the screen, it shows whole entries and
    // scrolls.
    void dropDownListShowsWholeEntries_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("atTheBottom");  // the field near the window's bottom edge
        for (int entries : {2, 3, 5, 12, 40}) {
            QTest::addRow("%d entries", entries) << entries << false;
            QTest::addRow("%d entries, near the bottom", entries) << entries << true;
        }
    }
    void dropDownListShowsWholeEntries() {
        QFETCH(int, entries);
        QFETCH(bool, atTheBottom);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* box = new DropDown;
        for (int i = 0; i < entries; ++i)
            box->addItem(i == 2 ? QStringLiteral("Dépenses")
                                : QStringLiteral("Entrée %1").arg(i + 1));
        if (atTheBottom) column->addStretch(1);
        column->addWidget(box);
        if (!atTheBottom) column->addStretch(1);
        window.resize(500, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int current : {0, entries - 1}) {
            box->setCurrentIndex(current);
            const QString problem = test::popupProblem(box);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    // The window is shown first because isVisible() is false for any child of a hidden window, so
    // the checks would otherwise say nothing about the error label.
    void formErrorShowsOnlyWithText() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* error = new FormError;
        layout->addWidget(error);
        window.show();
        QVERIFY(!error->isVisible());
        error->setError("Code PIN incorrect.");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QString("Code PIN incorrect."));
        QVERIFY(error->hasError());
        error->clear();
        // Clearing must hide the label again as well as reset the error state, so that the next
        // attempt starts without an old message.
        QVERIFY(!error->isVisible());
        QVERIFY(!error->hasError());
    }
};

QTEST_MAIN(TestControls)
#include "tst_ui_controls.moc"
