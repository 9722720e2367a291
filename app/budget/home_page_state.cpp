// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/home_page_state.h"

#include "app/api/api_client.h"
#include "app/api/app_settings.h"
#include "app/api/formatting.h"
#include "app/api/transaction_list_reader.h"
#include "app/api/request_bodies.h"
#include "app/budget/budget_api.h"
#include "app/common/errors.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <utility>

namespace mivelo {

namespace {
QDate firstOfMonth(const QDate& day) { return QDate(day.year(), day.month(), 1); }
}  // namespace

HomePageState::HomePageState(ApiClient& api, HomePageUi& ui, Clock clock, QObject* parent)
    : QObject(parent), api_(&api), ui_(&ui), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
    selectedMonth_ = firstOfMonth(clock_().date());
}

const MonthView& HomePageState::monthView() const {
    const MonthFilters filters{typeFilter_, categoryFilter_, searchQuery_};
    if (!monthView_) {
        monthView_ = computeMonthView(transactions_, selectedMonth_, filters);
        viewFilters_ = filters;
        ++monthLinesRevision_;
    } else if (viewFilters_ != filters) {
        applyFilters(*monthView_, filters);
        viewFilters_ = filters;
    }
    return *monthView_;
}

const BudgetMonth& HomePageState::budgetMonth() const {
    if (!budgetMonth_)
        budgetMonth_ = computeBudgetMonth(transactions_, budgets_, recurring_, selectedMonth_);
    return *budgetMonth_;
}

BudgetMonth HomePageState::budgetMonthFor(const QDate& month) const {
    if (month.isValid() && firstOfMonth(month) == selectedMonth_) return budgetMonth();
    return computeBudgetMonth(transactions_, budgets_, recurring_, month);
}

std::optional<Budget> HomePageState::budgetOf(const QString& categoryId, const QDate& month) const {
    return budgetFor(budgets_, categoryId, month);
}

void HomePageState::listsChanged() {
    monthView_.reset();
    budgetMonth_.reset();
}

quint64 HomePageState::monthLinesRevision() const {
    monthView();
    return monthLinesRevision_;
}

void HomePageState::emitFiltersChanged() {
    // The month view notices new filters by itself and filters its lines again.
    emit changed();
}

Money HomePageState::recurringForecast() const {
    return recurringForecastForMonth(recurring_, selectedMonth_);
}

Money HomePageState::currentMonthRecurringForecast() const {
    return recurringForecastForMonth(recurring_, firstOfMonth(clock_().date()));
}

QString HomePageState::bankLabelForId(const std::optional<QString>& id) const {
    return mivelo::bankLabelForId(banks_, id);
}

void HomePageState::changeMonth(int count) {
    setSelectedMonth(mivelo::changeMonth(selectedMonth_, count));
}

void HomePageState::goToCurrentMonth() {
    setSelectedMonth(mivelo::goToCurrentMonth(clock_().date()));
}

HomePageState::~HomePageState() = default;

void HomePageState::setSelectedMonth(QDate month) {
    selectedMonth_ = firstOfMonth(month);
    listsChanged();  // the figures are the month's: made again on next use
    emit changed();
}

void HomePageState::setTypeFilter(const QString& filter) {
    typeFilter_ = filter;
    emitFiltersChanged();
}

void HomePageState::setCategoryFilter(const QString& filter) {
    categoryFilter_ = filter;
    emitFiltersChanged();
}

void HomePageState::setSearchText(const QString& text) {
    searchQuery_ = text.trimmed();
    emitFiltersChanged();
}

void HomePageState::setTabIndex(int index) {
    tabIndex_ = qBound(0, index, 4);
    emit changed();
}

void HomePageState::start(std::chrono::milliseconds refreshPeriod) {
    QCoro::Task<> first = loadAll();   // reports its own failures
    refreshTimer_ = new QTimer(this);  // stops with the state, that is with the screen
    refreshTimer_->setInterval(refreshPeriod);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { QCoro::Task<> reload = loadAll(); });
    refreshTimer_->start();
}

bool HomePageState::refreshTimerActive() const {
    return refreshTimer_ && refreshTimer_->isActive();
}

QCoro::Task<> HomePageState::loadAll() {
    if (!api_->isAuthenticated()) co_return;
    QPointer<HomePageState> self(this);
    loading_ = true;
    emit changed();
    try {
        co_await loadCategories();
        if (!self) co_return;
        co_await loadTransactions();
        if (!self) co_return;
        co_await loadBanks();
        if (!self) co_return;
        co_await loadRecurringTransactions();
        if (!self) co_return;
        co_await loadBudgets();
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Impossible de charger les données : ") + displayTextOf(e));
    }
    if (!self) co_return;
    loading_ = false;
    emit changed();
}

QCoro::Task<> HomePageState::loadCategories() {
    if (!api_->isAuthenticated()) co_return;
    QPointer<HomePageState> self(this);
    std::vector<Json> rows;
    try {
        rows = co_await api_->getCategories();
    } catch (const std::exception&) {
        co_return;  // a category failure is silent: the tables keep what they held
    }
    if (!self) co_return;
    categoryIdsByName_.clear();
    categoryNamesById_.clear();
    std::vector<CustomCategory> custom;
    for (const Json& row : rows) {
        const auto id = row.find("id");
        const auto name = row.find("name");
        const QString idText = id != row.end() && !id->is_null() ? jsonTextForm(*id) : QString();
        const QString nameText =
            name != row.end() && !name->is_null() ? jsonTextForm(*name).trimmed() : QString();
        if (id != row.end() && !id->is_null() && !nameText.isEmpty()) {
            categoryIdsByName_.insert(nameText, idText);
            categoryIdsByName_.insert(nameText.toLower(), idText);
            categoryNamesById_.insert(idText, nameText);
        }
        if (auto category = customCategoryFromEntry(row)) custom.push_back(std::move(*category));
    }
    customCategories_ = std::move(custom);
    listsChanged();  // the lines are shown with what the lists say of them
    emit changed();
}

QCoro::Task<> HomePageState::loadTransactions() {
    if (!api_->isAuthenticated()) co_return;
    QPointer<HomePageState> self(this);
    // The rows are read on a worker, which gets its own copies and fills a list that only it
    // touches until the read is over; the list then replaces the old one in one step.
    const TransactionListReader reader(categoryNamesById_, clock_());
    // Unchanged on the server since the list held here was read: it stays, nothing is read.
    QCoro::Task<ListRead> reading =
        api_->readChangedList(QStringLiteral("/transactions"), reader, transactionsTag_);
    const ListRead read = co_await reading;
    if (!self) co_return;
    if (read.unchanged) co_return;
    transactionsTag_ = read.tag;
    auto previous = std::make_shared<TransactionList>(std::move(transactions_));
    transactions_ = std::move(reader.transactions());
    listsChanged();  // made from the list just replaced
    emit changed();
    // The previous list is freed on a worker as well: a long history is a hundred thousand blocks.
    QThreadPool::globalInstance()->start(
        [previous = std::move(previous)]() mutable { previous.reset(); });
}

QCoro::Task<> HomePageState::loadBanks() {
    if (!api_->isAuthenticated()) co_return;
    QPointer<HomePageState> self(this);
    try {
        auto list = std::make_shared<std::vector<BankAccount>>();
        QCoro::Task<> reading = api_->readList(QStringLiteral("/banks"), [list](Json& row) {
            list->push_back(BankAccount::fromMap(row));
        });
        co_await reading;
        if (!self) co_return;
        banks_ = std::move(*list);
        listsChanged();  // the lines carry their account's label
        emit changed();
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Impossible de charger les banques : ") + displayTextOf(e));
    }
}

QCoro::Task<> HomePageState::loadRecurringTransactions() { return fetchRecurring(); }

QCoro::Task<> HomePageState::loadRecurringWithoutProcessing() { return fetchRecurring(); }

QCoro::Task<> HomePageState::fetchRecurring() {
    if (!api_->isAuthenticated()) co_return;
    QPointer<HomePageState> self(this);
    auto list = std::make_shared<std::vector<RecurringTransaction>>();
    const QDateTime loadedAt = clock_();
    QCoro::Task<> reading =
        api_->readList(QStringLiteral("/recurring"), [list, loadedAt](Json& row) {
            list->push_back(RecurringTransaction::fromMap(row, loadedAt));
        });
    co_await reading;
    if (!self) co_return;
    recurring_ = std::move(*list);
    listsChanged();
    emit changed();
}

QCoro::Task<> HomePageState::loadBudgets() {
    if (!api_->isAuthenticated()) co_return;
    QPointer<HomePageState> self(this);
    try {
        QCoro::Task<std::vector<Budget>> listing = listBudgets(*api_, this);
        std::vector<Budget> list = co_await listing;
        if (!self) co_return;
        budgets_ = std::move(list);
        budgetMonth_.reset();
        emit changed();
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Impossible de charger les budgets : ") + displayTextOf(e));
    }
}

std::optional<QString> HomePageState::categoryIdForName(const QString& name) const {
    const QString trimmed = name.trimmed();
    if (const auto found = categoryIdsByName_.constFind(trimmed);
        found != categoryIdsByName_.cend())
        return *found;
    if (const auto found = categoryIdsByName_.constFind(trimmed.toLower());
        found != categoryIdsByName_.cend())
        return *found;
    return std::nullopt;
}

QCoro::Task<> HomePageState::saveTransaction(Transaction record) {
    QPointer<HomePageState> self(this);
    std::optional<QString> categoryId;
    try {
        if (!record.isIncome) {
            categoryId = record.categoryId ? record.categoryId : categoryIdForName(record.category);
            const QString name = record.category.trimmed();
            if (!categoryId && !name.isEmpty() && name != fallbackCategory) {
                // A name the server does not know yet: it is created first. It stays there even
                // when the transaction is then refused.
                QCoro::Task<Json> creating = api_->createCategory(name);
                co_await creating;
                if (!self) co_return;
                co_await loadCategories();  // reports nothing when it fails
                if (!self) co_return;
                categoryId = categoryIdForName(name);
            }
            if (!categoryId)
                throw AppException(QStringLiteral("Impossible de trouver la catégorie « ") +
                                   record.category + QStringLiteral(" »."));
        }
        Transaction sent = record;
        sent.categoryId = categoryId;
        const JsonBody body = transactionBody(sent);
        if (!record.id) {
            QCoro::Task<Json> creating = api_->createTransaction(body);
            co_await creating;
        } else {
            QCoro::Task<Json> updating =
                api_->put(QStringLiteral("/transactions/") + *record.id, body);
            co_await updating;
        }
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Erreur lors de l’enregistrement : ") + displayTextOf(e));
        throw;
    }
    if (!self) co_return;
    co_await loadAll();  // reports its own failures: the save itself went through
    if (!self || record.isIncome || !categoryId) co_return;
    // The category's budget of the line's month, as the lines now stand.
    const BudgetMonth figures = budgetMonthFor(record.transactionDate.date());
    for (const BudgetLine& line : figures.lines) {
        if (line.categoryId != *categoryId) continue;
        const QString warning = overspendWarning(figures, line.category, clock_().date());
        if (!warning.isEmpty()) ui_->queueMessage(warning);
        break;
    }
}

QCoro::Task<> HomePageState::duplicateTransaction(Transaction transaction) {
    if (transaction.isTransfer || transaction.category == bankTransferCategory) {
        // The transfer category belongs to the server's own transfer lines: a copy is a new transfer
        // between the same accounts, sent from the sheet so that the person can set its date.
        if (!transferCopier_) co_return;
        QCoro::Task<> sheet = transferCopier_->duplicateTransfer(std::move(transaction));
        co_await sheet;
        co_return;
    }
    QPointer<HomePageState> self(this);
    const std::optional<QString> categoryId =
        transaction.categoryId ? transaction.categoryId : categoryIdForName(transaction.category);
    const JsonBody body = transactionBody(transaction.title + QStringLiteral(" (copie)"),
                                          categoryId, transaction.amount, transaction.isIncome,
                                          clock_().date(), transaction.bankAccountId);
    try {
        QCoro::Task<Json> creating = api_->createTransaction(body);
        co_await creating;
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Erreur lors de la duplication : ") + displayTextOf(e));
        co_return;
    }
    if (!self) co_return;
    co_await loadAll();
    if (!self) co_return;
    showMessage(QStringLiteral("Transaction dupliquée pour aujourd’hui."));
}

QCoro::Task<> HomePageState::deleteTransaction(Transaction transaction) {
    if (!transaction.id) co_return;
    QPointer<HomePageState> self(this);
    const QString question =
        QStringLiteral("Voulez-vous supprimer « ") + transaction.title + QStringLiteral(" » ?");
    QCoro::Task<bool> asking = ui_->confirm(QStringLiteral("Supprimer la transaction ?"), question,
                                            QStringLiteral("Supprimer"), true);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    // A line of a transfer goes with the whole transfer: the server removes every line of it.
    const std::optional<QString> transferId =
        transaction.isTransfer && transaction.transferId ? transaction.transferId : std::nullopt;
    try {
        QCoro::Task<Json> deleting = transferId ? api_->deleteTransfer(*transferId)
                                                : api_->deleteTransaction(*transaction.id);
        co_await deleting;
    } catch (const std::exception& e) {
        if (self)
            showMessage((transaction.isTransfer
                             ? QStringLiteral("Erreur lors de la suppression du virement : ")
                             : QStringLiteral("Erreur lors de la suppression : ")) +
                        displayTextOf(e));
        co_return;
    }
    if (!self) co_return;
    if (transferId)
        transactions_.removeTransfer(*transferId);
    else
        transactions_.removeWithId(transaction.id);
    transactionsTag_.clear();  // no longer the list the server tagged
    listsChanged();
    emit changed();
    showMessage(transaction.isTransfer ? QStringLiteral("Virement supprimé.")
                                       : QStringLiteral("Transaction supprimée."));
    co_await loadBanks();  // the balances moved; reports its own failure
}

void HomePageState::dropRecurring(const QString& id) {
    std::erase_if(recurring_, [&](const RecurringTransaction& kept) { return kept.id == id; });
    budgetMonth_.reset();  // what the item promised goes with it
    emit changed();
}

QCoro::Task<> HomePageState::saveBudget(BudgetDraft draft, std::optional<Budget> current) {
    QPointer<HomePageState> self(this);
    try {
        // The budget that starts that very month is changed in place; any other is ended by the
        // server the month before the new one starts.
        if (current && draft.startMonth.isValid() &&
            firstOfMonth(current->startMonth) == firstOfMonth(draft.startMonth)) {
            QCoro::Task<Budget> updating = updateBudget(*api_, current->id, std::move(draft));
            co_await updating;
        } else {
            QCoro::Task<Budget> creating = createBudget(*api_, std::move(draft));
            co_await creating;
        }
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Erreur lors de l’enregistrement : ") + displayTextOf(e));
        throw;
    }
    if (!self) co_return;
    // Said before the reload, whose own failure then replaces it.
    showMessage(QStringLiteral("Budget enregistré"));
    co_await loadBudgets();
}

QCoro::Task<> HomePageState::removeBudget(Budget budget, QDate fromMonth) {
    QPointer<HomePageState> self(this);
    const QDate from = fromMonth.isValid() ? firstOfMonth(fromMonth) : QDate();
    try {
        if (!from.isValid()) throw AppException(QStringLiteral("Mois invalide."));
        if (firstOfMonth(budget.startMonth) >= from) {
            QCoro::Task<> deleting = deleteBudget(*api_, budget.id);
            co_await deleting;
        } else {
            // The months before stay as they were: the budget ends the month before.
            QDate end = from.addMonths(-1);
            if (budget.endMonth && *budget.endMonth < end) end = *budget.endMonth;
            BudgetDraft ended{budget.categoryId, budget.amount, budget.rollover, budget.startMonth,
                              end};
            QCoro::Task<Budget> ending = updateBudget(*api_, budget.id, std::move(ended));
            co_await ending;
        }
    } catch (const std::exception& e) {
        if (self)
            showMessage(QStringLiteral("Erreur lors de l’enregistrement : ") + displayTextOf(e));
        throw;
    }
    if (!self) co_return;
    showMessage(QStringLiteral("Budget supprimé"));
    co_await loadBudgets();
}

void HomePageState::showMessage(const QString& text) { ui_->showMessage(text); }

QCoro::Task<> HomePageState::logout() {
    QPointer<HomePageState> self(this);
    QCoro::Task<bool> asking =
        ui_->confirm(QStringLiteral("Se déconnecter ?"),
                     QStringLiteral("Votre session sera supprimée de cet appareil."),
                     QStringLiteral("Déconnexion"), false);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    // The sign-in is forgotten in memory even when the store fails to erase it: say so, and leave
    // for the sign-in screen all the same, so the screen never claims a sign-in the client dropped.
    QString failure;
    try {
        co_await api_->logout();
    } catch (const std::exception& e) {
        failure = displayTextOf(e);
    }
    if (!self) co_return;
    if (refreshTimer_) refreshTimer_->stop();
    if (!failure.isEmpty()) showMessage(signOutFailedPrefix() + failure);
    ui_->signedOut();
}

QCoro::Task<> HomePageState::openAboutWebsite() {
    QPointer<HomePageState> self(this);
    bool opened = false;
    try {
        QCoro::Task<bool> opening = ui_->openUrl(QUrl(settings::websiteUrl()));
        opened = co_await opening;
    } catch (const std::exception&) {
        opened = false;
    }
    if (self && !opened) ui_->queueMessage(QStringLiteral("Impossible d’ouvrir le site Mivelo."));
}

}  // namespace mivelo
