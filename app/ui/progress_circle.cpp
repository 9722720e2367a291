// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/progress_circle.h"

#include "app/ui/theme.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace mivelo {

// Paints a turning arc that grows and shrinks, and a widget that repeats it while shown. An
// endlessly looping animation supplies the phase, each change asks for a repaint, and paintEvent()
// passes the phase to paintProgressArc(), which keeps no state and can draw with any painter.
void paintProgressArc(QPainter& painter, const QRectF& rect, qreal phase, const QColor& colour,
                      qreal strokeWidth) {
    // The pen straddles the circle's line, so half a stroke is kept free on each side: 40 px with
    // a stroke of 4 gives a circle of 36.
    const qreal side = qMin(rect.width(), rect.height()) - strokeWidth;
    if (side <= 0) return;
    const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The arc turns twice per cycle and its length breathes between 60° and 270°.
    const qreal start = -phase * 720.0;
    // Phase 0 gives 60°, 0.5 gives 270° and 1 gives 60° again; with two whole turns per cycle, the
    // loop has no visible seam.
    const qreal span = 60.0 + 210.0 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. Adding 90
    // starts the arc at the top, and the negative span runs it clockwise.
    painter.drawArc(circle, qRound((90 + start) * 16), qRound(-span * 16));
    painter.restore();
}

ProgressCircle::ProgressCircle(int diameter, QWidget* parent)
    : QWidget(parent),
      diameter_(diameter),
      colour_(theme::primary),
      spin_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Chargement en cours"));
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(1600);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressCircle::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

bool ProgressCircle::isAnimating() const { return spin_->state() == QAbstractAnimation::Running; }

QSize ProgressCircle::sizeHint() const { return {diameter_, diameter_}; }

void ProgressCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The stroke is a tenth of the diameter but at least 2 px: 40 gives 4, while 16 gives 2
    // instead of 1.6.
    paintProgressArc(p, QRectF(rect()), spin_->currentValue().toReal(), colour_,
                     qMax(2.0, diameter_ / 10.0));
}

// Starting after a stop begins again at phase 0.
void ProgressCircle::showEvent(QShowEvent*) { spin_->start(); }
void ProgressCircle::hideEvent(QHideEvent*) { spin_->stop(); }

}  // namespace mivelo
