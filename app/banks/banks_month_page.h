// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/budget/month_page.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace mivelo {

class Card;
class CompletedTransactionsView;
class HistoryScreen;
class HomePageState;
class MonthSelector;
struct BanksView;

// What the banks page asks of the home screen: the account editor, the deletion of an account,
// the transfer sheet, a statement's import into an account (none: the person says which), the
// statements imported into one, and the menu of a line of an account's register (the month
// page's).
struct BanksPageActions {
    std::function<void()> addBank;
    std::function<void(BankAccount)> editBank, deleteBank;
    std::function<void()> transfer;
    std::function<void(std::optional<BankAccount>)> importStatement;
    std::function<void(BankAccount)> showImports;
    MonthPageActions lineActions;
};

// The second page of the home screen: for the home screen's month, the accounts with the balances
// the server holds, and what was carried out on all of them or on the one chosen: incomes,
// expenses, movement, the chosen one's moves to and from the person's other accounts, and the
// completed lines. The chosen account is the page's only state.
class BanksMonthPage : public QWidget {
    Q_OBJECT
public:
    BanksMonthPage(HomePageState& state, BanksPageActions actions, QWidget* parent = nullptr);
    ~BanksMonthPage() override;

    const std::optional<QString>& selectedBankId() const { return selectedBankId_; }
    void selectBank(std::optional<QString> id);
    // « Tout l’historique du compte » of the chosen account, in a sheet (the one open gets the
    // focus); nothing without a chosen account.
    void openAccountRegister();
    HistoryScreen* accountRegister() const;
    // The account cards, in the accounts' order. Each carries the properties "bankId" and
    // "selected".
    std::vector<QWidget*> bankCards() const;

private:
    class BankCard;
    class MiniStat;
    class OwnTransfersLine;
    class AllAccountsRow;

    QLayout* buildHeader(QWidget* body);
    QWidget* buildEmptyBanks(QWidget* body);
    QWidget* buildAccounts(QWidget* body);
    QWidget* buildSummary();
    QLayout* buildOwnTransfers(QWidget* summary);
    void buildCompleted(QVBoxLayout* content);
    void refresh();
    void syncCards(const BanksView& view);
    void openSummaryMenu();
    void openAccountMenu(QToolButton* under, const char* name, BankAccount account,
                         bool withImport);
    // « Importer un relevé… » of the summary: into the chosen account, or any when all are.
    void importIntoChoice();

    QPointer<HomePageState> state_;
    BanksPageActions actions_;
    std::optional<QString> selectedBankId_;
    MonthSelector* selector_;
    Card* emptyBanks_;
    QWidget* accounts_;  // everything shown once there is an account
    AllAccountsRow* allRow_;
    QVBoxLayout* cardsLayout_;
    std::vector<BankCard*> cards_;
    std::vector<BankAccount> shownBanks_;
    QLabel* summaryTitle_;
    QToolButton* summaryMenu_;
    QLabel* balance_;
    MiniStat* incomes_;
    MiniStat* expenses_;
    MiniStat* movement_;
    QWidget* ownTransfers_;
    OwnTransfersLine* ownTransfersIn_;
    OwnTransfersLine* ownTransfersOut_;
    QLabel* heading_;
    CompletedTransactionsView* list_;
    Card* emptyList_;
    QPushButton* registerButton_;
    QPointer<HistoryScreen> register_;
};

}  // namespace mivelo
