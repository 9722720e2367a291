// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/card.h"

#include "app/ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace mivelo {

// Paints the card through a cached pixmap: paintEvent() redraws the pixmap when the size, pixel
// ratio or radius differs from the one it was made for, then copies it to the widget. hideEvent()
// releases it, and the null pixmap forces a redraw at the next paint.
Card::Card(QWidget* parent) : QFrame(parent), radius_(theme::cardRadius) {
    setObjectName(QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground, false);
    setContentsMargins(24, 24, 24, 24);
}

// The cached frame needs no reset here: the repaint finds that frameRadius_ differs and redraws
// it.
void Card::setRadius(int radius) {
    radius_ = radius;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    if (frame_.isNull() || frameSize_ != size() || frameRatio_ != ratio ||
        frameRadius_ != radius_) {
        // Sized in device pixels: a 200 by 100 card at ratio 1.5 gets 300 by 150, while the
        // drawing below stays in logical units.
        frame_ = QPixmap(size() * ratio);
        frame_.setDevicePixelRatio(ratio);
        frame_.fill(Qt::transparent);
        frameSize_ = size();
        frameRatio_ = ratio;
        frameRadius_ = radius_;
        QPainter p(&frame_);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -2);
        // A two-step shadow under the card: enough to lift it from the background, cheap to draw.
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(theme::onSurface, 0.03));
        p.drawRoundedRect(body.translated(0, 2).adjusted(-0.5, 0, 0.5, 0.5), radius_ + 1,
                          radius_ + 1);
        p.setBrush(theme::withAlpha(theme::onSurface, 0.04));
        p.drawRoundedRect(body.translated(0, 1), radius_, radius_);
        p.setBrush(theme::surface);
        p.setPen(QPen(theme::cardBorder, 1));
        p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }
    QPainter(this).drawPixmap(0, 0, frame_);
}

void Card::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    frame_ = QPixmap();
}

}  // namespace mivelo
