// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_lines_view.h"

#include "app/imports/import_lines_model.h"
#include "app/ui/theme.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>

namespace mivelo {

namespace {

// The colours of amounts on the month page: green for money in, red for money out.
const QColor kIncomeInk{0x2E, 0x7D, 0x32};
const QColor kExpenseInk{0xC6, 0x28, 0x28};
const QColor kLeftOutInk{0x8A, 0x90, 0x87};

constexpr int kRowHeight = 36;

}  // namespace

void ImportLineDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool included = index.data(ImportLinesModel::IncludedRole).toBool();
    QColor ink = theme::onSurface;
    if (index.column() == ImportLinesModel::AmountColumn)
        ink = index.data(ImportLinesModel::IsIncomeRole).toBool() ? kIncomeInk : kExpenseInk;
    if (!included && index.column() != ImportLinesModel::StatusColumn) ink = kLeftOutInk;
    option->palette.setColor(QPalette::Text, ink);
    option->palette.setColor(QPalette::HighlightedText, ink);
    if (index.column() == ImportLinesModel::AmountColumn) {
        option->font.setWeight(QFont::DemiBold);
    }
    if (index.column() == ImportLinesModel::LabelColumn) option->textElideMode = Qt::ElideRight;
}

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
    if (at >= 0) combo->setCurrentIndex(at);
}

void ImportLineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

void ImportLineDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
}

ImportLinesView::ImportLinesView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("importLines"));
    setAccessibleName(QStringLiteral("Opérations du relevé"));
    setItemDelegate(new ImportLineDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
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

    setStyleSheet(
        QStringLiteral(
            "QTableView { background: #FFFFFF; alternate-background-color: %1; border: 1px solid "
            "%2; border-radius: 12px; padding: 4px; selection-background-color: %3;"
            " selection-color: %4; outline: 0px; }"
            "QTableView:focus { border-color: %5; }"
            "QTableView::item { padding: 0px 8px; border: none; }"
            "QHeaderView { background: transparent; }"
            "QHeaderView::section { background: #FFFFFF; color: %6; border: none; border-bottom: "
            "1px solid %2; padding: 0px 8px; font-weight: 600; }")
            .arg(QColor(0xF7, 0xF9, 0xF5).name(), theme::cardBorder.name(),
                 theme::secondaryContainer.name(), theme::onSurface.name(), theme::primary.name(),
                 theme::onSurfaceVariant.name()));
}

void ImportLinesView::setLinesModel(ImportLinesModel* model) {
    model_ = model;
    setModel(model);
    QHeaderView* columns = horizontalHeader();
    const QFontMetrics fm(font());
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
    columns->setSectionResizeMode(ImportLinesModel::LabelColumn, QHeaderView::Stretch);
}

QSize ImportLinesView::sizeHint() const {
    // About twelve lines in sight, fewer for a short statement.
    const int lines = model_ ? qBound(4, model_->rowCount(), 12) : 8;
    const int height = horizontalHeader()->height() + lines * kRowHeight + 2 * frameWidth() + 4;
    return {860, height};
}

void ImportLinesView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (model_ && current.isValid() && state() != QAbstractItemView::EditingState &&
        event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            model_->toggleIncluded(current.row());
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            const QModelIndex category =
                model_->index(current.row(), ImportLinesModel::CategoryColumn);
            setCurrentIndex(category);
            edit(category);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

}  // namespace mivelo
