// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/transaction_list_view.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolTip>

namespace mivelo {

namespace {
constexpr int kGap = 8;  // between two cards
}  // namespace

TransactionListModel::TransactionListModel(QObject* parent) : QAbstractListModel(parent) {}

bool TransactionListModel::setRows(std::vector<TransactionRow> rows, std::vector<size_t> shown) {
    const bool sameRows = rows == rows_;
    if (sameRows && shown == shown_) return false;
    beginResetModel();
    // contents_ and heights_ are indexed by position in rows_, so they are emptied together with
    // it. When only the shown positions differ, both caches stay valid and are kept.
    if (!sameRows) {
        rows_ = std::move(rows);
        contents_.assign(rows_.size(), std::nullopt);
        heights_.assign(rows_.size(), 0);
    }
    shown_ = std::move(shown);
    endResetModel();
    return true;
}

bool TransactionListModel::setShown(std::vector<size_t> shown) {
    if (shown == shown_) return false;
    beginResetModel();
    shown_ = std::move(shown);
    endResetModel();
    return true;
}

int TransactionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

const TransactionCardContent& TransactionListModel::content(int index) const {
    const size_t position = shown_[static_cast<size_t>(index)];
    std::optional<TransactionCardContent>& slot = contents_[position];
    if (!slot)
        slot =
            TransactionCardContent::of(rows_[position].transaction, rows_[position].accountLabel);
    return *slot;
}

// Another font rebuilds the metrics in place, so a reference obtained earlier must not be used
// after a call with a different font.
TransactionCardMetrics& TransactionListModel::metrics(const QFont& font) const {
    if (!metrics_ || metrics_->base() != font) {
        metrics_.emplace(font);
        heightsWidth_ = -1;  // measured in another font
    }
    return *metrics_;
}

int TransactionListModel::rowHeight(int index, int width, const QFont& font) const {
    TransactionCardMetrics& measures = metrics(font);
    if (width != heightsWidth_) {
        heightsWidth_ = width;
        std::fill(heights_.begin(), heights_.end(), 0);
    }
    const size_t position = shown_[static_cast<size_t>(index)];
    int& height = heights_[position];
    if (height == 0) {
        const TransactionRow& line = rows_[position];
        height = TransactionCardLayout::heightOf(line.transaction, !line.accountLabel.isEmpty(),
                                                 width, measures) +
                 kGap;
    }
    return height;
}

QVariant TransactionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const TransactionCardContent& c = content(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return c.title;
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return c.sentence();
        case TransferRole:
            return c.transfer;
        case CategoryRole:
            return c.category;
        case AccountRole:
            return c.account;
        case DateRole:
            return c.date;
        case AmountRole:
            return c.amount;
        case BadgeIconRole:
            return c.badgeIcon;
        case BadgeFillRole:
            return c.badgeFill;
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------------

QMenu* popUpTransactionMenu(QWidget* owner, const Transaction& line, TransactionMenuActions actions,
                            QPoint topRight) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("transactionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action gets a copy of the line of the moment: the list may show other lines by the
    // time one of them runs.
    const auto add = [&](const char* icon, const QColor& colour, const QString& text,
                         std::function<void(const Transaction&)> run) {
        QAction* action = menu->addAction(icons::icon(QString::fromLatin1(icon), colour), text);
        QObject::connect(action, &QAction::triggered, owner, [run = std::move(run), line] {
            if (run) run(line);
        });
        return action;
    };
    add("content_copy", theme::onSurface, QStringLiteral("Dupliquer"),
        std::move(actions.duplicate));
    add("edit", theme::onSurface, QStringLiteral("Modifier"), std::move(actions.edit));
    // A rule files the bank's next lines of that title; a move between accounts needs none.
    if (!line.isTransfer)
        add("label", theme::onSurface, QStringLiteral("Créer une règle"),
            std::move(actions.createRule))
            ->setObjectName(QStringLiteral("createRuleAction"));
    add("delete", theme::error, QStringLiteral("Supprimer"), std::move(actions.remove));
    const QSize size = menu->sizeHint();
    menu->popup(QPoint(topRight.x() - size.width(), topRight.y()));
    return menu;
}

// ---------------------------------------------------------------------------------------------------

TransactionCardDelegate::TransactionCardDelegate(TransactionListView* view)
    : QStyledItemDelegate(view), view_(view) {}

QSize TransactionCardDelegate::sizeHint(const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    const int width = view_->cardWidth();
    return {width, view_->rows()->rowHeight(index.row(), width, view_->font())};
}

void TransactionCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const int row = index.row();
    const TransactionCardContent& content = view_->rows()->content(row);
    const QRect card(option.rect.left(), option.rect.top(), option.rect.width(),
                     option.rect.height() - kGap);
    const TransactionCardLayout layout =
        TransactionCardLayout::of(content, card, view_->rows()->metrics(view_->font()));
    TransactionCardPaint state;
    state.hovered = option.state & QStyle::State_MouseOver;
    state.focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
    state.buttonHovered = view_->hoveredButton_ == row;
    state.buttonDown = view_->pressedButton_ == row ||
                       (view_->menu_ && view_->menu_->property("row").toInt() == row);
    paintTransactionCard(*painter, content, layout, view_->font(), state);
}

// ---------------------------------------------------------------------------------------------------

TransactionListView::TransactionListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("transactionList"));
    setAccessibleName(QStringLiteral("Transactions du mois"));
    model_ = new TransactionListModel(this);
    delegate_ = new TransactionCardDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setUniformItemSizes(
        false);  // heights come from the model's cache, measured once per line and width
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
}

// At least 1, so the result never equals the -1 that marks the model's heights as out of date.
int TransactionListView::cardWidth() const {
    return viewport()->width() > 0 ? viewport()->width() : qMax(width(), 1);
}

void TransactionListView::setRows(std::vector<TransactionRow> rows, std::vector<size_t> shown) {
    // Resetting the model drops the current index, so its row number is read beforehand for
    // afterChange().
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    if (model_->setRows(std::move(rows), std::move(shown))) afterChange(current);
}

void TransactionListView::setShown(std::vector<size_t> shown) {
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    if (model_->setShown(std::move(shown))) afterChange(current);
}

// The menu and the hovered and pressed rows refer to the former row numbers, so they are cleared
// first. The height is updated before the current row is restored, because restoring it can make
// currentChanged() scroll the page to that row.
void TransactionListView::afterChange(int current) {
    closeMenu();
    hoveredButton_ = pressedButton_ = -1;
    updateHeight();
    // The keyboard keeps its place in the list, as near as the new rows allow.
    if (current >= 0 && model_->rowCount() > 0) {
        // If row 7 was current and 5 rows remain, row 4 becomes current.
        const QModelIndex index = model_->index(qMin(current, model_->rowCount() - 1), 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

void TransactionListView::updateHeight() {
    if (!isVisible() && !everShown_) {
        heightPending_ = true;
        return;
    }
    // Cleared before setFixedHeight(), whose resize comes back through resizeEvent() and would
    // otherwise measure again.
    heightPending_ = false;
    const int width = cardWidth();
    int total = 0;
    for (int i = 0; i < model_->rowCount(); ++i) total += model_->rowHeight(i, width, font());
    // Rows of 72 and 88 pixels give 160 - 8 = 152; an empty list would give -8 and is held at 0.
    total = qMax(0, total - kGap);  // no gap under the last card
    if (total != height_) {
        height_ = total;
        setFixedHeight(total);
        updateGeometry();
    }
}

QSize TransactionListView::sizeHint() const { return {400, height_}; }
QSize TransactionListView::minimumSizeHint() const { return {200, height_}; }

TransactionCardLayout TransactionListView::cardLayout(int row) const {
    const QRect rect = visualRect(model_->index(row, 0));
    return TransactionCardLayout::of(
        model_->content(row), QRect(rect.left(), rect.top(), rect.width(), rect.height() - kGap),
        model_->metrics(font()));
}

void TransactionListView::openMenu(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    if (menu_) {
        if (menu_->property("row").toInt() == row) return;  // already open on it
        closeMenu();
    }
    TransactionMenuActions actions;
    actions.duplicate = [this](const Transaction& t) { emit duplicateRequested(t); };
    actions.edit = [this](const Transaction& t) { emit editRequested(t); };
    actions.createRule = [this](const Transaction& t) { emit createRuleRequested(t); };
    actions.remove = [this](const Transaction& t) { emit deleteRequested(t); };
    const QRect rowRect = visualRect(model_->index(row, 0));
    const QRect button = cardLayout(row).menuButton;
    QMenu* menu = popUpTransactionMenu(
        this, model_->row(row).transaction, std::move(actions),
        viewport()->mapToGlobal(QPoint(button.right() + 1, button.bottom() + 1)));
    menu->setProperty("row", row);
    connect(menu, &QObject::destroyed, viewport(),
            [this, rowRect] { viewport()->update(rowRect); });
    menu_ = menu;
    viewport()->update(rowRect);
}

void TransactionListView::closeMenu() {
    if (!menu_) return;
    // Its actions no longer reach the list, even if the menu is still being handled.
    for (QAction* action : menu_->actions()) action->disconnect(this);
    menu_->close();  // deletes itself
    // The deletion waits for the event loop, so the pointer is cleared at once: the row stops
    // counting as open and another menu can be made straight away.
    menu_ = nullptr;
}

// indexAt() also finds a row from its gap or its text, so the point is then tested against the
// button's own rectangle.
int TransactionListView::buttonRowAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return -1;
    return cardLayout(index.row()).menuButton.contains(point) ? index.row() : -1;
}

void TransactionListView::setHoveredButton(int row) {
    if (row == hoveredButton_) return;
    for (int old : {hoveredButton_, row})
        if (old >= 0 && old < model_->rowCount())
            viewport()->update(visualRect(model_->index(old, 0)));
    hoveredButton_ = row;
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TransactionListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Handled before the base class, which would show the whole card's sentence as the tooltip
        // even over the button.
        if (buttonRowAt(help->pos()) >= 0) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Plus d’actions"), viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void TransactionListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Titles and a transfer's other side wrap with the width.
    if (heightPending_ || event->size().width() != event->oldSize().width()) {
        updateHeight();
        scheduleDelayedItemsLayout();
    }
    // The rows are one gap taller than the view, which can leave a small scroll range; the offset
    // is put back to 0 so that the cards stay in place.
    verticalScrollBar()->setValue(0);
}

void TransactionListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // From now on updateHeight() measures even while the view is hidden.
    everShown_ = true;
    // Its layout gives the view its width once the layout requests posted by the showing are done
    // (a resize then measures it); a layout that keeps the width sends no resize, so the rows are
    // measured after those requests all the same.
    if (heightPending_) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again because a resize may have measured the rows since this call was
                // queued.
                if (heightPending_) updateHeight();
            },
            Qt::QueuedConnection);
    }
}

void TransactionListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The model drops its metrics and heights when it is asked with the new font, so measuring
        // again is enough here.
        updateHeight();
        scheduleDelayedItemsLayout();
    }
}

void TransactionListView::scrollTo(const QModelIndex&, ScrollHint) {
    // The list shows all its rows and never scrolls itself (the last card's gap lies past its
    // bottom, which would otherwise move every row up): the page is scrolled in currentChanged().
}

// The list is as tall as its rows and the page scrolls it: the wheel goes on to the page. Taken
// here, it would scroll the list by a row over the last card's gap and hide the first card.
void TransactionListView::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TransactionListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The keyboard lands on the first card, ringed, rather than on nothing. Not when a click gives
    // the focus: the press, handled next, picks the card under the mouse, and bringing the first
    // card into view would scroll the clicked one away from under it.
    if (event->reason() != Qt::MouseFocusReason && !currentIndex().isValid() &&
        model_->rowCount() > 0)
        setCurrentIndex(model_->index(0, 0));
}

void TransactionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // The page follows the current row only when the list has the focus and the change does not
    // come from the mouse.
    if (!current.isValid() || !hasFocus() || !scrollToCurrent_) return;
    // The page scrolls, not the list: bring the keyboard's card into the page's view.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            const QRect row = visualRect(current);
            const QPoint centre = viewport()->mapTo(area->widget(), row.center());
            // The margin reaches from the card's centre past its edges: a row 80 pixels high asks
            // for 48 above and below. Only the nearest enclosing scroll area is moved.
            area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
            break;
        }
    }
}

void TransactionListView::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    const bool activate = event->modifiers() == Qt::NoModifier &&
                          (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           event->key() == Qt::Key_Space);
    if ((menuKey || activate) && currentIndex().isValid()) {
        openMenu(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TransactionListView::mousePressEvent(QMouseEvent* event) {
    // A card under the mouse is in sight already: the page must not move between press and release.
    const QScopedValueRollback<bool> still(scrollToCurrent_, false);
    const int row =
        event->button() == Qt::LeftButton ? buttonRowAt(event->position().toPoint()) : -1;
    if (row >= 0) {
        pressedButton_ = row;
        setCurrentIndex(model_->index(row, 0));
        viewport()->update(visualRect(model_->index(row, 0)));
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void TransactionListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Two quick clicks on menu buttons (the same card's, or the next one's after a scroll) are two
    // presses of a button, not a double click on a card.
    if (event->button() == Qt::LeftButton && buttonRowAt(event->position().toPoint()) >= 0) {
        // Qt sends the second press as a double click, so without this pressedButton_ would stay
        // unset and the second release would open nothing.
        mousePressEvent(event);
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void TransactionListView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedButton_ >= 0) {
        const int pressed = pressedButton_;
        pressedButton_ = -1;
        viewport()->update(visualRect(model_->index(pressed, 0)));
        if (event->button() == Qt::LeftButton &&
            buttonRowAt(event->position().toPoint()) == pressed)
            openMenu(pressed);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void TransactionListView::mouseMoveEvent(QMouseEvent* event) {
    setHoveredButton(buttonRowAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void TransactionListView::leaveEvent(QEvent* event) {
    // No further move arrives once the mouse is outside, so the highlight is removed here.
    setHoveredButton(-1);
    QListView::leaveEvent(event);
}

void TransactionListView::contextMenuEvent(QContextMenuEvent* event) {
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    // A right click acts on the card under the pointer, a request from the keyboard on the current
    // row.
    const QModelIndex index = mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    // Holds the page still for a mouse request and lets it scroll for a keyboard one; the former
    // value returns at the end of the scope.
    const QScopedValueRollback<bool> still(scrollToCurrent_, !mouse);
    setCurrentIndex(index);
    openMenu(index.row());
    event->accept();
}

}  // namespace mivelo
