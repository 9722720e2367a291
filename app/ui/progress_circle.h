// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;
class QVariantAnimation;

namespace mivelo {

// Draws one frame of the spinning progress arc: `phase` in [0, 1) turns the arc and breathes its
// length, so successive frames look like the usual indeterminate circle.
void paintProgressArc(QPainter& painter, const QRectF& rect, qreal phase, const QColor& colour,
                      qreal strokeWidth);

// An indeterminate circular progress indicator (the loading screen, busy areas). It only animates
// while visible.
class ProgressCircle : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCircle(int diameter = 40, QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    bool isAnimating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int diameter_;
    QColor colour_;
    QVariantAnimation* spin_;
};

}  // namespace mivelo
