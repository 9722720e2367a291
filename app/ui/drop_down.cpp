// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/drop_down.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace mivelo {

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
    setCursor(Qt::PointingHandCursor);
    // The open list is a plain list under (or over) the field, an entry a row of fixed height. (The
    // style's menu-like list took the field's padding for its own margins, and cut its last entry.)
    setStyleSheet(
        QStringLiteral(
            "QComboBox { padding-right: 40px; combobox-popup: 0; } QComboBox:focus { "
            "padding-right: 39px; }"
            "QComboBox::drop-down { border: none; width: 40px; }"
            "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }"
            "QComboBox QAbstractItemView { background: #FFFFFF; border: 1px solid %4; outline: 0px;"
            " padding: 4px 0px; }"
            "QComboBox QAbstractItemView::item { min-height: 36px; padding: 0px 12px; border: "
            "none; color: %1; }"
            "QComboBox QAbstractItemView::item:hover { padding: 0px 12px; background: %2; }"
            "QComboBox QAbstractItemView::item:selected { padding: 0px 12px; background: %3; "
            "color: %1; }")
            .arg(theme::onSurface.name(),
                 theme::withAlpha(theme::onSurface, 0.08).name(QColor::HexArgb),
                 theme::secondaryContainer.name(), theme::outlineVariant.name()));
    // Item rules of the style sheet reach only this kind of delegate.
    setItemDelegate(new QStyledItemDelegate(this));
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void DropDown::showPopup() {
    // Every entry while the screen has room for them all.
    setMaxVisibleItems(qMax(1, count()));
    QComboBox::showPopup();
    // Without that room the list is as tall as the screen allows, which seldom ends between two
    // entries: it loses the part of an entry it would show cut, on the side away from the field.
    QAbstractItemView* list = view();
    const int row = list->sizeHintForRow(0);
    const int excess =
        row > 0 && list->verticalScrollBar()->maximum() > 0 ? list->viewport()->height() % row : 0;
    if (excess == 0) return;
    QWidget* popup = list->window();
    QRect frame = popup->geometry();
    if (frame.top() >= mapToGlobal(QPoint(0, height())).y() - 1)
        frame.setBottom(frame.bottom() - excess);
    else
        frame.setTop(frame.top() + excess);
    popup->setGeometry(frame);
}

void DropDown::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    const QColor ink =
        isEnabled() ? theme::onSurfaceVariant : theme::withAlpha(theme::onSurface, 0.38);
    icons::paint(painter, QRectF(width() - 36, (height() - 24) / 2.0, 24, 24),
                 QStringLiteral("expand_more"), ink);
}

}  // namespace mivelo
