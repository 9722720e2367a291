// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QStyledItemDelegate>
#include <QTableView>

namespace mivelo {

class ImportLinesModel;

// Paints a statement line: the amount in green or red, a line left out in grey; edits the category
// with a drop-down of the person's categories.
class ImportLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

// The table of a statement's lines. Rows have one fixed height and columns fixed widths (the label
// takes the rest), so that 50,000 lines cost what the visible ones cost. From the keyboard: Space
// ticks or unticks the current line whatever its column, Enter edits its category.
class ImportLinesView : public QTableView {
    Q_OBJECT
public:
    explicit ImportLinesView(QWidget* parent = nullptr);

    void setLinesModel(ImportLinesModel* model);
    ImportLinesModel* linesModel() const { return model_; }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ImportLinesModel* model_ = nullptr;
};

}  // namespace mivelo
