// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/switch.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace mivelo {

// Paints a two-state button whose thumb glides between its ends. QAbstractButton keeps the checked
// state; each toggle points slide_ at 0 or 1, and every value it produces asks for a repaint.
// paintEvent() derives position, size and colours from that one number, so they change together.
Switch::Switch(QWidget* parent) : QAbstractButton(parent), slide_(new QVariantAnimation(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_->setDuration(150);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    slide_->setStartValue(0.0);
    slide_->setEndValue(0.0);
    connect(slide_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Starting from the value reached so far lets a toggle in mid-slide turn back without a
        // jump.
        const qreal from = slide_->currentValue().toReal();
        slide_->stop();
        slide_->setStartValue(from);
        slide_->setEndValue(on ? 1.0 : 0.0);
        if (isVisible())
            slide_->start();
        else
            slide_->setCurrentTime(slide_->duration());
        update();
    });
}

QSize Switch::sizeHint() const { return {56, 36}; }

// The whole widget reacts, including the margin around the track.
bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Switch::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Outside a running slide the checked state decides, so the drawing at rest does not depend on
    // the animation.
    const qreal t = slide_->state() == QAbstractAnimation::Running ? slide_->currentValue().toReal()
                                                                   : (isChecked() ? 1.0 : 0.0);
    const QRectF track =
        QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    const bool enabled = isEnabled();
    const qreal opacity = enabled ? 1.0 : 0.38;

    // Focus ring around the track.
    if (hasFocus()) {
        p.setPen(QPen(theme::withAlpha(theme::primary, 0.5), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 18, 18);
    }
    // Blends red, green and blue only. The result is opaque, so alpha is set afterwards.
    auto mix = [](const QColor& a, const QColor& b, qreal k) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * k,
                                a.greenF() + (b.greenF() - a.greenF()) * k,
                                a.blueF() + (b.blueF() - a.blueF()) * k);
    };
    QColor trackColour = mix(QColor(0xDE, 0xE5, 0xD9), theme::primary, t);
    trackColour.setAlphaF(opacity);
    QColor border = theme::outline;
    // The border fades out as the switch turns on and is fully transparent at t = 1.
    border.setAlphaF((1.0 - t) * opacity);
    p.setPen(QPen(border, 2));
    p.setBrush(trackColour);
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);

    // The thumb grows when on, like the usual design of this control.
    const qreal d = 16 + 8 * t + (hovered_ && enabled ? 2 : 0);
    // The centre travels from 16 to 36 px, equally far from either end of the 52 px track.
    // Halfway, at t = 0.5, it is at 26 and the thumb measures 20 px.
    const qreal cx = track.left() + 16 + t * 20;
    const QRectF thumb(cx - d / 2, track.center().y() - d / 2, d, d);
    QColor thumbColour = mix(theme::outline, theme::onPrimary, t);
    thumbColour.setAlphaF(enabled ? 1.0 : 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColour);
    p.drawEllipse(thumb);
    if (t > 0.5)
        icons::paint(p, thumb.adjusted(4, 4, -4, -4), QStringLiteral("check"),
                     theme::withAlpha(theme::primary, opacity));
}

}  // namespace mivelo
