// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/transaction_list.h"
#include "app/api/records.h"
#include "app/budget/budget_figures.h"
#include "app/budget/budget_records.h"
#include "app/budget/month_figures.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace mivelo {

class ApiClient;

// What the home screen's state asks of the screen that shows it.
class HomePageUi {
public:
    virtual ~HomePageUi() = default;
    // A message bar that replaces the one shown.
    virtual void showMessage(const QString& text) = 0;
    // A message bar that waits behind the one shown.
    virtual void queueMessage(const QString& text) = 0;
    // A yes/no question; false when dismissed.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel,
                                      bool destructive) = 0;
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
    // The navigation goes back to a fresh access gate.
    virtual void signedOut() = 0;
};

// Who makes the copy of a line of a transfer between own accounts: a new transfer, which belongs
// to the banks (BankOperations).
class TransferCopier {
public:
    virtual QCoro::Task<> duplicateTransfer(Transaction line) = 0;

protected:
    ~TransferCopier() = default;
};

// The in-memory home of the user's budget data while the home screen is shown: the five lists,
// the category tables, the month and filters of the month page, the loads that fill them and the
// operations on transactions. The accounts, transfers and recurring items have their operations in
// their own folders (BankOperations, RecurringOperations), which work on the lists held here.
class HomePageState : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    HomePageState(ApiClient& api, HomePageUi& ui, Clock clock = {}, QObject* parent = nullptr);
    ~HomePageState() override;

    ApiClient& api() const { return *api_; }
    HomePageUi& ui() const { return *ui_; }
    QDateTime now() const { return clock_(); }

    const TransactionList& transactions() const { return transactions_; }
    const std::vector<BankAccount>& banks() const { return banks_; }
    const std::vector<RecurringTransaction>& recurring() const { return recurring_; }
    const std::vector<CustomCategory>& customCategories() const { return customCategories_; }
    const std::vector<Budget>& budgets() const { return budgets_; }
    const QHash<QString, QString>& categoryIdsByName() const { return categoryIdsByName_; }
    const QHash<QString, QString>& categoryNamesById() const { return categoryNamesById_; }

    bool loading() const { return loading_; }
    QDate selectedMonth() const { return selectedMonth_; }
    void setSelectedMonth(QDate month);  // any day of the month
    const QString& typeFilter() const { return typeFilter_; }
    void setTypeFilter(const QString& filter);
    const QString& categoryFilter() const { return categoryFilter_; }
    void setCategoryFilter(const QString& filter);
    const QString& searchQuery() const { return searchQuery_; }
    void setSearchText(const QString& text);  // kept trimmed
    int tabIndex() const { return tabIndex_; }
    void setTabIndex(int index);
    bool updateDialogShown() const { return updateDialogShown_; }
    void setUpdateDialogShown() { updateDialogShown_ = true; }

    // The selected month's figures and filtered list, computed in one pass over the transactions
    // and kept until the lists or the month change; a change of filters only filters the month's
    // lines again.
    const MonthView& monthView() const;
    // Changes each time the month view's lines are computed afresh (not when only filtered again):
    // a page that shows them can tell whether they may have changed.
    quint64 monthLinesRevision() const;
    // The selected month's budget figures, computed when first asked after the lists or the month
    // changed (not on a change of filters), like monthView().
    const BudgetMonth& budgetMonth() const;
    // Any month's (the categories tab shows today's month).
    BudgetMonth budgetMonthFor(const QDate& month) const;
    // The category's budget that covers the month, if any.
    std::optional<Budget> budgetOf(const QString& categoryId, const QDate& month) const;
    Money recurringForecast() const;              // the selected month's recurring debits
    Money currentMonthRecurringForecast() const;  // the same for the calendar month of today
    QString bankLabelForId(const std::optional<QString>& id) const;
    void changeMonth(int count);
    void goToCurrentMonth();

    // Starts the first load and the hourly reload (its period can be shortened by tests).
    void start(std::chrono::milliseconds refreshPeriod = std::chrono::hours(1));
    bool refreshTimerActive() const;

    QCoro::Task<> loadAll();
    QCoro::Task<> loadCategories();
    QCoro::Task<> loadTransactions();
    QCoro::Task<> loadBanks();
    QCoro::Task<> loadRecurringTransactions();
    // The same fetch, after a change to one item. Throws on failure, like the loads above.
    QCoro::Task<> loadRecurringWithoutProcessing();
    // The fifth step of loadAll, after the recurring items. Reports its own failure and keeps the
    // budgets it held, so that the other lists still show; never throws.
    QCoro::Task<> loadBudgets();

    // The server id of a category name: the trimmed name, else its lower-cased form; none when
    // the server does not know it.
    std::optional<QString> categoryIdForName(const QString& name) const;
    // Creates (no id) or updates the transaction on the server, creating its expense category there
    // first when the server does not know it yet, then reloads everything. On failure shows
    // "Erreur lors de l’enregistrement : …" and throws, so that the sheet stays open. After an
    // expense, once reloaded, queues the warning of its category's budget when that month's is
    // now overspent ("Budget Alimentation dépassé de 12,00 € ce mois-ci").
    QCoro::Task<> saveTransaction(Transaction record);
    // A copy dated today, titled "… (copie)"; for a line of a transfer between own accounts, the
    // transfer sheet instead (through the transfer copier), filled in for a new transfer like it.
    // Reports its own failure; never throws.
    QCoro::Task<> duplicateTransaction(Transaction transaction);
    // After the user's confirmation, deletes the line (or, for a transfer line, its whole transfer),
    // drops it from the list at once and reloads the accounts. Reports its own failure; never throws.
    QCoro::Task<> deleteTransaction(Transaction transaction);

    // Saves the category's budget from draft.startMonth on: PUT `current` when it starts that same
    // month, else POST (the server ends the budget before). Then reloads the budgets. On failure
    // shows "Erreur lors de l’enregistrement : …" and throws, so that the sheet stays open; on
    // success shows "Budget enregistré".
    QCoro::Task<> saveBudget(BudgetDraft draft, std::optional<Budget> current);
    // Ends `budget` from `fromMonth` on: DELETE when it starts then or later, else PUT with end
    // fromMonth − 1 (an earlier end of its own kept). Then reloads. Failure as saveBudget; success
    // "Budget supprimé".
    QCoro::Task<> removeBudget(Budget budget, QDate fromMonth);

    // Drops the recurring item of that id from the list at once, after the server deleted it;
    // nothing is reloaded.
    void dropRecurring(const QString& id);
    // Where a line of a transfer between own accounts goes to be copied (none: it is not copied).
    // The copier lives as long as the state.
    void setTransferCopier(TransferCopier* copier) { transferCopier_ = copier; }

    void showMessage(const QString& text);
    QCoro::Task<> logout();
    QCoro::Task<> openAboutWebsite();

signals:
    void changed();

private:
    QCoro::Task<> fetchRecurring();
    // The figures made from the lists are made again on next use.
    void listsChanged();

    ApiClient* api_;
    HomePageUi* ui_;
    TransferCopier* transferCopier_ = nullptr;
    Clock clock_;
    QTimer* refreshTimer_ = nullptr;

    TransactionList transactions_;
    QByteArray transactionsTag_;  // the server's tag of transactions_, as read
    std::vector<BankAccount> banks_;
    std::vector<RecurringTransaction> recurring_;
    std::vector<CustomCategory> customCategories_;
    std::vector<Budget> budgets_;
    QHash<QString, QString> categoryIdsByName_;
    QHash<QString, QString> categoryNamesById_;

    bool loading_ = true;
    bool updateDialogShown_ = false;
    QDate selectedMonth_;
    QString typeFilter_ = QStringLiteral("Tous");
    QString categoryFilter_ = QStringLiteral("Toutes");
    QString searchQuery_;
    int tabIndex_ = 0;
    void emitFiltersChanged();
    mutable std::optional<MonthView> monthView_;
    mutable MonthFilters viewFilters_;  // those the month view's filtered list follows
    mutable quint64 monthLinesRevision_ = 0;
    mutable std::optional<BudgetMonth> budgetMonth_;
};

}  // namespace mivelo
