// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/ui/transaction_card.h"

#include <QAbstractListModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <vector>

namespace mivelo {

// One line of a transaction list, with the label of its account (empty without one).
struct TransactionRow {
    Transaction transaction;
    QString accountLabel;
    bool operator==(const TransactionRow&) const = default;
};

// A month's lines, of which the list shows some (those the filters let through), in list order.
// The filters only change which lines are shown: what each card says and its height are kept per
// line of the month, so that a search costs no new text layout.
class TransactionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // What a row gives besides its sentence (AccessibleTextRole, ToolTipRole) and its title.
    enum Role {
        TransferRole = Qt::UserRole + 1,
        CategoryRole,
        AccountRole,
        DateRole,
        AmountRole,
        BadgeIconRole,
        BadgeFillRole,
    };

    explicit TransactionListModel(QObject* parent = nullptr);

    // Replaces the lines and which of them are shown (positions in `rows`, in order). Nothing
    // happens (no reset, no relayout) when both are the same; returns whether anything changed.
    bool setRows(std::vector<TransactionRow> rows, std::vector<size_t> shown);
    // The same lines, other ones shown.
    bool setShown(std::vector<size_t> shown);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const TransactionRow& row(int index) const { return rows_[shown_[static_cast<size_t>(index)]]; }
    // What the row's card says, made when first asked (that is, when the card is first painted).
    const TransactionCardContent& content(int index) const;
    // Height of a row at that width and font, the gap under it included; kept until the width,
    // the font or the lines change. Measured from the line alone, without making its content.
    int rowHeight(int index, int width, const QFont& font) const;
    // The cards' fonts and the widths of their texts in that font, kept while the font stays.
    TransactionCardMetrics& metrics(const QFont& font) const;

private:
    std::vector<TransactionRow> rows_;
    std::vector<size_t> shown_;
    mutable std::vector<std::optional<TransactionCardContent>>
        contents_;                      // per line of rows_, made when first asked
    mutable std::vector<int> heights_;  // per line of rows_, 0: not yet measured
    mutable int heightsWidth_ = -1;
    mutable std::optional<TransactionCardMetrics> metrics_;
};

// What a line's menu does; each is handed the line as it was when the menu opened.
struct TransactionMenuActions {
    std::function<void(const Transaction&)> duplicate, edit, createRule, remove;
};

// The menu of one line's card: "Dupliquer", "Modifier", "Créer une règle" but on a transfer's
// line, and "Supprimer". A child of `owner` named "transactionMenu" that deletes itself once
// closed, opened without waiting for a choice with its top right corner at `topRight` (global).
// Its actions run with `owner` as their context: disconnecting them from it cuts them off.
QMenu* popUpTransactionMenu(QWidget* owner, const Transaction& line, TransactionMenuActions actions,
                            QPoint topRight);

class TransactionListView;

// Paints a row as a transaction card; the row's height comes from the model's cache.
class TransactionCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TransactionCardDelegate(TransactionListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TransactionListView* view_;
};

// A list of transaction cards painted by the delegate, as tall as its rows (the page scrolls, not
// the list): only the rows in sight are painted, and no row is a widget. Each card has a menu
// ("Dupliquer", "Modifier", "Créer une règle" but on a transfer's line, "Supprimer") opened by its painted button, a right click, or from the
// keyboard (Enter, Space, the menu key, Shift+F10) on the current row; arrow keys move that row.
class TransactionListView : public QListView {
    Q_OBJECT
public:
    explicit TransactionListView(QWidget* parent = nullptr);

    TransactionListModel* rows() const { return model_; }
    // See TransactionListModel::setRows. A menu open on a card closes when the lines change: it
    // would act on a line the person may no longer see.
    void setRows(std::vector<TransactionRow> rows, std::vector<size_t> shown);
    void setShown(std::vector<size_t> shown);

    // Layout of a row's card in the viewport's coordinates (its menu button included).
    TransactionCardLayout cardLayout(int row) const;
    // Opens the row's menu under its button (without waiting for a choice); the menu is a child
    // of the view named "transactionMenu".
    void openMenu(int row);
    void closeMenu();
    QMenu* menu() const { return menu_; }

    int cardWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void duplicateRequested(const mivelo::Transaction& transaction);
    void editRequested(const mivelo::Transaction& transaction);
    void deleteRequested(const mivelo::Transaction& transaction);
    void createRuleRequested(const mivelo::Transaction& transaction);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TransactionCardDelegate;
    int buttonRowAt(const QPoint& point) const;  // row whose menu button is there, or -1
    void setHoveredButton(int row);
    void updateHeight();
    void afterChange(int current);

    TransactionListModel* model_;
    TransactionCardDelegate* delegate_;
    QPointer<QMenu> menu_;
    int height_ = 0;
    // The rows' heights are measured at the width the view is laid out to. Not while it is hidden
    // and was never shown: its viewport then still has the default width of a widget never shown,
    // whatever the layout gave the view. Then once it is shown and laid out. A view hidden after it
    // was shown keeps the width it had, which it most likely gets again.
    bool heightPending_ = false;
    bool everShown_ = false;
    int hoveredButton_ = -1;
    int pressedButton_ = -1;
    bool scrollToCurrent_ = true;  // off while the mouse moves the current row
};

}  // namespace mivelo
