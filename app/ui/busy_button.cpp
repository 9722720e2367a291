// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/busy_button.h"

#include "app/ui/progress_circle.h"
#include "app/ui/theme.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVariantAnimation>

namespace mivelo {

// Freezes a push button while work runs: setBusy() saves the enabled state, disables the button
// and starts an endless animation from 0 to 1, each step of which repaints it. paintEvent() turns
// the animation's current value into an arc. If a caller enables the button meanwhile,
// changeEvent() notes that for later and disables it again; settingEnabled_ is what tells the
// class's own setEnabled() calls from a caller's.
BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), spin_(new QVariantAnimation(this)) {
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(1600);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void BusyButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    settingEnabled_ = true;
    if (busy) {
        enabledBeforeBusy_ = isEnabled();
        setEnabled(false);
        spin_->start();
        setAccessibleDescription(QStringLiteral("En cours…"));
    } else {
        setEnabled(enabledBeforeBusy_);
        spin_->stop();
        setAccessibleDescription(QString());
    }
    settingEnabled_ = false;
    update();
    // Sent last, so that a listener finds the enabled state and the animation already settled.
    emit busyChanged(busy);
}

void BusyButton::changeEvent(QEvent* event) {
    // A caller enabling the button while it is busy sets the state to come back to, not the current one.
    if (event->type() == QEvent::EnabledChange && busy_ && !settingEnabled_ && isEnabled()) {
        enabledBeforeBusy_ = true;
        settingEnabled_ = true;
        setEnabled(false);
        settingEnabled_ = false;
    }
    QPushButton::changeEvent(event);
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!busy_) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);
    // The circle follows the label's height within limits: a font 17 high gives 17, one 30 high
    // gives 22.
    const int side = qBound(14, fontMetrics().height(), 22);
    const QRectF circle(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side);
    paintProgressArc(p, circle, spin_->currentValue().toReal(), theme::primary, 2.0);
}

}  // namespace mivelo
