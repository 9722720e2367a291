// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/segmented_button.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mivelo {

namespace {
// Draws and drives a row of equal segments of which one is chosen. Mouse and keyboard both end in
// setCurrentIndex(), which alone checks the index, changes the choice and emits the signal.
// Painting, hit testing and the focus ring share segmentRect(), so what is drawn and what reacts
// to a click stay aligned. current_ and hovered_ are indexes into segments_, with -1 for none.
constexpr int kHeight = 40;
constexpr int kIconSize = 18;
constexpr int kGap = 8;
constexpr int kPadding = 16;
}  // namespace

SegmentedButton::SegmentedButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Returns the new segment's index. The first one added becomes current without currentIndexChanged
// being emitted, so a listener has to read currentIndex() for the starting state.
int SegmentedButton::addSegment(const QString& text, const QString& iconName) {
    segments_.append({text, iconName});
    if (current_ < 0) current_ = 0;
    updateGeometry();
    update();
    return count() - 1;
}

QString SegmentedButton::segmentText(int index) const {
    return index >= 0 && index < count() ? segments_[index].text : QString();
}

void SegmentedButton::setCurrentIndex(int index) {
    // Out-of-range indexes are ignored, not clamped, and the keyboard code relies on it: Right on
    // the last of three segments asks for 3 and nothing moves. Choosing the current segment again
    // emits nothing.
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    setAccessibleDescription(segments_[index].text);
    update();
    emit currentIndexChanged(index);
}

QRect SegmentedButton::segmentRect(int index) const {
    if (count() == 0) return {};
    const qreal w = qreal(width()) / count();
    // The width is the difference of two rounded edges, so neighbours meet without gap or overlap
    // and the last one ends at the widget's edge. At 100 px, three segments get 33, 34 and 33 px.
    return QRect(qRound(index * w), 0, qRound((index + 1) * w) - qRound(index * w), height());
}

int SegmentedButton::segmentAt(const QPoint& pos) const {
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).contains(pos)) return i;
    return -1;
}

QSize SegmentedButton::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const Segment& s : segments_) widest = qMax(widest, fm.horizontalAdvance(s.text));
    // Every segment is sized for the widest text plus an icon, even without one, because the
    // chosen segment shows a check mark. A 60 px text gives 60 + 18 + 8 + 32 = 118 px, so three
    // segments ask for 354.
    const int segment = widest + kIconSize + kGap + 2 * kPadding;
    return {qMax(1, count()) * segment, qMax(kHeight, fm.height() + 16)};
}

QSize SegmentedButton::minimumSizeHint() const { return sizeHint(); }

void SegmentedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px pen on pixel centres, which keeps the outline sharp
    // and inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    const bool enabled = isEnabled();
    const qreal opacity = enabled ? 1.0 : 0.38;

    p.save();
    // The clip rounds the outer corners of the end segments' fills. It is undone before the
    // outline is drawn, which would otherwise lose its outer half.
    p.setClipPath(shape);
    for (int i = 0; i < count(); ++i) {
        const QRect r = segmentRect(i);
        if (i == current_)
            p.fillRect(
                r, enabled ? theme::secondaryContainer : theme::withAlpha(theme::onSurface, 0.12));
        else if (i == hovered_ && enabled)
            p.fillRect(r, theme::withAlpha(theme::onSurface, 0.06));
    }
    p.restore();

    p.setPen(QPen(theme::withAlpha(theme::outline, opacity), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    for (int i = 1; i < count(); ++i) {
        const qreal x = segmentRect(i).left() + 0.5;
        p.drawLine(QPointF(x, outer.top()), QPointF(x, outer.bottom()));
    }

    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QFontMetrics fm(f);
    for (int i = 0; i < count(); ++i) {
        const QRect r = segmentRect(i);
        const bool selected = i == current_;
        const QString iconName = selected ? QStringLiteral("check") : segments_[i].icon;
        const QColor ink =
            theme::withAlpha(selected ? theme::onSecondaryContainer : theme::onSurface, opacity);
        // The text gives way first: beyond the segment's width less its padding it is elided. With
        // 118 px and a 60 px text the content is 86 px wide and starts 16 px in.
        const int textWidth =
            qMin(fm.horizontalAdvance(segments_[i].text), r.width() - 2 * kPadding);
        const int contentWidth = textWidth + (iconName.isEmpty() ? 0 : kIconSize + kGap);
        int x = r.left() + (r.width() - contentWidth) / 2;
        if (!iconName.isEmpty()) {
            icons::paint(p, QRectF(x, r.center().y() - kIconSize / 2.0 + 0.5, kIconSize, kIconSize),
                         iconName, ink);
            x += kIconSize + kGap;
        }
        p.setPen(ink);
        p.drawText(QRect(x, r.top(), textWidth + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(segments_[i].text, Qt::ElideRight, textWidth + 1));
    }

    if (hasFocus() && current_ >= 0) {
        // Focus ring on the chosen segment.
        p.setPen(QPen(theme::primary, 2));
        p.setBrush(Qt::NoBrush);
        p.setClipPath(shape);
        p.drawRect(QRectF(segmentRect(current_)).adjusted(1, 1, -1, -1));
        // The clip is lifted so that the 2 px ring along the outline keeps its full width.
        p.setClipping(false);
        p.drawPath(shape);
    }
}

void SegmentedButton::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class, which leaves them unhandled for the parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int i = segmentAt(event->position().toPoint());
    if (i >= 0) setCurrentIndex(i);
}

void SegmentedButton::mouseMoveEvent(QMouseEvent* event) {
    // Moves arrive without a pressed button because the constructor turned mouse tracking on; a
    // repaint is needed only when the segment under the pointer changes.
    const int i = segmentAt(event->position().toPoint());
    if (i != hovered_) {
        hovered_ = i;
        update();
    }
}

void SegmentedButton::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

void SegmentedButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            setCurrentIndex(current_ - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            setCurrentIndex(current_ + 1);
            break;
        case Qt::Key_Home:
            setCurrentIndex(0);
            break;
        case Qt::Key_End:
            setCurrentIndex(count() - 1);
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace mivelo
