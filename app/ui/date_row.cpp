// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/date_row.h"

#include "app/ui/icon_label.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mivelo {

// Makes a plain widget act like a button that looks like a field. Mouse and key handlers lead to
// the onActivate_ callback, which must not be empty since it is called unchecked. paintEvent()
// draws the border and fill from the current focus and hover state, and the focus handlers ask for
// the repaint this needs. The date is plain text set from outside; the row does not interpret it.
DateRow::DateRow(const QString& title, std::function<void()> onActivate, QWidget* parent)
    : QWidget(parent), onActivate_(std::move(onActivate)) {
    setObjectName(QStringLiteral("dateRow"));
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the row when the pointer enters or leaves, which keeps the underMouse()
    // tests in paintEvent() current.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = row_ = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(14);
    row->addWidget(new IconLabel(QStringLiteral("calendar_today"), 22, theme::primary, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title, this);
    heading->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(theme::onSurface.name()));
    texts->addWidget(heading);
    date_ = new QLabel(this);
    date_->setObjectName(QStringLiteral("dateText"));
    date_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
    texts->addWidget(date_);
    row->addLayout(texts, 1);
    row->addWidget(
        new IconLabel(QStringLiteral("chevron_right"), 24, theme::onSurfaceVariant, this));
}

void DateRow::setDateText(const QString& text) {
    date_->setText(text);
    setAccessibleDescription(text);
}

QString DateRow::dateText() const { return date_->text(); }

// The chevron is the last item, so the new widget takes its index: with icon, texts and chevron
// the count is 3 and it goes in at 2. A second one lands after the first, still before the
// chevron.
void DateRow::addTrailingWidget(QWidget* widget) { row_->insertWidget(row_->count() - 1, widget); }

void DateRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    const qreal pen = focused ? 2.0 : 1.0;
    QColor border = focused ? theme::primary : (underMouse() ? theme::onSurface : theme::outline);
    p.setPen(QPen(border, pen));
    p.setBrush(underMouse() && !focused ? theme::withAlpha(theme::primary, 0.04) : theme::surface);
    // A pen is centred on its path, so the outline moves in by half its width: 1 when focused, 0.5
    // otherwise. Without this the widget's edge would cut the stroke.
    const qreal inset = pen / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), theme::fieldRadius,
                      theme::fieldRadius);
}

// Acting on release lets a press be called off by dragging off the row before letting go.
void DateRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        onActivate_();
    event->accept();
}

// QWidget ignores presses by default, which would pass this one on to the parent; accepting it
// brings the release here.
void DateRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DateRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            onActivate_();
            event->accept();
            return;
        default:
            // Other keys stay unaccepted, so a parent can still handle them, Escape for example.
            QWidget::keyPressEvent(event);
    }
}

void DateRow::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void DateRow::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace mivelo
