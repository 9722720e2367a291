// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/budget/history_index.h"
#include "app/budget/month_page.h"
#include "app/budget/transaction_list_view.h"
#include "app/ui/transaction_card.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace mivelo {

class HomePageState;

// The rows of a search over the history, grouped by month: a header per month (its label and the
// total of its listed lines), then the month's lines as cards. It holds positions only: a card's
// texts are made when it is first painted, and its height comes from what the line has (an
// account line, the other side of a transfer), the title kept to one line, so that tens of
// thousands of rows are laid out without measuring a text.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,  // true on a month's header
        MonthRole,                      // the row's month (its first day)
        TotalRole,                      // a header's total, as shown
        AmountRole,
        CategoryRole,
        AccountRole,
        DateRole,
        BalanceRole,  // "Solde : …" after the line, in a register
    };

    // Where a row's line comes from, by its position in the list the index was made of (none
    // once that list is gone), and the label of a line's account (no function: no account line).
    struct Lines {
        std::function<std::optional<Transaction>(uint32_t position)> line;
        std::function<QString(const std::optional<QString>& bankAccountId)> accountLabel;
    };

    explicit HistoryListModel(QObject* parent = nullptr);

    // A new index, made from `lines` (read here for what sets each card's height), and its rows.
    void setIndex(std::shared_ptr<const HistoryIndex> index, const TransactionList& lines,
                  Lines source, HistoryRows rows);
    // Other rows over the same index.
    void setRows(HistoryRows rows);
    // No row any more, and nothing read from the lines (their list is going).
    void clear();

    const HistoryIndex* historyIndex() const { return index_.get(); }
    const HistoryRows& grouped() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool isHeader(int row) const { return HistoryRows::isHeader(rows_.rows[size_t(row)]); }
    // The index entry of a line's row; -1 on a header.
    int entryAt(int row) const;
    // The row of an entry, -1 when it is not listed.
    int rowOfEntry(uint32_t entry) const;
    const HistoryGroup& groupAt(int headerRow) const;
    // The row's line, made now (none on a header, or once the list is gone).
    std::optional<Transaction> lineAt(int row) const;
    // What a line's card says, made when first asked.
    const TransactionCardContent* content(int row) const;
    QString headerLabel(int row) const;
    QString headerTotal(int row) const;
    QString balanceText(int row) const;  // empty without balances

    // Heights in that font, the gap under a card included: one per kind of row.
    int rowHeight(int row, const QFont& font) const;
    TransactionCardMetrics& metrics(const QFont& font) const;

private:
    enum Shape : uint8_t { kAccountLine = 1, kTransferLine = 2 };

    std::shared_ptr<const HistoryIndex> index_;
    Lines source_;
    HistoryRows rows_;
    std::vector<uint8_t> shapes_;                               // per entry
    mutable QHash<uint32_t, TransactionCardContent> contents_;  // by entry, a bounded few
    mutable std::optional<TransactionCardMetrics> metrics_;
    mutable int heights_[5] = {};  // per shape, and a header's last; 0: not measured
};

class HistoryListView;

// Paints a header as the month's label and its total, a line as the month page's card (with the
// balance after it in a register).
class HistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryDelegate(HistoryListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    HistoryListView* view_;
};

// The grouped list, scrolling by itself: only the rows in sight are painted. A line's menu is the
// month page's (popUpTransactionMenu), opened by its painted button, a right click, the menu key
// or Shift+F10; Enter or a double click opens the line (lineOpened). The arrow keys go from line
// to line over the headers.
class HistoryListView : public QListView {
    Q_OBJECT
public:
    explicit HistoryListView(QWidget* parent = nullptr);

    HistoryListModel* rows() const { return model_; }
    // The layout of a line's card, in the viewport's coordinates.
    TransactionCardLayout cardLayout(int row) const;
    void openMenu(int row);
    void closeMenu();
    QMenu* menu() const { return menu_; }
    // The current row, a line, shown; none: the first line.
    void setCurrentLine(int row);
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void lineOpened(const mivelo::Transaction& line);
    void duplicateRequested(const mivelo::Transaction& line);
    void editRequested(const mivelo::Transaction& line);
    void deleteRequested(const mivelo::Transaction& line);
    void createRuleRequested(const mivelo::Transaction& line);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class HistoryDelegate;
    int buttonRowAt(const QPoint& point) const;
    void setHoveredButton(int row);
    void open(int row);

    HistoryListModel* model_;
    QPointer<QMenu> menu_;
    int hoveredButton_ = -1;
    int pressedButton_ = -1;
};

// What a history screen shows and does.
struct HistoryScreenSetup {
    QString title;
    QString searchPlaceholder;
    // Shown in place of the list while the query is empty; empty: an empty query lists every line.
    QString emptyQueryHint;
    HistoryTotals totals = HistoryTotals::LeaveOutBankTransfers;
    // The lines shown, indexed again whenever the lists change.
    std::function<HistoryIndex(const HomePageState&)> makeIndex;
    // The label of a line's account (none: no account line on the cards).
    std::function<QString(const HomePageState&, const std::optional<QString>&)> accountLabel;
    // The line under the title (none: the screen closes, what it showed is gone).
    std::function<std::optional<QString>(const HomePageState&)> subtitle;
    // Enter or a double click on a line (with the query as typed), once the screen has closed.
    std::function<void(HomePageState&, const Transaction&, const QString& query)> openLine;
    // The menu of a line.
    MonthPageActions lineActions;
};

// A full search screen over the lines of a history, shown in a bottom sheet over the home screen:
// its title, its own search field, the count of what it found and the grouped list. It follows
// the home state: when the lists change its results are computed again, the current line kept
// when it is still there; when the home state goes, it closes. Escape closes it.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    HistoryScreen(HomePageState& state, HistoryScreenSetup setup, const QString& query,
                  QWidget* parent = nullptr);
    ~HistoryScreen() override;

    QLineEdit* searchField() const { return field_; }
    HistoryListView* list() const { return list_; }
    QLabel* countLabel() const { return count_; }
    // Ends the screen: its sheet closes, or the screen alone is closed.
    void finish();
    // Ended, or its sheet closed otherwise (the scrim), and going away: no longer the one to show.
    bool isClosing() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

signals:
    void finished();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateChanged();
    void rebuild();
    void search(const QString& text);
    void show(const HistoryRows& rows, std::optional<uint32_t> keepEntry);
    void stateGone();
    std::optional<uint32_t> currentEntry() const;
    void currentChanged(const QModelIndex& current);

    QPointer<HomePageState> state_;
    HistoryScreenSetup setup_;
    QLabel* title_;
    QLabel* subtitle_;
    QLineEdit* field_;
    QLabel* count_;
    HistoryListView* list_;
    QWidget* empty_;
    QLabel* emptyText_;
    std::shared_ptr<HistoryIndex> index_;
    HistorySearch search_;
    // What the index was made from: the month lines' revision and the list's length (a deleted
    // line leaves the revision as it was).
    quint64 builtRevision_ = 0;
    size_t builtSize_ = 0;
    // The keyboard's line, by its id and day, read while the list it came from was still there.
    std::optional<QString> currentId_;
    qint64 currentDay_ = TransactionList::kNoDay;
    bool finished_ = false;
};

// Opens the screen in a wide bottom sheet over `over`'s window; completes once it has closed,
// which it does when `over` goes.
QCoro::Task<> showHistoryScreen(QWidget* over, HistoryScreen* screen);

// « Rechercher dans tout l’historique »: every month's lines, searched as the month page searches,
// with the month page's menu on each line; Enter goes to the line's month on the month page.
HistoryScreen* makeHistorySearch(HomePageState& state, MonthPageActions actions,
                                 const QString& query);

}  // namespace mivelo
