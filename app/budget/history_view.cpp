// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/history_view.h"

#include "app/api/formatting.h"
#include "app/api/transaction_display.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_figures.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

namespace mivelo {

namespace {

// Lists transactions under month headers in a scrolling view and lets the user search them, open
// one or act on it through a menu. The data has three numberings: a position in the state's
// transaction list, an entry in the HistoryIndex, and a row on screen, where headers sit between
// entries. HistoryScreen builds the index from the state, runs the query and hands the grouped
// rows to HistoryListModel, which makes card texts on demand for the delegate and the view. User
// choices travel back as signals from HistoryListView to the screen, which forwards them to the
// callbacks in its setup. Model resets close the open menu and drop the current line, so the
// screen notes what it wants to keep before each one.
constexpr int kGap = 8;              // under a card
constexpr int kHeaderTop = 14;       // air above a month's label
constexpr int kHeaderBelow = 8;      // between the label and the month's first card
// Card shapes are combinations of kAccountLine and kTransferLine and index the same heights table,
// so the header's slot must stay apart from every such combination.
constexpr int kHeaderSlot = 4;       // the header's height among the shapes' heights
constexpr int kKeptContents = 2000;  // cards' texts kept, past which they are made again
constexpr int kSheetWidth = 760;

// Only a total above zero gets a plus added here; zero and negative amounts appear just as
// formatMoney writes them.
QString signedTotal(Money total) {
    return total > Money() ? QStringLiteral("+") + formatMoney(total) : formatMoney(total);
}

QColor totalColour(Money total) {
    if (total > Money()) return tones::incomeText;
    if (total < Money()) return tones::expenseText;
    return tones::mutedText;
}

// A QFont is sized either in points or in pixels, and pointSizeF() is not positive in the second
// case, so the size is scaled in whichever unit is set: 10 pt gives 11 pt, 20 px gives 22 px. Row
// heights and header painting both go through here, so they agree on the text's height.
QFont headerFont(const QFont& base) {
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.1);
    else
        font.setPixelSize(qRound(font.pixelSize() * 1.1));
    font.setWeight(QFont::Bold);
    return font;
}

QLabel* makeLabel(const QString& text, QWidget* parent, const char* name, const QColor& colour,
                  int pixelSize, int weight = 0) {
    auto* label = new QLabel(text, parent);
    // The text can hold what the user typed, as in the message for an empty result, so it must be
    // shown literally and not read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QString::fromLatin1(name));
    QString css = QStringLiteral("color: %1; font-size: %2px;")
                      .arg(colour.name(QColor::HexArgb))
                      .arg(pixelSize);
    // A weight of 0 means none was asked for, and the style sheet then leaves the font weight
    // alone.
    if (weight > 0) css += QStringLiteral(" font-weight: %1;").arg(weight);
    label->setStyleSheet(css);
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

// Replaces the index, the line source and the rows in one reset. The index must have been built
// from the same list as the one given here, because its positions are used to read that list. A
// null index leaves no shapes, and so goes only with empty rows.
void HistoryListModel::setIndex(std::shared_ptr<const HistoryIndex> index,
                                const TransactionList& lines, Lines source, HistoryRows rows) {
    // This emits modelAboutToBeReset while the old rows are still in place, which is when the view
    // closes its menu and forgets its button rows.
    beginResetModel();
    index_ = std::move(index);
    source_ = std::move(source);
    rows_ = std::move(rows);
    // Contents are kept by entry number, and the same number can mean another transaction in the
    // new index.
    contents_.clear();
    // What sets a card's height, read once per index: whether its account has a label, and for a
    // transfer to or from a person whether its other side is named. Both as the card's content
    // says them (TransactionCardContent::of).
    const size_t n = index_ ? index_->size() : 0;
    shapes_.assign(n, 0);
    // Compared by address and searched in sequence, which stays cheap because there is one element
    // per account id and not per transaction. The addresses are only used inside this loop, while
    // the list does not change.
    std::vector<std::pair<const std::optional<QString>*, bool>> labelled;  // per account id held
    std::vector<int8_t> toPerson;  // per category key: -1 not known yet
    for (size_t e = 0; e < n; ++e) {
        const uint32_t position = index_->position(e);
        uint8_t shape = 0;
        // With no way to label an account no card has an account line, so the lookup is skipped
        // for the whole list.
        if (source_.accountLabel) {
            // The list holds each account id once: its address names it.
            const std::optional<QString>& id = lines.bankAccountId(position);
            if (id) {
                auto found = std::find_if(labelled.begin(), labelled.end(),
                                          [&id](const auto& known) { return known.first == &id; });
                if (found == labelled.end()) {
                    labelled.emplace_back(&id, !source_.accountLabel(id).isEmpty());
                    found = labelled.end() - 1;
                }
                if (found->second) shape |= kAccountLine;
            }
        }
        const uint32_t key = lines.categoryKey(position);
        // Category keys may come in any order, so the table grows to reach the one at hand. With
        // two slots filled and key 5 next, it grows to six, and slots 2 to 5 hold -1 until their
        // own category is met.
        if (key >= toPerson.size()) toPerson.resize(key + 1, -1);
        if (toPerson[key] < 0) toPerson[key] = lines.category(position) == transferToPersonCategory;
        if (toPerson[key]) {
            // A throwaway line with only its category and title is enough for this question, which
            // spares building the whole transaction for each entry. It is made only for the one
            // category that can have a transfer line.
            Transaction line;
            line.category = lines.category(position);
            const std::string_view title = lines.titleUtf8(position);
            line.title = QString::fromUtf8(title.data(), qsizetype(title.size()));
            // No other side and an empty name are treated alike: neither gives the card a transfer
            // line.
            if (!transferOtherBank(line).value_or(QString()).isEmpty()) shape |= kTransferLine;
        }
        shapes_[e] = shape;
    }
    endResetModel();
}

// Used when only the query changes. Shapes and contents are kept by entry and not by row, so they
// stay valid while the index is the same, and typing a letter costs no new pass over the
// transactions.
void HistoryListModel::setRows(HistoryRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Drops the callbacks along with the rows, so lineAt() and content() return nothing from here on,
// whatever row they are asked for.
void HistoryListModel::clear() {
    beginResetModel();
    index_.reset();
    source_ = {};
    rows_ = {};
    shapes_.clear();
    contents_.clear();
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
}

// Gives -1 both for a header and for a row out of range, so callers need a single test before
// using the result as an entry.
int HistoryListModel::entryAt(int row) const {
    if (row < 0 || row >= rowCount()) return -1;
    const int32_t value = rows_.rows[size_t(row)];
    return HistoryRows::isHeader(value) ? -1 : value;
}

// A binary search that steps over headers. With rows header, 0, header, 4 and entry 4 wanted, the
// middle is row 2, a header, so row 3 is read and returned. With entry 3 wanted, row 3 is too
// large, the search shrinks to rows 0 and 1, finds 0 too small and ends with -1. It relies on
// entries rising from row to row.
int HistoryListModel::rowOfEntry(uint32_t entry) const {
    // The rows follow the entries' order, headers between them.
    const auto& rows = rows_.rows;
    size_t low = 0, high = rows.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        size_t line = mid;
        while (line < high && HistoryRows::isHeader(rows[line])) ++line;
        if (line == high) {
            // Only headers lie between the middle and the upper bound, so the entry can only be
            // before the middle.
            high = mid;
        } else if (uint32_t(rows[line]) < entry) {
            // Continues after the line that was read, which also leaves behind the headers skipped
            // to reach it.
            low = line + 1;
        } else {
            if (uint32_t(rows[line]) == entry) return int(line);
            // The rows from the middle up to the line read are headers, so the bound can go back
            // to the middle without losing an entry.
            high = mid;
        }
    }
    return -1;
}

// The row must be an existing header: nothing is checked here, so callers test isHeader() first.
// The reference points into the current rows and ends with the next setIndex(), setRows() or
// clear().
const HistoryGroup& HistoryListModel::groupAt(int headerRow) const {
    return rows_.groups[HistoryRows::groupOf(rows_.rows[size_t(headerRow)])];
}

// Goes from row to entry to list position, then asks the source for the transaction. The result is
// empty for a header, after clear(), and when the source itself can no longer supply the line.
std::optional<Transaction> HistoryListModel::lineAt(int row) const {
    const int entry = entryAt(row);
    if (entry < 0 || !index_ || !source_.line) return std::nullopt;
    return source_.line(index_->position(size_t(entry)));
}

// Builds a card's texts the first time they are asked for and keeps them by entry. The pointer
// belongs to the cache and must not be held across another call, since that call may empty the
// cache. Null means a header or a line that cannot be read.
const TransactionCardContent* HistoryListModel::content(int row) const {
    const int entry = entryAt(row);
    if (entry < 0) return nullptr;
    if (const auto found = contents_.constFind(uint32_t(entry)); found != contents_.cend())
        return &*found;
    const std::optional<Transaction> line = lineAt(row);
    if (!line) return nullptr;
    // The cache is emptied whole and not trimmed: with 2000 cards held, the next new one leaves
    // just itself, and the cards on screen are made again as they are painted.
    if (contents_.size() >= kKeptContents) contents_.clear();
    TransactionCardContent c =
        TransactionCardContent::of(*line, source_.accountLabel && line->bankAccountId
                                              ? source_.accountLabel(line->bankAccountId)
                                              : QString());
    // One line each, so that a card's height never needs its texts measured.
    c.titleLines = 1;
    c.transferLines = 1;
    return &*contents_.insert(uint32_t(entry), std::move(c));
}

// Lines without a valid date still form a group, and its header needs a label of its own.
QString HistoryListModel::headerLabel(int row) const {
    const QDate month = monthOfKey(groupAt(row).month);
    return month.isValid() ? monthLabel(month) : QStringLiteral("Sans date");
}

QString HistoryListModel::headerTotal(int row) const { return signedTotal(groupAt(row).total); }

// An empty string stands for no balance to show, which paint() and data() both test. That is the
// case for headers and for an index that carries no balances.
QString HistoryListModel::balanceText(int row) const {
    const int entry = entryAt(row);
    if (entry < 0 || !index_ || !index_->hasBalances()) return {};
    return QStringLiteral("Solde : ") + formatMoney(index_->balanceAfter(size_t(entry)));
}

// Headers stay enabled, so QListView's own cursor moves can land on them; moveCursor() then steps
// past.
Qt::ItemFlags HistoryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return isHeader(index.row()) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    if (isHeader(row)) {
        switch (role) {
            case Qt::DisplayRole:
                return headerLabel(row);
            case Qt::AccessibleTextRole:
            case Qt::ToolTipRole:
                return headerLabel(row) + QStringLiteral(", ") + headerTotal(row);
            case HeaderRole:
                return true;
            case MonthRole:
                return monthOfKey(groupAt(row).month);
            case TotalRole:
                return headerTotal(row);
            default:
                return {};
        }
    }
    if (role == HeaderRole) return false;
    // The month and the balance come straight from the index and are answered before content() is
    // called, so asking for them does not build a card.
    if (role == MonthRole) return monthOfKey(index_->monthKey(size_t(entryAt(row))));
    if (role == BalanceRole) return balanceText(row);
    const TransactionCardContent* c = content(row);
    if (!c) return {};
    switch (role) {
        case Qt::DisplayRole:
            return c->title;
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole: {
            const QString balance = balanceText(row);
            return balance.isEmpty() ? c->sentence()
                                     : c->sentence() + QStringLiteral(", ") + balance;
        }
        case AmountRole:
            return c->amount;
        case CategoryRole:
            return c->category;
        case AccountRole:
            return c->account;
        case DateRole:
            return c->date;
        default:
            return {};
    }
}

// Keeps measurements for one font at a time. A different font replaces them and zeroes the cached
// heights, so a reference obtained earlier must not be used after a call with another font.
TransactionCardMetrics& HistoryListModel::metrics(const QFont& font) const {
    if (!metrics_ || metrics_->base() != font) {
        metrics_.emplace(font);
        std::fill(std::begin(heights_), std::end(heights_), 0);
    }
    return *metrics_;
}

int HistoryListModel::rowHeight(int row, const QFont& font) const {
    // Must come before the heights are read, because a change of font clears them in this call.
    TransactionCardMetrics& measures = metrics(font);
    const int slot = isHeader(row) ? kHeaderSlot : shapes_[size_t(entryAt(row))];
    int& height = heights_[slot];
    // Zero marks a height not worked out yet. Each kind of row is measured once per font, and
    // after that a row costs a table lookup however long the list is.
    if (height == 0) {
        if (slot == kHeaderSlot) {
            height = kHeaderTop + QFontMetrics(headerFont(font)).height() + kHeaderBelow;
        } else {
            // A card of that shape with one-line texts: its height is the same at any width.
            const QString x = QStringLiteral("x");
            TransactionCardContent shape;
            shape.title = shape.category = shape.date = shape.amount = x;
            shape.titleLines = shape.transferLines = 1;
            if (slot & kTransferLine) shape.transfer = x;
            if (slot & kAccountLine) shape.account = x;
            // The gap belongs to the row and not to the card, so paint() and cardLayout() take the
            // same kGap off again before laying the card out.
            height = TransactionCardLayout::of(shape, QRect(0, 0, 400, 0), measures, false)
                         .contentHeight +
                     kGap;
        }
    }
    return height;
}

// ---------------------------------------------------------------------------------------------------

HistoryDelegate::HistoryDelegate(HistoryListView* view) : QStyledItemDelegate(view), view_(view) {}

// Uses the view's font and not the option's, as paint() does, so that the measured height fits
// what is drawn. The width is kept at 1 or more for a viewport that has no width yet.
QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return {qMax(view_->viewport()->width(), 1),
            view_->rows()->rowHeight(index.row(), view_->font())};
}

void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const HistoryListModel* rows = view_->rows();
    const int row = index.row();
    if (rows->isHeader(row)) {
        const QFont font = headerFont(view_->font());
        // Takes off what rowHeight() added, leaving exactly the text's height: a font 20 pixels
        // high makes a row of 14 + 20 + 8 = 42, and the band is again 20.
        const QRect band = option.rect.adjusted(6, kHeaderTop, -8, -kHeaderBelow);
        const QString total = rows->headerTotal(row);
        painter->save();
        painter->setFont(font);
        // The total is measured first because the label gets what remains. In a band 400 wide, a
        // total 80 wide takes 82 and a space of 12, so the label is elided at 306 and never runs
        // under the amount.
        const int totalWidth = QFontMetrics(font).horizontalAdvance(total) + 2;
        painter->setPen(totalColour(rows->groupAt(row).total));
        painter->drawText(band, Qt::AlignRight | Qt::AlignVCenter, total);
        painter->setPen(theme::onSurface);
        const QRect label = band.adjusted(0, 0, -totalWidth - 12, 0);
        painter->drawText(
            label, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(rows->headerLabel(row), Qt::ElideRight, label.width()));
        painter->restore();
        return;
    }
    const TransactionCardContent* content = rows->content(row);
    if (!content) return;
    TransactionCardMetrics& metrics = rows->metrics(view_->font());
    // The same rectangle as in cardLayout(); if the two differed, the menu button would be drawn
    // in one place and answer the mouse in another.
    const QRect card(option.rect.left(), option.rect.top(), option.rect.width(),
                     option.rect.height() - kGap);
    const TransactionCardLayout layout = TransactionCardLayout::of(*content, card, metrics);
    TransactionCardPaint state;
    state.hovered = option.state & QStyle::State_MouseOver;
    state.focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
    state.buttonHovered = view_->hoveredButton_ == row;
    // The button also looks pressed while its menu is open. The menu carries its row as a
    // property, set in openMenu().
    state.buttonDown = view_->pressedButton_ == row ||
                       (view_->menu_ && view_->menu_->property("row").toInt() == row);
    paintTransactionCard(*painter, *content, layout, view_->font(), state);

    // In a register, the balance once the line is carried out, after its date.
    const QString balance = rows->balanceText(row);
    if (balance.isEmpty()) return;
    const QFont& small = metrics.font(TransactionCardMetrics::Small);
    const QFontMetrics measure(small);
    // The balance shares the date's line. With text starting at 60 and a date 90 wide, it starts
    // at 60 + 90 + 14 = 164 and the dot is centred in the 8 pixels from 154. If the text area is
    // 300 wide, 60 + 300 - 164 = 196 remain, and the balance is elided to that.
    const int left = layout.textLeft + measure.horizontalAdvance(content->date) + 14;
    const int width = layout.textLeft + layout.textWidth - left;
    if (width <= 0) return;
    const QRect line(left, layout.dateTop, width,
                     metrics.lineHeight(TransactionCardMetrics::Small));
    painter->save();
    painter->setFont(small);
    painter->setPen(theme::outlineVariant);
    painter->drawText(QRect(left - 10, line.top(), 8, line.height()), Qt::AlignCenter,
                      QStringLiteral("·"));
    painter->setPen(theme::onSurfaceVariant);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      measure.elidedText(balance, Qt::ElideRight, width));
    painter->restore();
}

// ---------------------------------------------------------------------------------------------------

HistoryListView::HistoryListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("historyList"));
    setAccessibleName(QStringLiteral("Transactions trouvées"));
    model_ = new HistoryListModel(this);
    // The model has to be set before anyone asks for selectionModel(), since setModel() creates a
    // new one; HistoryScreen connects to it after this constructor has run.
    setModel(model_);
    setItemDelegate(new HistoryDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    // Nothing is ever selected: the current index alone marks the keyboard's line, which is why it
    // is moved with NoUpdate throughout.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each row's height comes from a table of a few kinds of rows: laying out every row asks no
    // text to be measured.
    setUniformItemSizes(false);
    // Rows are as wide as the viewport, so they have to be laid out again when it is resized.
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    // A menu acts on the line it was opened on; the list changing under it closes it.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        closeMenu();
        // These are row numbers, and after the reset the same number can be another line or a
        // header.
        hoveredButton_ = pressedButton_ = -1;
    });
}

// Lays the card out where it stands now, in viewport coordinates that change with scrolling, so
// the result is for immediate use. A row with no content gives an empty layout.
TransactionCardLayout HistoryListView::cardLayout(int row) const {
    const TransactionCardContent* content = model_->content(row);
    if (!content) return {};
    const QRect rect = visualRect(model_->index(row, 0));
    return TransactionCardLayout::of(
        *content, QRect(rect.left(), rect.top(), rect.width(), rect.height() - kGap),
        model_->metrics(font()));
}

// A negative row asks for the first line, found after the leading header. A header or a row past
// the end is ignored, and so is a list with no lines. Moving the current index also tells the
// screen, through currentChanged, which line to remember.
void HistoryListView::setCurrentLine(int row) {
    if (row < 0) {
        row = 0;
        while (row < model_->rowCount() && model_->isHeader(row)) ++row;
    }
    if (row >= model_->rowCount() || model_->isHeader(row)) return;
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

// Opens the menu for one card and holds at most one: asking again for the same row leaves the open
// menu alone, and another row closes it first. The actions are turned into this view's signals, so
// the view itself changes no transaction.
void HistoryListView::openMenu(int row) {
    if (row < 0 || row >= model_->rowCount() || model_->isHeader(row)) return;
    const std::optional<Transaction> line = model_->lineAt(row);
    if (!line) return;
    if (menu_) {
        if (menu_->property("row").toInt() == row) return;
        closeMenu();
    }
    // Scrolling comes before the rectangles are read, because they are viewport coordinates and
    // the menu would otherwise appear where the card used to be.
    scrollTo(model_->index(row, 0));
    TransactionMenuActions actions;
    actions.duplicate = [this](const Transaction& t) { emit duplicateRequested(t); };
    actions.edit = [this](const Transaction& t) { emit editRequested(t); };
    actions.createRule = [this](const Transaction& t) { emit createRuleRequested(t); };
    actions.remove = [this](const Transaction& t) { emit deleteRequested(t); };
    const QRect rowRect = visualRect(model_->index(row, 0));
    const QRect button = cardLayout(row).menuButton;
    QMenu* menu = popUpTransactionMenu(
        this, *line, std::move(actions),
        viewport()->mapToGlobal(QPoint(button.right() + 1, button.bottom() + 1)));
    // Both paint() and the test for an already open menu read this row back.
    menu->setProperty("row", row);
    // Once the menu is gone, the card is painted again so that its button no longer looks pressed.
    // The viewport is the context object, so the function is not called after the viewport's end.
    connect(menu, &QObject::destroyed, viewport(),
            [this, rowRect] { viewport()->update(rowRect); });
    menu_ = menu;
    viewport()->update(rowRect);
}

void HistoryListView::closeMenu() {
    if (!menu_) return;
    // The actions are cut off from this view before the menu closes, so they can no longer call
    // into it for a line that is about to change.
    for (QAction* action : menu_->actions()) action->disconnect(this);
    menu_->close();
    menu_ = nullptr;
}

// Accepts -1, which keyPressEvent() passes when there is no current line, and ignores headers, so
// callers need not check. The transaction is a local copy that lives until the slots have
// returned.
void HistoryListView::open(int row) {
    if (row < 0 || row >= model_->rowCount() || model_->isHeader(row)) return;
    if (const std::optional<Transaction> line = model_->lineAt(row)) emit lineOpened(*line);
}

// Gives the row whose menu button is under a viewport point, or -1 for a header, empty space or
// the rest of a card. Hover, press, release, double click and tooltip all rely on this one test.
int HistoryListView::buttonRowAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || model_->isHeader(index.row())) return -1;
    return cardLayout(index.row()).menuButton.contains(point) ? index.row() : -1;
}

// Called on each mouse move, so it does nothing while the button stays the same. On a change it
// repaints both the card left and the card entered; -1 stands for no button and has no card to
// repaint.
void HistoryListView::setHoveredButton(int row) {
    if (row == hoveredButton_) return;
    for (int old : {hoveredButton_, row})
        if (old >= 0 && old < model_->rowCount())
            viewport()->update(visualRect(model_->index(old, 0)));
    hoveredButton_ = row;
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Corrects a base move that ends on a header. With rows header, line, line, header, line, Down
// from row 2 reaches 3 and goes on to 4, and Up from row 4 reaches 3 and goes back to 2. Home
// lands on row 0 and counts as forward, so it gives row 1.
QModelIndex HistoryListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex next = QListView::moveCursor(action, modifiers);
    if (!next.isValid() || !model_->isHeader(next.row())) return next;
    // A header is passed over, in the direction of the move; past the end, the line stays.
    const bool back =
        action == MoveUp || action == MovePageUp || action == MovePrevious || action == MoveLeft;
    const int step = back ? -1 : 1;
    int row = next.row();
    while (row >= 0 && row < model_->rowCount() && model_->isHeader(row)) row += step;
    if (row < 0) {
        // Back past the first header (Up on the first line, Page Up near the top): the first
        // line, scrolled to the top so that the header shows.
        verticalScrollBar()->setValue(0);
        row = 0;
        while (row < model_->rowCount() && model_->isHeader(row)) ++row;
    }
    if (row >= model_->rowCount()) return currentIndex();
    return model_->index(row, 0);
}

void HistoryListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // A month's first line is shown with its header, its month and total in sight.
    const int row = index.isValid() ? index.row() : -1;
    if (row > 0 && row < model_->rowCount() && model_->isHeader(row - 1) &&
        (hint == EnsureVisible || hint == PositionAtTop)) {
        // The header is scrolled into sight first and the line after it, so the line has the last
        // word if both do not fit. For PositionAtTop the second step is left out, as it would push
        // the header off the top.
        QListView::scrollTo(model_->index(row - 1, 0), hint);
        if (hint == PositionAtTop) return;
    }
    QListView::scrollTo(index, hint);
}

void HistoryListView::keyPressEvent(QKeyEvent* event) {
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // The Enter key of the numeric keypad arrives with KeypadModifier set, and has to count as
    // plain too.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) ||
        (event->key() == Qt::Key_Space && plain)) {
        openMenu(current);
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        open(current);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // An ignored key event goes on to the parent widget, where HistoryScreen::keyPressEvent()
        // handles Escape.
        event->ignore();  // for the screen, which closes
        return;
    }
    QListView::keyPressEvent(event);
}

void HistoryListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The keyboard lands on a line, ringed; a click picks its own.
    if (event->reason() != Qt::MouseFocusReason &&
        (!currentIndex().isValid() || model_->isHeader(currentIndex().row())))
        setCurrentLine(-1);
}

// A press on a card's menu button is kept from QListView and only remembered; the menu opens on
// release. Other presses on a card go to the base class, which makes it the current line.
void HistoryListView::mousePressEvent(QMouseEvent* event) {
    const int button =
        event->button() == Qt::LeftButton ? buttonRowAt(event->position().toPoint()) : -1;
    if (button >= 0) {
        pressedButton_ = button;
        selectionModel()->setCurrentIndex(model_->index(button, 0), QItemSelectionModel::NoUpdate);
        viewport()->update(visualRect(model_->index(button, 0)));
        event->accept();
        return;
    }
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && model_->isHeader(at.row())) {
        event->accept();  // a header is no line to choose
        return;
    }
    QListView::mousePressEvent(event);
}

// The menu opens only if the left button is let go over the same card's button, so sliding off
// before releasing cancels the press. The remembered row is cleared first, whichever way it ends.
void HistoryListView::mouseReleaseEvent(QMouseEvent* event) {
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

void HistoryListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QListView::mouseDoubleClickEvent(event);
    // Two quick presses of a card's button are two presses, not a double click on the card.
    if (buttonRowAt(event->position().toPoint()) >= 0) {
        // Qt sends a double click event in place of the second press, so it is passed on as a
        // press; the release that follows then finds a remembered button.
        mousePressEvent(event);
        return;
    }
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid()) open(at.row());
    event->accept();
}

void HistoryListView::mouseMoveEvent(QMouseEvent* event) {
    setHoveredButton(buttonRowAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void HistoryListView::leaveEvent(QEvent* event) {
    setHoveredButton(-1);
    QListView::leaveEvent(event);
}

void HistoryListView::contextMenuEvent(QContextMenuEvent* event) {
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    // From the keyboard the event's position says nothing about which line is meant, so the
    // current line is used.
    const QModelIndex index = mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || model_->isHeader(index.row())) return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    openMenu(index.row());
    event->accept();
}

bool HistoryListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (buttonRowAt(help->pos()) >= 0) {
            // Shown in place of the row's own tooltip, which is the whole card read as a sentence.
            QToolTip::showText(help->globalPos(), QStringLiteral("Plus d’actions"), viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

// ---------------------------------------------------------------------------------------------------

HistoryScreen::HistoryScreen(HomePageState& state, HistoryScreenSetup setup, const QString& query,
                             QWidget* parent)
    : QWidget(parent), state_(&state), setup_(std::move(setup)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = makeLabel(setup_.title, this, "historyTitle", theme::onSurface, 20, 700);
    subtitle_ = makeLabel(QString(), this, "historySubtitle", tones::mutedText, 14);
    subtitle_->setVisible(false);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    top->addLayout(titles, 1);
    layout->addLayout(top);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("historySearchField"));
    field_->setPlaceholderText(setup_.searchPlaceholder);
    // The field has no visible label, and a screen reader may not read out a placeholder, so the
    // same text is given as its name.
    field_->setAccessibleName(setup_.searchPlaceholder);
    field_->addAction(icons::icon(QStringLiteral("search"), theme::onSurfaceVariant),
                      QLineEdit::LeadingPosition);
    QAction* clear = field_->addAction(
        icons::icon(QStringLiteral("close"), theme::onSurfaceVariant), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearHistorySearchAction"));
    clear->setToolTip(QStringLiteral("Effacer la recherche"));
    clear->setVisible(false);
    layout->addWidget(field_);

    count_ = makeLabel(QString(), this, "historyCount", tones::mutedText, 14, 600);
    layout->addWidget(count_);

    list_ = new HistoryListView(this);
    layout->addWidget(list_, 1);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("historyEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(24, 36, 24, 24);
    emptyLayout->setSpacing(10);
    emptyLayout->addWidget(
        new IconLabel(QStringLiteral("manage_search"), 46, theme::outline, empty_), 0,
        Qt::AlignHCenter);
    emptyText_ = makeLabel(QString(), empty_, "historyEmptyText", tones::mutedText, 15);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch(1);
    layout->addWidget(empty_, 1);

    // Made last, so that the keyboard meets it after the field and the list.
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("historyCloseButton"));
    close->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
    close->setIcon(icons::icon(QStringLiteral("close"), theme::onSurfaceVariant));
    close->setIconSize(QSize(22, 22));
    close->setFixedSize(40, 40);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("Fermer"));
    close->setAccessibleName(QStringLiteral("Fermer"));
    top->addWidget(close, 0, Qt::AlignTop);

    // Focus given to the screen goes to the search field, so the user can type at once.
    setFocusProxy(field_);
    // The screen sees the list's keys first, which lets eventFilter() send typed letters to the
    // search field.
    list_->installEventFilter(this);
    connect(close, &QToolButton::clicked, this, &HistoryScreen::finish);
    connect(clear, &QAction::triggered, field_, &QLineEdit::clear);
    // Clearing the field, inserting letters typed on the list and setting the first query all end
    // up here, so the results follow the text by whichever way it changes.
    connect(field_, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        search(text);
    });
    // Enter or the down arrow in the field go to the first line found.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (list_->isVisible()) list_->setFocus(Qt::TabFocusReason);
    });
    field_->installEventFilter(this);

    connect(list_, &HistoryListView::lineOpened, this, [this](const Transaction& line) {
        // Everything needed later is copied out before finish(), which may lead to this screen
        // being destroyed. After that call no member is touched, and the guarded pointer tells
        // whether the state still exists.
        const QPointer<HomePageState> state = state_;
        const auto openLine = setup_.openLine;
        const QString query = field_->text().trimmed();
        finish();  // before the state moves: nothing is computed again for a screen that goes
        if (state && openLine) openLine(*state, line, query);
    });
    // Ties a signal of the list to one callback of lineActions, named by a member pointer and
    // looked up when the signal comes. An unset callback makes the menu choice do nothing.
    const auto route = [this](auto signal, std::function<void(Transaction)> MonthPageActions::*to) {
        connect(list_, signal, this, [this, to](const Transaction& line) {
            if (const auto& action = setup_.lineActions.*to) action(line);
        });
    };
    route(&HistoryListView::editRequested, &MonthPageActions::editTransaction);
    route(&HistoryListView::duplicateRequested, &MonthPageActions::duplicateTransaction);
    route(&HistoryListView::deleteRequested, &MonthPageActions::deleteTransaction);
    route(&HistoryListView::createRuleRequested, &MonthPageActions::createRule);

    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentChanged(current); });
    connect(&state, &HomePageState::changed, this, &HistoryScreen::stateChanged);
    connect(&state, &QObject::destroyed, this, &HistoryScreen::stateGone);

    // Builds the index that search() needs, so it comes before the query is set. It can also find
    // that the subject is gone and finish the screen at once, hence the test that follows.
    stateChanged();
    if (finished_) return;
    field_->setText(query);
    // setText() emits textChanged only when the text differs. The field starts empty, so an empty
    // query sends no signal and the search must be called directly.
    if (query.isEmpty()) search(query);
}

HistoryScreen::~HistoryScreen() = default;

QSize HistoryScreen::sizeHint() const {
    // As tall as the sheet allows: the list scrolls inside, and the sheet keeps its height while
    // the results come and go.
    return {kSheetWidth, 4000};
}

// Runs once however often it is called: the flag is set first, so closing the sheet cannot bring
// it round again and finished() is emitted a single time. The state is disconnected early, so its
// later changes do not rebuild a list that is going away.
void HistoryScreen::finish() {
    if (finished_) return;
    finished_ = true;
    if (state_) disconnect(state_, nullptr, this, nullptr);
    list_->closeMenu();
    if (BottomSheet* sheet = BottomSheet::of(this)) sheet->close();
    emit finished();
}

// True from the moment either side has begun to close: this screen through finish(), or the sheet
// on its own, which finish() would not know about.
bool HistoryScreen::isClosing() const {
    if (finished_) return true;
    const BottomSheet* sheet = BottomSheet::of(parentWidget());
    return sheet && sheet->isClosed();
}

void HistoryScreen::stateGone() {
    // The lines' list went with it: nothing may be read from it any more.
    list_->rows()->clear();
    index_.reset();
    // The search works through a plain pointer to the index, which does not keep it alive, so it
    // has to be let go together with it.
    search_.reset(nullptr);
    finish();
}

// Runs on each change of the state and decides whether the lines have to be read again. The
// subtitle is brought up to date each time, and a subtitle that comes back empty as an optional
// means there is nothing left to show, so the screen closes.
void HistoryScreen::stateChanged() {
    if (!state_ || finished_) return;
    if (setup_.subtitle) {
        const std::optional<QString> subtitle = setup_.subtitle(*state_);
        if (!subtitle) {
            stateGone();
            return;
        }
        if (subtitle_->text() != *subtitle) subtitle_->setText(*subtitle);
        subtitle_->setVisible(!subtitle->isEmpty());
    }
    // Filters, the month or the tab changing leave the lines as they are.
    const quint64 revision = state_->monthLinesRevision();
    const size_t size = state_->transactions().size();
    // A rebuild reads each transaction again and resets the list, so it is skipped while both the
    // revision and the number of lines are those of the last build.
    if (index_ && revision == builtRevision_ && size == builtSize_) return;
    rebuild();
}

// Gives the keyboard's line as an entry, because a new search changes its row but not its entry.
// It holds only until the index is rebuilt; rebuild() goes by the transaction's id instead.
std::optional<uint32_t> HistoryScreen::currentEntry() const {
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid()) return std::nullopt;
    const int entry = list_->rows()->entryAt(current.row());
    if (entry < 0) return std::nullopt;
    return uint32_t(entry);
}

void HistoryScreen::currentChanged(const QModelIndex& current) {
    // Read now, while the model and the list agree: a reload replaces the list first.
    if (!current.isValid()) return;
    const std::optional<Transaction> line = list_->rows()->lineAt(current.row());
    if (!line) return;
    currentId_ = line->id;
    const QDate day = line->transactionDate.date();
    // An undated line is filed under kNoDay, so rebuild() can still look it up with
    // entriesOnDay().
    currentDay_ = day.isValid() ? day.toJulianDay() : TransactionList::kNoDay;
}

// Makes the index, the results and the rows again from the state, then puts the keyboard back on
// its line. Entries are numbered anew, so the line is recognised by its id. The old row, id and
// day are read first, since the reset in setIndex() drops the current index.
void HistoryScreen::rebuild() {
    const HomePageState& state = *state_;
    const TransactionList& list = state.transactions();
    const int currentRow = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
    // The remembered id outlives the line's being current, so it counts only if the list has a
    // current row now.
    const std::optional<QString> currentId = currentRow >= 0 ? currentId_ : std::nullopt;
    const qint64 currentDay = currentDay_;

    index_ = std::make_shared<HistoryIndex>(setup_.makeIndex(state));
    builtRevision_ = state.monthLinesRevision();
    builtSize_ = list.size();
    search_.reset(index_.get());
    const QString query = field_->text();
    const std::vector<uint32_t>& found = search_.search(query);

    const QPointer<HomePageState> owner = state_;
    HistoryListModel::Lines lines;
    lines.line = [owner](uint32_t position) -> std::optional<Transaction> {
        // The model may ask for a line after the state has gone or its list has become shorter,
        // and gets nothing instead of reading past the end.
        if (!owner || position >= owner->transactions().size()) return std::nullopt;
        return owner->transactions()[position];
    };
    if (setup_.accountLabel) {
        const auto label = setup_.accountLabel;
        lines.accountLabel = [owner, label](const std::optional<QString>& id) {
            return owner ? label(*owner, id) : QString();
        };
    }
    // A blank query lists everything unless the setup has a hint for it, in which case the rows
    // stay empty and the hint is shown.
    const bool listed = !query.trimmed().isEmpty() || setup_.emptyQueryHint.isEmpty();
    list_->rows()->setIndex(index_, list, std::move(lines),
                            listed ? groupByMonth(*index_, found, setup_.totals) : HistoryRows());

    // The keyboard's line found again by its id, among the lines of its day.
    std::optional<uint32_t> keep;
    if (currentId) {
        // Only the entries of the line's former day are compared, not the whole history. A line
        // moved to another day is therefore not found and is treated like one that has gone.
        const auto [first, last] = index_->entriesOnDay(currentDay);
        for (size_t e = first; e < last && !keep; ++e)
            if (list[index_->position(e)].id == currentId) keep = uint32_t(e);
        // The line may still exist but no longer match the query, and then it has no row to go
        // back to.
        if (keep && list_->rows()->rowOfEntry(*keep) < 0) keep.reset();
    }
    show(list_->rows()->grouped(), keep);
    if (!keep && currentRow >= 0 && list_->rows()->rowCount() > 0) {
        // The line is gone: the keyboard stays about where it was.
        int row = qMin(currentRow, list_->rows()->rowCount() - 1);
        while (row > 0 && list_->rows()->isHeader(row)) --row;
        // If row 7 was current and 6 rows remain, row 5 is tried, then the rows above it while
        // they are headers. Reaching row 0 on a header gives -1, which setCurrentLine() takes as
        // the first line.
        list_->setCurrentLine(list_->rows()->isHeader(row) ? -1 : row);
    }
}

// Runs the query on the existing index and swaps only the rows. It does nothing without an index,
// as after stateGone().
void HistoryScreen::search(const QString& text) {
    if (!index_) return;
    // Read before setRows(), whose reset clears the current index.
    const std::optional<uint32_t> keep = currentEntry();
    const std::vector<uint32_t>& found = search_.search(text);
    const bool listed = !text.trimmed().isEmpty() || setup_.emptyQueryHint.isEmpty();
    list_->rows()->setRows(listed ? groupByMonth(*index_, found, setup_.totals) : HistoryRows());
    show(list_->rows()->grouped(), keep);
}

// Brings the count, the list and the empty message into line with the rows just set. If the kept
// entry still has a row, it becomes current and is scrolled into sight; otherwise the list goes
// back to the top.
void HistoryScreen::show(const HistoryRows& rows, std::optional<uint32_t> keepEntry) {
    const QString query = field_->text().trimmed();
    const size_t lines = rows.lineCount();
    // A query of spaces alone counts as blank, as in search() and rebuild(), so the hint appears
    // exactly when they list nothing because of it.
    const bool hint = query.isEmpty() && !setup_.emptyQueryHint.isEmpty();
    QString count;
    if (hint)
        count = QString();
    else if (lines == 0)
        count = QStringLiteral("Aucun résultat");
    else if (query.isEmpty())
        count = lines == 1 ? QStringLiteral("1 transaction")
                           : QStringLiteral("%1 transactions").arg(lines);
    else
        count =
            lines == 1 ? QStringLiteral("1 résultat") : QStringLiteral("%1 résultats").arg(lines);
    if (count_->text() != count) count_->setText(count);
    count_->setVisible(!count.isEmpty());

    const bool any = lines > 0;
    if (!any) {
        emptyText_->setText(hint ? setup_.emptyQueryHint
                                 : (query.isEmpty()
                                        ? QStringLiteral("Aucune transaction.")
                                        : QStringLiteral("Aucune transaction ne correspond à « ") +
                                              query + QStringLiteral(" ».")));
    }
    // Asked before the list is hidden, because Qt takes the focus from a widget that is hidden.
    // The search field then gets it, and the user can go on typing.
    const bool listHadFocus = list_->hasFocus();
    list_->setVisible(any);
    empty_->setVisible(!any);
    if (listHadFocus && !any) field_->setFocus(Qt::OtherFocusReason);
    if (!any) return;
    if (keepEntry) {
        const int row = list_->rows()->rowOfEntry(*keepEntry);
        if (row >= 0) {
            list_->setCurrentLine(row);
            return;
        }
    }
    list_->scrollToTop();
}

bool HistoryScreen::event(QEvent* event) {
    // Ctrl+F is taken here before any shortcut: the home screen's own, beneath the sheet, would
    // make a shortcut of ours ambiguous, and neither would act.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Find)) {
        // Accepting the override makes Qt deliver the keys as an ordinary key press, which
        // keyPressEvent() then handles.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void HistoryScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        field_->setFocus(Qt::ShortcutFocusReason);
        // With the old query selected, the next letter typed replaces it.
        field_->selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Links the keyboard of the field and the list: Down in the field goes to the list, and a
// printable character on the list goes to the field. Space is left out because it opens the card's
// menu, and so are combinations with Ctrl, Alt or Meta.
bool HistoryScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == field_ && key->key() == Qt::Key_Down && list_->isVisible()) {
        list_->setFocus(Qt::TabFocusReason);
        return true;
    }
    // Letters typed on the list go on with the search.
    if (watched == list_ && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        key->text() != QStringLiteral(" ") &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        field_->setFocus(Qt::OtherFocusReason);
        // Puts the caret at the end and drops any selection, so the character is added to the
        // query and does not replace it.
        field_->end(false);
        field_->insert(key->text());
        // Taking the key here also keeps QListView from using it for its own search by typed
        // letters.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------

namespace {
// Waits for the sheet to close and drops its result, since callers only need to know that it is
// over.
QCoro::Task<> closedSheet(QCoro::Task<QVariant> showing) { co_await showing; }
QCoro::Task<> nothingShown() { co_return; }
}  // namespace

QCoro::Task<> showHistoryScreen(QWidget* over, HistoryScreen* screen) {
    // Not a coroutine itself: the sheet is open once this returns.
    if (!over) {
        // The screen was handed over to this function, so with nothing to show it on, it has to be
        // deleted here. The task returned is already complete.
        delete screen;
        return nothingShown();
    }
    // Comes before the lookups below, which can only find the sheet and its layer once the screen
    // has been placed in them.
    QCoro::Task<QVariant> showing = showBottomSheet(over, screen);
    // A list of cards wants more room than a form.
    if (BottomSheet* holder = BottomSheet::of(screen))
        if (auto* layer = qobject_cast<ModalLayer*>(holder->parentWidget()))
            layer->setMaxPanelWidth(kSheetWidth);
    screen->searchField()->setFocus(Qt::PopupFocusReason);
    return closedSheet(std::move(showing));
}

// Sets up the screen as a search over all months. With a hint set, nothing is listed until
// something is typed. The screen is returned without a parent, ready for showHistoryScreen() to
// take over.
HistoryScreen* makeHistorySearch(HomePageState& state, MonthPageActions actions,
                                 const QString& query) {
    HistoryScreenSetup setup;
    setup.title = QStringLiteral("Rechercher dans tout l’historique");
    setup.searchPlaceholder = QStringLiteral("Rechercher dans tous les mois");
    setup.emptyQueryHint = QStringLiteral(
        "Tapez un mot du titre ou de la catégorie : la recherche porte sur tous les mois, du plus "
        "récent au plus ancien.");
    setup.totals = HistoryTotals::LeaveOutBankTransfers;
    setup.makeIndex = [](const HomePageState& home) {
        return HistoryIndex::ofEveryLine(home.transactions());
    };
    setup.accountLabel = [](const HomePageState& home, const std::optional<QString>& id) {
        return home.bankLabelForId(id);
    };
    setup.openLine = [](HomePageState& home, const Transaction& line, const QString& query) {
        const QDate day = line.transactionDate.date();
        // An undated line belongs to no month page, so the home screen is left as it was.
        if (!day.isValid()) return;
        // The month page shows the month's lines that match, the chosen one among them.
        home.setSearchText(query);
        const MonthFilters filters{home.typeFilter(), home.categoryFilter(), home.searchQuery()};
        // The type and category filters are kept if the line passes them. If the home page shows
        // one category and the chosen line has another, both filters go back to showing
        // everything, or the line would be missing from its own month.
        if (!passesFilters(line, filters)) {
            home.setTypeFilter(QStringLiteral("Tous"));
            home.setCategoryFilter(QStringLiteral("Toutes"));
        }
        home.setSelectedMonth(day);
        home.setTabIndex(0);
    };
    setup.lineActions = std::move(actions);
    auto* screen = new HistoryScreen(state, std::move(setup), query);
    screen->setObjectName(QStringLiteral("historySearch"));
    return screen;
}

}  // namespace mivelo
