// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QFrame>
#include <QPixmap>

namespace mivelo {

// A white rounded card with a hairline border and a soft shadow, painted by hand (no graphics
// effect). Give it a layout like any QFrame; its default content margins are 24.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    void setRadius(int radius);
    int radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int radius_;
    // The card's frame drawn once for its size: its antialiased shapes cost far more than copying
    // them, and a card is painted again, in part, each time a text on it changes. Dropped while the
    // card is hidden (a page not shown), drawn again at its next paint.
    QPixmap frame_;
    QSize frameSize_;
    qreal frameRatio_ = 0;
    int frameRadius_ = -1;
};

}  // namespace mivelo
