// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/budget/transaction_list_view.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace mivelo {

class BudgetCard;
class HistoryScreen;
class HomePageState;
class MonthSelector;
struct MonthView;

// What the month page asks of the home screen: the transaction sheet, the transaction
// operations, and a category rule made from a line.
struct MonthPageActions {
    std::function<void()> addTransaction;
    std::function<void(Transaction)> editTransaction, duplicateTransaction, deleteTransaction;
    std::function<void(Transaction)> createRule;
};

// The month selector of the home screen's pages: its arrows and its "today" move the state's month.
MonthSelector* monthSelectorFor(HomePageState& state, QWidget* parent);

// The first page of the home screen: for the selected month, the month selector, the balance, the
// recurring forecast, the income and expenses, the charts, the search and filters, and the month's
// transactions. It holds no data of its own: it redraws from the home state at every change,
// updating its widgets in place so that the search field keeps the focus and the page its scroll.
class MonthPage : public QWidget {
    Q_OBJECT
public:
    MonthPage(HomePageState& state, MonthPageActions actions, QWidget* parent = nullptr);
    ~MonthPage() override;

    // The month's transaction list, and the lines it shows now in list order (none while hidden).
    TransactionListView* transactionList() const { return list_; }
    std::vector<TransactionRow> shownRows() const;
    // « Rechercher dans tout l’historique », from the page's search: the search over every month
    // in a sheet, started with the page's query (the one open, when there is one, gets the focus).
    void openHistorySearch();
    HistoryScreen* historySearch() const;

private:
    class BalanceCard;
    class ForecastCard;
    class InfoCard;
    class AnalyticsSection;
    class TransactionToolbar;
    class EmptyTransactions;

    void buildFigures(QWidget* body, QVBoxLayout* column);
    QWidget* buildToolbar(QWidget* body);
    QLayout* buildListHeader(QWidget* body);
    void buildList(QWidget* body, QVBoxLayout* column);
    void refresh();
    void syncList(const MonthView& view);
    void resetFilters();

    QPointer<HomePageState> state_;
    MonthPageActions actions_;
    QScrollArea* scroll_;
    MonthSelector* selector_;
    BalanceCard* balance_;
    ForecastCard* forecast_;
    InfoCard* income_;
    InfoCard* expenses_;
    QWidget* budgetsBox_;  // the budgets card and the gap under it
    BudgetCard* budgets_;
    AnalyticsSection* analytics_;
    TransactionToolbar* toolbar_;
    QLabel* listTitle_;
    QLabel* count_;
    QWidget* loadingBox_;
    TransactionListView* list_;
    EmptyTransactions* empty_;
    quint64 listedRevision_ = 0;  // of the month lines the list holds (0: none yet)
    QPointer<HistoryScreen> historySearch_;
};

}  // namespace mivelo
