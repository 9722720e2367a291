// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving widgets as a person would, for the widget tests.
#include "app/ui/bottom_sheet.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>
#include <cstdlib>

namespace mivelo::test {

// The child of that name, or the test stops with a clear message.
template <typename T>
T* find(QWidget* root, const char* name) {
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no widget named %s", name);
    return widget;
}

// Empties the field and types the text key by key; keys with no ASCII code arrive as text, as an
// input method would send them.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Turns the mouse wheel by `notches` (positive: away from the person, which scrolls up) with the
// pointer at `pos` of `over`, as the window system delivers it: to the deepest widget under the
// pointer, passed on to its parents for as long as they leave it ignored.
inline void turnWheel(QWidget* over, QPoint pos, int notches) {
    QWidget* window = over->window();
    const QPoint inWindow = over->mapTo(window, pos);
    QWidget* target = window->childAt(inWindow);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, inWindow);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(),
                          QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(target, &event);
    }
}

// Tries one of the ways a person dismisses the sheet or dialog that holds `inside`: "escape" (on
// the focused widget), "scrim" (a click beside the panel), "handle" (a sheet's handle pulled half
// its height down, then let go). Returns how far the panel followed the pull (0 for the others,
// and when there is nothing left to dismiss).
inline int tryToDismiss(QWidget* inside, const QString& how) {
    if (how == QLatin1String("escape")) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : inside,
                        Qt::Key_Escape);
        return 0;
    }
    if (how == QLatin1String("scrim")) {
        const QList<ModalLayer*> layers = ModalLayer::layersOf(inside);
        if (!layers.isEmpty()) QTest::mouseClick(layers.last(), Qt::LeftButton, {}, QPoint(5, 5));
        return 0;
    }
    BottomSheet* sheet = BottomSheet::of(inside);
    if (!sheet || sheet->isClosed()) return 0;
    const int top = sheet->y();
    const QPoint handle(sheet->width() / 2, 16);
    const QPoint pulled = handle + QPoint(0, sheet->height() / 2);
    QTest::mousePress(sheet, Qt::LeftButton, {}, handle);
    QTest::mouseMove(sheet, pulled);
    const int followed = sheet->y() - top;
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, pulled);
    return followed;
}

// While its save runs, tries every way a person dismisses the sheet that holds `inside`: Escape,
// the scrim, the handle. Empty when the sheet stayed open and shown through them all, the handle
// not even following; otherwise what went wrong.
inline QString sheetDismissProblem(QWidget* inside) {
    const QPointer<QWidget> held(inside);
    const auto stillOpen = [&held] {
        BottomSheet* sheet = held ? BottomSheet::of(held) : nullptr;
        return sheet && !sheet->isClosed();
    };
    for (const char* how : {"escape", "scrim", "handle"}) {
        if (!stillOpen()) return QStringLiteral("closed before « %1 »").arg(how);
        if (const int followed = tryToDismiss(held, how))
            return QStringLiteral("the panel followed « %1 » by %2 px").arg(how).arg(followed);
    }
    if (!stillOpen()) return QStringLiteral("closed by the handle");
    QTest::qWait(50);
    if (!stillOpen()) return QStringLiteral("closed a moment later");
    if (!held->isVisible()) return QStringLiteral("hidden");
    return {};
}

// While its request runs, tries every way a person dismisses the dialog: Escape, the scrim, its
// "cancelButton" (which must be disabled). Empty when it stayed shown through them all; otherwise
// what went wrong.
inline QString dialogDismissProblem(QDialog* dialog) {
    const QPointer<QDialog> held(dialog);
    if (!held || !held->isVisible()) return QStringLiteral("not shown");
    auto* cancel = find<QPushButton>(held, "cancelButton");
    if (cancel->isEnabled()) return QStringLiteral("cancel enabled");
    for (const char* how : {"escape", "scrim"}) tryToDismiss(held, how);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::qWait(50);
    if (!held || !held->isVisible()) return QStringLiteral("dismissed");
    return {};
}

// Turns the wheel over the closed drop-down, a notch and three, both ways, each time from where it
// is in sight in `scroll`. Empty when its choice never changed and the area moved, the way the
// wheel turned, at least twice; otherwise what went wrong.
inline QString wheelProblem(QScrollArea* scroll, QComboBox* combo) {
    QScrollBar* bar = scroll->verticalScrollBar();
    const QString chosen = combo->currentText();
    int moves = 0;
    for (int notches : {-1, 1, -3, 3}) {
        scroll->ensureWidgetVisible(combo, 0, 0);
        const int at = bar->value();
        turnWheel(combo, combo->rect().center(), notches);
        if (combo->currentText() != chosen)
            return QStringLiteral("%1 notches chose « %2 » over « %3 »")
                .arg(notches)
                .arg(combo->currentText(), chosen);
        if (bar->value() != at) {
            if ((bar->value() > at) != (notches < 0))
                return QStringLiteral("%1 notches scrolled the wrong way (%2 to %3)")
                    .arg(notches)
                    .arg(at)
                    .arg(bar->value());
            ++moves;
        }
    }
    if (moves < 2) return QStringLiteral("scrolled %1 times of 4").arg(moves);
    return {};
}

// Opens the drop-down's list, looks at it and closes it again: empty when the list shows every
// entry whole, or, taller than the screen has room for, whole entries only (the others behind its
// scroll bar), within the screen; otherwise what is wrong.
inline QString popupProblem(QComboBox* combo) {
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 2000))
        return QStringLiteral("the list did not open");
    QString problem;
    const QRect popup = view->window()->geometry();
    const QRect screen = combo->screen()->availableGeometry();
    if (!screen.contains(popup)) problem += QStringLiteral("list beyond the screen; ");
    const QRect viewport = view->viewport()->rect();
    int whole = 0;
    int needed = popup.height() - viewport.height();
    for (int row = 0; row < combo->count(); ++row) {
        const QRect item = view->visualRect(combo->model()->index(row, 0));
        needed += item.height();
        const bool inSight = item.bottom() >= viewport.top() && item.top() <= viewport.bottom();
        const bool entire = item.top() >= viewport.top() && item.bottom() <= viewport.bottom();
        if (entire)
            ++whole;
        else if (inSight)
            problem += QStringLiteral("« %1 » cut; ").arg(combo->itemText(row));
    }
    if (needed <= screen.height() && whole < combo->count())
        problem += QStringLiteral("%1 of %2 entries shown with room for all; ")
                       .arg(whole)
                       .arg(combo->count());
    combo->hidePopup();
    if (!QTest::qWaitFor([view] { return !view->isVisible(); }, 2000))
        problem += QStringLiteral("the list stays open; ");
    return problem;
}

// What the window's message bar shows now.
inline QString barText(QWidget* any) {
    MessageBar* bar = MessageBar::existing(any);
    return bar ? bar->currentText() : QString();
}

// Saves the window to $MIVELO_SCREENSHOT_DIR/<name>.png when that variable is set.
inline void snapshot(QWidget* window, const QString& name) {
    if (!qEnvironmentVariableIsSet("MIVELO_SCREENSHOT_DIR")) return;
    QTest::qWait(400);  // let entrance animations settle
    window->grab().save(qEnvironmentVariable("MIVELO_SCREENSHOT_DIR") + "/" + name + ".png");
}

}  // namespace mivelo::test
