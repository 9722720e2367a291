// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace mivelo::ui {

namespace {

// Controls whose value a wheel event changes. Scroll bars are left alone: the wheel is theirs.
bool changesOnWheel(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) &&
            !qobject_cast<const QScrollBar*>(widget));
}

constexpr const char* kGuardName = "wheelGuard";

class WheelGuard : public QObject {
public:
    explicit WheelGuard(QObject* parent) : QObject(parent) {
        setObjectName(QString::fromLatin1(kGuardName));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Polish:
                // Before the control is first shown: a wheel event would otherwise focus it on the way,
                // and a focused control takes the wheel.
                if (auto* widget = qobject_cast<QWidget*>(watched);
                    widget && widget->focusPolicy() == Qt::WheelFocus && changesOnWheel(widget))
                    widget->setFocusPolicy(Qt::StrongFocus);
                break;
            case QEvent::Wheel:
                // Ignored and filtered out, the event goes on to the control's parent, up to the scroll
                // area that holds it.
                if (auto* widget = qobject_cast<QWidget*>(watched);
                    widget && changesOnWheel(widget) && !widget->hasFocus()) {
                    event->ignore();
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    }
};

}  // namespace

void installWheelGuard(QApplication& app) {
    if (app.findChild<QObject*>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new WheelGuard(&app));
}

}  // namespace mivelo::ui
