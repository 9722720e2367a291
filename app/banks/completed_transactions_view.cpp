// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/completed_transactions_view.h"

#include "app/api/formatting.h"
#include "app/api/transaction_display.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace mivelo {

namespace {

// Lists completed transactions as painted cards inside a page that does the scrolling. New rows
// pass from the view to the model, whose reset makes the view add up the delegate's row heights
// and fix its own height to the sum. The delegate then paints rows straight from the model's data.
// Measuring and painting share the helpers below, so a text line added to one must be added to the
// other. A new width repeats the measuring, because the other side of a person transfer can wrap.
constexpr int kGap = 8;  // between two cards
constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kBadge = 40;
constexpr int kLineGap = 2;
constexpr int kSmallIcon = 15;
constexpr int kRadius = 16;

struct Fonts {
    QFont title, small, amount;
    explicit Fonts(const QFont& base) : title(base), small(base), amount(base) {
        title.setWeight(QFont::DemiBold);
        // A font holds its size in points or in pixels, and Qt reports -1 for the one not in use,
        // so only the one in use can be scaled. A 10 pt base gives 9.2 pt small text and a 10.8 pt
        // amount.
        if (base.pointSizeF() > 0) {
            small.setPointSizeF(base.pointSizeF() * 0.92);
            amount.setPointSizeF(base.pointSizeF() * 1.08);
        } else {
            small.setPixelSize(qRound(base.pixelSize() * 0.92));
            amount.setPixelSize(qRound(base.pixelSize() * 1.08));
        }
        amount.setWeight(QFont::Bold);
    }
};

// Decides the fixed title, the extra line for the other side, and the badge's arrow and outgoing
// colour.
bool isPersonTransfer(const Transaction& t) {
    return isOutgoingTransfer(t) || isIncomingTransfer(t);
}

// The sign comes from isIncome. layoutFor measures this same text, so paint has to draw exactly it
// to fit the reserved width.
QString amountText(const Transaction& t) {
    return (t.isIncome ? QStringLiteral("+") : QStringLiteral("-")) + formatMoney(t.amount);
}

QString otherSideText(const Transaction& t) {
    const QString other = transferOtherBank(t).value_or(QString());
    return (t.isIncome ? QStringLiteral("De : ") : QStringLiteral("Vers : ")) + other;
}

QString effectedText(const Transaction& t) {
    return QStringLiteral("Effectué le ") + formatDate(t.transactionDate);
}

// Geometry of a row's text column, shared by the size and the painting.
struct RowLayout {
    QRect badge;
    int textLeft = 0;
    int textWidth = 0;
    int amountWidth = 0;
};

// The amount takes the width of its text, and the text column gets what is left between it and the
// badge. For a card 400 wide at 0, right() is 399 and the text starts at 14 + 40 + 14 = 68; an 80
// px amount leaves 399 - 14 - 80 - 16 - 68 = 221 px.
RowLayout layoutFor(const QRect& card, const Fonts& fonts, const Transaction& t) {
    RowLayout l;
    l.amountWidth = QFontMetrics(fonts.amount).horizontalAdvance(amountText(t));
    l.textLeft = card.left() + kPadX + kBadge + 14;
    // The floor of 40 keeps the width positive on a narrow card, even after transferLines takes 21
    // px off for its icon.
    l.textWidth = qMax(40, card.right() - kPadX - l.amountWidth - 16 - l.textLeft);
    l.badge = QRect(card.left() + kPadX, card.top() + kPadY, kBadge, kBadge);
    return l;
}

// Empty for a line that is not a person transfer: rowHeight then counts no extra line and paint
// draws none. The icon and its 6 px gap come off the width before wrapping.
QStringList transferLines(const Transaction& t, const Fonts& fonts, int textWidth) {
    if (!isPersonTransfer(t)) return {};
    return elidedLines(otherSideText(t), fonts.small, textWidth - kSmallIcon - 6, 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

CompletedTransactionsModel::CompletedTransactionsModel(QObject* parent)
    : QAbstractListModel(parent) {}

void CompletedTransactionsModel::setRows(std::vector<CompletedRow> rows) {
    if (rows == rows_) return;
    // The swap has to sit between the two calls: endResetModel() emits the modelReset signal on
    // which the view computes its height, so the new rows must be in place by then.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int CompletedTransactionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QString CompletedTransactionsModel::rowTitle(const Transaction& t) {
    // A person transfer drops its stored title for a fixed one, as the other side has its own
    // line.
    if (!isPersonTransfer(t)) return t.title;
    return t.isIncome ? QStringLiteral("Virement entrant") : QStringLiteral("Virement sortant");
}

QString CompletedTransactionsModel::rowSentence(const CompletedRow& row) {
    const Transaction& t = row.transaction;
    QStringList parts{rowTitle(t)};
    if (isPersonTransfer(t)) parts << otherSideText(t);
    parts << t.category << row.accountLabel << effectedText(t) << amountText(t);
    return parts.join(QStringLiteral(", "));
}

QVariant CompletedTransactionsModel::data(const QModelIndex& index, int role) const {
    // row() indexes the vector unchecked, so an index past the end of the list has to stop here.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const CompletedRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return rowTitle(r.transaction);
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return rowSentence(r);
        default:
            return {};
    }
}

// ---------------------------------------------------------------------------------------------------

int CompletedTransactionDelegate::rowHeight(const CompletedRow& row, int width,
                                            const QFont& base) const {
    const Fonts fonts(base);
    const int title = QFontMetrics(fonts.title).height();
    const int small = QFontMetrics(fonts.small).height();
    // Only the other side of a transfer to or from a person wraps, in the column the amount leaves:
    // any other line is as tall at every width, with no text measured.
    int transfer = 0;
    if (isPersonTransfer(row.transaction)) {
        const RowLayout l = layoutFor(QRect(0, 0, width, 100), fonts, row.transaction);
        transfer = static_cast<int>(transferLines(row.transaction, fonts, l.textWidth).size());
    }
    // Title, the other side of a transfer, category, account, date.
    const int lines = title + small * (transfer + 3) + kLineGap * (transfer + 3);
    // The badge sets a floor of 40 px. With a 20 px title and 16 px small lines, a plain row gives
    // 20 + 48 + 6 = 74, then 74 + 24 + 8 = 106; a line for the other side adds 18.
    return qMax(lines, kBadge) + 2 * kPadY + kGap;
}

QSize CompletedTransactionDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const CompletedTransactionsModel*>(index.model());
    // row() exists only on this model; any other, a proxy included, gets the default size.
    if (!model) return QStyledItemDelegate::sizeHint(option, index);
    // The view lays its rows out at its viewport's width, which the wrapped lines depend on.
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    // Before a first layout the viewport may have no width; the option's rectangle comes next,
    // then a fixed 400.
    const int width = view && view->viewport()->width() > 0 ? view->viewport()->width()
                      : option.rect.width() > 0             ? option.rect.width()
                                                            : 400;
    return {width, rowHeight(model->row(index.row()), width, option.font)};
}

void CompletedTransactionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const auto* model = qobject_cast<const CompletedTransactionsModel*>(index.model());
    if (!model) return;
    const CompletedRow& row = model->row(index.row());
    const Transaction& t = row.transaction;
    const Fonts fonts(option.font);
    // The bottom 8 px of the row stay unpainted: they are the gap that rowHeight added.
    const QRect card = option.rect.adjusted(1, 0, -1, -kGap);

    // The view paints its rows with one painter, so restore() at the end keeps this row's pen,
    // brush and font from reaching the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused =
        (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    // Strokes are centred on their path: half a pixel inwards puts the 1 px border on the card's
    // outer pixels. The 2 px ring goes in by another half below, which keeps it within the card
    // too.
    const QRectF body = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(focused ? QPen(theme::primary, 2) : QPen(theme::cardBorder, 1));
    painter->setBrush(hovered ? theme::withAlpha(theme::primary, 0.04) : theme::surface);
    painter->drawRoundedRect(focused ? body.adjusted(0.5, 0.5, -0.5, -0.5) : body, kRadius,
                             kRadius);

    // The direction badge.
    const RowLayout l = layoutFor(card, fonts, t);
    const bool transfer = isPersonTransfer(t);
    const QColor ink = t.isIncome ? tones::incomeText : tones::expenseText;
    const QColor fill = transfer ? (t.isIncome ? tones::incomeBadge : tones::expenseBadge)
                                 : (t.isIncome ? tones::incomeBadge : tones::neutralBadge);
    const QString arrow =
        transfer ? (t.isIncome ? QStringLiteral("call_received") : QStringLiteral("call_made"))
                 : (t.isIncome ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(l.badge);
    icons::paint(*painter, QRectF(l.badge).adjusted(9, 9, -9, -9), arrow, ink);

    // The amount, top right.
    const QFontMetrics amountMetrics(fonts.amount);
    painter->setFont(fonts.amount);
    painter->setPen(ink);
    // Ends at the right padding that layoutFor subtracted, which leaves 16 px between text and
    // amount unless the text column is at its floor of 40.
    painter->drawText(QRect(card.right() - kPadX - l.amountWidth, card.top() + kPadY, l.amountWidth,
                            amountMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, amountText(t));

    // The text lines.
    int y = card.top() + kPadY;
    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics smallMetrics(fonts.small);
    painter->setFont(fonts.title);
    painter->setPen(theme::onSurface);
    // simplified() turns line breaks and runs of spaces into single spaces, so the title stays on
    // one line before it is cut to the width.
    painter->drawText(QRect(l.textLeft, y, l.textWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(CompletedTransactionsModel::rowTitle(t).simplified(),
                                              Qt::ElideRight, l.textWidth));
    // Each line moves y by its height plus kLineGap, the same terms rowHeight adds up.
    y += titleMetrics.height() + kLineGap;

    painter->setFont(fonts.small);
    const int lineHeight = smallMetrics.height();
    const QStringList other = transferLines(t, fonts, l.textWidth);
    if (!other.isEmpty()) {
        icons::paint(
            *painter,
            QRectF(l.textLeft, y + (lineHeight - kSmallIcon) / 2.0, kSmallIcon, kSmallIcon),
            t.isIncome ? QStringLiteral("south_west") : QStringLiteral("north_east"), ink);
        painter->setPen(theme::onSurfaceVariant);
        for (const QString& line : other) {
            painter->drawText(
                QRect(l.textLeft + kSmallIcon + 6, y, l.textWidth - kSmallIcon - 6, lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight + kLineGap;
        }
    }
    painter->setPen(tones::mutedText);
    painter->drawText(QRect(l.textLeft, y, l.textWidth, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(t.category, Qt::ElideRight, l.textWidth));
    y += lineHeight + kLineGap;
    icons::paint(*painter,
                 QRectF(l.textLeft, y + (lineHeight - kSmallIcon) / 2.0, kSmallIcon, kSmallIcon),
                 QStringLiteral("account_balance"), tones::mutedText);
    painter->drawText(
        QRect(l.textLeft + kSmallIcon + 6, y, l.textWidth - kSmallIcon - 6, lineHeight),
        Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(row.accountLabel, Qt::ElideRight, l.textWidth - kSmallIcon - 6));
    y += lineHeight + kLineGap;
    painter->drawText(QRect(l.textLeft, y, l.textWidth, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, effectedText(t));
    painter->restore();
}

// ---------------------------------------------------------------------------------------------------

CompletedTransactionsView::CompletedTransactionsView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("completedTransactions"));
    setAccessibleName(QStringLiteral("Transactions effectuées"));
    model_ = new CompletedTransactionsModel(this);
    // The delegate's parent must be the view: sizeHint casts parent() back to it for the
    // viewport's width.
    delegate_ = new CompletedTransactionDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Plain lines and person transfers differ in height; with uniform sizes Qt would give every
    // row the height of one.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    // The model changes its rows only through a reset, so this one signal covers every change.
    connect(model_, &QAbstractItemModel::modelReset, this,
            &CompletedTransactionsView::updateHeight);
}

void CompletedTransactionsView::setRows(std::vector<CompletedRow> rows) {
    model_->setRows(std::move(rows));
}

void CompletedTransactionsView::updateHeight() {
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    int total = 0;
    for (int i = 0; i < model_->rowCount(); ++i)
        total += delegate_->rowHeight(model_->row(i), width, font());
    // Fixing the height sends a resize event, but resizeEvent comes back here only when the width
    // has changed too, so the two do not call each other endlessly.
    if (total != height_) {
        height_ = total;
        setFixedHeight(total);
        updateGeometry();
    }
}

QSize CompletedTransactionsView::sizeHint() const { return {400, height_}; }
QSize CompletedTransactionsView::minimumSizeHint() const { return {200, height_}; }

void CompletedTransactionsView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The lines of a transfer's other side wrap with the width.
    if (event->size().width() != event->oldSize().width()) {
        updateHeight();
        scheduleDelayedItemsLayout();
    }
    // The page does the scrolling, so the list must not keep an offset of its own, which would
    // hide its first card.
    verticalScrollBar()->setValue(0);
}

// The list is as tall as its rows and the page scrolls it: the wheel goes on to the page. Taken
// here, it would scroll the list by a row over the last card's gap and hide the first card.
void CompletedTransactionsView::wheelEvent(QWheelEvent* event) { event->ignore(); }

void CompletedTransactionsView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The keyboard lands on the first line, ringed, rather than on nothing. Not when a click gives
    // the focus: the press, handled next, picks the line under the mouse, and bringing the first
    // line into view would scroll the clicked one away from under it.
    if (event->reason() != Qt::MouseFocusReason && !currentIndex().isValid() &&
        model_->rowCount() > 0)
        setCurrentIndex(model_->index(0, 0));
}

void CompletedTransactionsView::mousePressEvent(QMouseEvent* event) {
    // A line under the mouse is in sight already: the page must not move under it.
    const QScopedValueRollback<bool> still(scrollToCurrent_, false);
    // The base class changes the current row during this call, so currentChanged finds the flag
    // off; the guard restores it on leaving.
    QListView::mousePressEvent(event);
}

void CompletedTransactionsView::currentChanged(const QModelIndex& current,
                                               const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (!current.isValid() || !scrollToCurrent_) return;
    // The page scrolls, not the list: bring the keyboard's row into the page's view.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            const QRect row = visualRect(current);
            // visualRect() answers in viewport coordinates, while ensureVisible() expects those of
            // the area's widget.
            const QPoint centre = viewport()->mapTo(area->widget(), row.center());
            // Half a row plus 8 px around the centre takes in the whole row where the page is tall
            // enough: 61 px above and below for a row of 106.
            area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
            break;
        }
    }
}

}  // namespace mivelo
