/*
 * Lets QComboBox paint the field without its arrow, then draws a chevron over the space the style
 * sheet keeps free on the right.
 */
#include "app/ui/drop_down.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QPainter>

namespace mivelo {

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QComboBox { padding-right: 40px; } QComboBox:focus { padding-right: 39px; }"
                                 "QComboBox::drop-down { border: none; width: 40px; }"
                                 "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }"));
}

void DropDown::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    const QColor ink = isEnabled() ? theme::onSurfaceVariant : theme::withAlpha(theme::onSurface, 0.38);
    // A 24-pixel chevron ending 12 from the right edge: in a 200 by 48 box it covers x 164 to 188
    // and y 12 to 36.
    icons::paint(painter, QRectF(width() - 36, (height() - 24) / 2.0, 24, 24), QStringLiteral("expand_more"), ink);
}

}  // namespace mivelo
