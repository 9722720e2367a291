// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/icon_label.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QPainter>

namespace mivelo {

// Keeps an icon's name, size and colour and passes the name and colour to icons::paint on each
// repaint. An invalid colour given here becomes the theme's onSurfaceVariant.
IconLabel::IconLabel(QString name, int size, QColor colour, QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      size_(size),
      colour_(colour.isValid() ? colour : theme::onSurfaceVariant) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconLabel::setName(const QString& name) {
    name_ = name;
    update();
}

void IconLabel::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void IconLabel::setIconSize(int size) {
    size_ = size;
    // The fixed size policy follows sizeHint(), so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize IconLabel::sizeHint() const { return {size_, size_}; }

void IconLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = colour_;
    // An opaque colour drops to 0.38 alpha, a half-transparent one to 0.19.
    if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.38);
    icons::paint(p, QRectF(rect()), name_, c);
}

}  // namespace mivelo
