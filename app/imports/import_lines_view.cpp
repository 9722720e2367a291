// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_lines_view.h"

#include "app/api/formatting.h"
#include "app/imports/import_lines_model.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace mivelo {

namespace {

// Shows the import lines in a table whose cells are painted by hand and whose edits go straight
// back to the model. The delegate reads the rows from `ImportLinesModel`, turns a click on the
// status cell into a check state, and offers a combo box for the category; the view adds the
// keyboard's way to both. Each edit ends in the model, whose `dataChanged` makes the view repaint.
// `setLinesModel` must be called before the columns have their widths, and the view's preferred
// height follows the model's row count.
const QColor kLeftOutInk{0x8A, 0x90, 0x87};
// The same tint is written again in the view's style sheet; the two must be changed together.
const QColor kAlternateRow{0xF7, 0xF9, 0xF5};

// Sets the rows' height and the header's least height, and `sizeHint` multiplies by it, so all
// three stay in agreement.
constexpr int kRowHeight = 36;
constexpr int kCellPadding = 8;
constexpr int kBoxSize = 16;

}  // namespace

void ImportLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // Painted here rather than through the style: the application's style sheet would look up its
    // rules for every cell, which made a scroll step of the long table cost most of a frame.
    const int row = index.row();
    // The cast needs the model itself: behind a proxy model it would give null and the cells would
    // stay unpainted.
    const auto* model = qobject_cast<const ImportLinesModel*>(index.model());
    if (!model || row >= model->rowCount()) return;
    const PreviewLine& line = model->line(row);
    const bool included = model->isIncluded(row);
    const bool selected = option.state & QStyle::State_Selected;
    const QRect cell = option.rect;
    // The painter is shared with the cells that follow; the matching `restore` undoes the pen,
    // brush, font and rendering hints set here.
    painter->save();
    // Selection wins over the stripe. Rows count from 0, so the second, fourth and later even
    // lines are tinted.
    painter->fillRect(cell, selected       ? theme::secondaryContainer
                            : row % 2 == 1 ? kAlternateRow
                                           : theme::surface);

    QRect text = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
    QColor ink = included ? theme::onSurface : kLeftOutInk;
    QFont font = option.font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString shown;
    switch (index.column()) {
        case ImportLinesModel::StatusColumn: {
            // The half pixel puts the outline on pixel centres, which keeps its edges crisp under
            // antialiasing. In a cell at the origin, 36 px high, the centre is y = 17, so the box
            // runs from 17 - 8 + 0.5 = 9.5 to 24.5, and from x = 8.5 to 23.5.
            const QRectF box(text.left() + 0.5, cell.center().y() - kBoxSize / 2.0 + 0.5,
                             kBoxSize - 1, kBoxSize - 1);
            painter->setRenderHint(QPainter::Antialiasing);
            if (included) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(theme::primary);
                painter->drawRoundedRect(box, 3, 3);
                QPen tick(theme::onPrimary, 2.0);
                tick.setCapStyle(Qt::RoundCap);
                tick.setJoinStyle(Qt::RoundJoin);
                painter->setPen(tick);
                // Within the 15 px box the tick goes from (3.5, 8) down to (6.5, 11.5) and up to
                // (12, 4), measured from its top left corner.
                const QPointF marks[] = {{box.left() + 3.5, box.center().y() + 0.5},
                                         {box.left() + 6.5, box.bottom() - 3.5},
                                         {box.right() - 3.0, box.top() + 4.0}};
                painter->drawPolyline(marks, 3);
            } else {
                painter->setPen(QPen(theme::outline, 1.5));
                painter->setBrush(theme::surface);
                painter->drawRoundedRect(box, 3, 3);
            }
            painter->setRenderHint(QPainter::Antialiasing, false);
            // The label starts after the box and an 8 px gap: 8 + 16 + 8 = 32 px from the cell's
            // left edge.
            text.setLeft(text.left() + kBoxSize + 8);
            shown = lineStatusLabel(line.status);
            // The status stays in full ink on an unticked line too, since it tells why the line is
            // left out.
            ink = theme::onSurface;
            break;
        }
        case ImportLinesModel::DateColumn:
            shown = formatDate(line.date);
            break;
        case ImportLinesModel::LabelColumn:
            shown = line.title;
            break;
        case ImportLinesModel::AmountColumn:
            // Taken through the model's `data`, which adds the sign to the amount; `line.amount`
            // alone does not carry it.
            shown = index.data(Qt::DisplayRole).toString();
            // Only a ticked line gets the income or expense colour; an unticked one keeps the grey
            // of its other cells.
            if (included) ink = line.isIncome ? tones::incomeText : tones::expenseText;
            font.setWeight(QFont::DemiBold);
            alignment = Qt::AlignRight | Qt::AlignVCenter;
            break;
        case ImportLinesModel::CategoryColumn:
            shown = model->category(row);
            break;
        default:
            break;
    }
    painter->setFont(font);
    painter->setPen(ink);
    const QFontMetrics metrics(font);
    painter->drawText(text, int(alignment),
                      metrics.elidedText(shown, Qt::ElideRight, text.width()));
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's cell: a ring inside it.
        painter->setPen(QPen(theme::primary, 1));
        painter->setBrush(Qt::NoBrush);
        // `drawRect` with a 1 px pen reaches one pixel beyond the rectangle on the right and at
        // the bottom; the -1 keeps the ring inside the cell, where the neighbours do not paint
        // over it.
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

bool ImportLineDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    // A click anywhere on the status cell ticks or unticks the line: a larger target than the box.
    if (index.column() == ImportLinesModel::StatusColumn &&
        event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            option.rect.contains(mouse->position().toPoint())) {
            // The new state is the reverse of what the model holds now. `setData` receives it as a
            // check state, the form in which it accepts a tick.
            const bool included = index.data(ImportLinesModel::IncludedRole).toBool();
            return model->setData(index, included ? Qt::Unchecked : Qt::Checked,
                                  Qt::CheckStateRole);
        }
    }
    if (index.column() == ImportLinesModel::StatusColumn &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        return true;  // taken, so that a double click does not tick twice
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Returns null outside the category column, which means no editor. The combo box is filled once,
// when it is created, so it shows the choices as they were at that moment.
QWidget* ImportLineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    if (index.column() != ImportLinesModel::CategoryColumn) return nullptr;
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("categoryEditor"));
    combo->setAccessibleName(QStringLiteral("Catégorie"));
    // A field the size of the cell: the sheets' tall fields do not fit in a row.
    combo->setStyleSheet(
        QStringLiteral("QComboBox { padding: 0px 8px; min-height: 0px; border-radius: 6px; }"
                       " QComboBox:focus { padding: 0px 7px; }"));
    combo->addItems(index.data(ImportLinesModel::CategoryChoicesRole).toStringList());
    // A choice made in the open list is taken at once.
    auto* self = const_cast<ImportLineDelegate*>(this);
    // `activated` fires only for the user's own choice, not when `setEditorData` sets the index,
    // so opening the editor commits nothing. The commit must precede the closing: it makes the
    // view call `setModelData` while the combo box still exists.
    connect(combo, &QComboBox::activated, self, [self, combo] {
        emit self->commitData(combo);
        emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
    });
    return combo;
}

void ImportLineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return;
    const int at = combo->findText(index.data(Qt::EditRole).toString());
    // When the name is not found the combo box keeps its own first entry. `categoryChoices` adds
    // the line's current category, so this concerns only a line whose category is empty.
    if (at >= 0) combo->setCurrentIndex(at);
}

// The model decides what to do with the text: it refuses an empty name, and takes the proposed
// category as no choice at all.
void ImportLineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

void ImportLineDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    // Two pixels are left free on each side, so a row of 36 px holds a field of 32 px.
    editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
}

ImportLinesView::ImportLinesView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("importLines"));
    setAccessibleName(QStringLiteral("Opérations du relevé"));
    // The view does not take ownership of its delegate; the parent passed here frees it.
    setItemDelegate(new ImportLineDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(false);  // the delegate paints the rows' tints
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);  // Tab leaves the table for the next control

    // Fixed heights and widths: nothing is measured row by row.
    QHeaderView* rows = verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setMinimumSectionSize(kRowHeight);
    QHeaderView* columns = horizontalHeader();
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setMinimumHeight(kRowHeight);

    // The sections' 8 px side padding equals `kCellPadding`, so the column titles line up with the
    // text below them. The selection colour matches the one the delegate paints.
    setStyleSheet(
        QStringLiteral(
            "QTableView { background: #FFFFFF; alternate-background-color: %1; border: 1px solid "
            "%2; border-radius: 12px; padding: 4px; selection-background-color: %3;"
            " selection-color: %4; outline: 0px; }"
            "QTableView:focus { border-color: %5; }"
            "QHeaderView { background: transparent; }"
            "QHeaderView::section { background: #FFFFFF; color: %6; border: none; border-bottom: "
            "1px solid %2; padding: 0px 8px; font-weight: 600; }")
            .arg(QColor(0xF7, 0xF9, 0xF5).name(), theme::cardBorder.name(),
                 theme::secondaryContainer.name(), theme::onSurface.name(), theme::primary.name(),
                 theme::onSurfaceVariant.name()));
}

// Keeps the typed pointer beside the view's own, for the row count and for toggling. Meant to be
// called once per view: each call adds a connection.
void ImportLinesView::setLinesModel(ImportLinesModel* model) {
    model_ = model;
    // Comes before the column settings: the header has no sections to size until a model provides
    // its columns.
    setModel(model);
    // The preferred height follows the number of lines: the sheet grows when they arrive.
    connect(model, &QAbstractItemModel::modelReset, this, &QWidget::updateGeometry);
    QHeaderView* columns = horizontalHeader();
    const QFontMetrics fm(font());
    // The extra width covers more than the text. For the status, 32 px lie before the label and 8
    // after it, 40 of the 56 added, which leaves 16 to spare.
    const auto fixed = [&](int column, int width) {
        columns->setSectionResizeMode(column, QHeaderView::Fixed);
        columns->resizeSection(column, width);
    };
    // Wide enough for the longest status and the largest amounts, measured once on their texts.
    fixed(ImportLinesModel::StatusColumn,
          fm.horizontalAdvance(QStringLiteral("Doublon probable")) + 56);
    fixed(ImportLinesModel::DateColumn, fm.horizontalAdvance(QStringLiteral("00/00/0000")) + 28);
    fixed(ImportLinesModel::AmountColumn,
          fm.horizontalAdvance(QStringLiteral("-000000,00 €")) + 32);
    fixed(ImportLinesModel::CategoryColumn,
          fm.horizontalAdvance(QStringLiteral("Transfert bancaire")) + 40);
    // The label takes the width that remains. A title too long for it is elided by the delegate
    // and can be read whole in the tooltip.
    columns->setSectionResizeMode(ImportLinesModel::LabelColumn, QHeaderView::Stretch);
}

// The line count is held between 4 and 12: a statement of 3 lines gets the height of 4, one of 320
// that of 12, or 12 × 36 = 432 px plus header and frame. Without a model it counts 8 lines.
QSize ImportLinesView::sizeHint() const {
    // About twelve lines in sight, fewer for a short statement.
    const int lines = model_ ? qBound(4, model_->rowCount(), 12) : 8;
    const int height = horizontalHeader()->height() + lines * kRowHeight + 2 * frameWidth() + 4;
    return {860, height};
}

// Keys are handled here only with a current cell, no modifier and no open editor; otherwise they
// go to the table's usual handling.
void ImportLinesView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (model_ && current.isValid() && state() != QAbstractItemView::EditingState &&
        event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            // Acts on the current line whichever column holds the focus, so the status cell need
            // not be reached first.
            model_->toggleIncluded(current.row());
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            const QModelIndex category =
                model_->index(current.row(), ImportLinesModel::CategoryColumn);
            // The category cell becomes current before its editor opens, so the keyboard's
            // position is there once the editor closes. The event is then accepted and not passed
            // on, which keeps Return from also reaching the surrounding dialog.
            setCurrentIndex(category);
            edit(category);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

}  // namespace mivelo
