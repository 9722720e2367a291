// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

namespace mivelo {

// One completed line as the banks page lists it, with the label of its account.
struct CompletedRow {
    Transaction transaction;
    QString accountLabel;
    bool operator==(const CompletedRow&) const = default;
};

// The completed lines of the banks page. Each row reads, for screen readers, as one sentence.
class CompletedTransactionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CompletedTransactionsModel(QObject* parent = nullptr);

    // Replaces the rows; nothing happens (no reset, no relayout) when they are the same.
    void setRows(std::vector<CompletedRow> rows);
    const CompletedRow& row(int index) const { return rows_[static_cast<size_t>(index)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // What a row says: its title ("Virement entrant"/"Virement sortant" for a transfer to or from a
    // person), the other side of such a transfer, the category, the account, the date, the amount.
    static QString rowTitle(const Transaction& transaction);
    static QString rowSentence(const CompletedRow& row);

private:
    std::vector<CompletedRow> rows_;
};

// Paints one completed line as a card: the direction badge, the text lines, the signed amount;
// a tint under the mouse and a ring on the keyboard's current row.
class CompletedTransactionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Height of the row at that width, the gap under it included.
    int rowHeight(const CompletedRow& row, int width, const QFont& base) const;
};

// The list itself: as tall as its rows (the page scrolls, not the list), painted by the delegate,
// so that hundreds of lines cost one paint of what is visible.
class CompletedTransactionsView : public QListView {
    Q_OBJECT
public:
    explicit CompletedTransactionsView(QWidget* parent = nullptr);

    CompletedTransactionsModel* rows() const { return model_; }
    void setRows(std::vector<CompletedRow> rows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateHeight();
    CompletedTransactionsModel* model_;
    CompletedTransactionDelegate* delegate_;
    int height_ = 0;
    bool scrollToCurrent_ = true;  // off while the mouse moves the current row
};

}  // namespace mivelo
