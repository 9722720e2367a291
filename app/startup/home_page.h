// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/banks/bank_operations.h"
#include "app/budget/home_page_state.h"
#include "app/imports/statement_files.h"
#include "app/recurring/recurring_operations.h"

#include <QWidget>
#include <array>
#include <functional>

class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace mivelo {

class CustomCategoriesPage;
class HomeTab;

// The home screen's frame: the application bar with its refresh button and menu, the five tabs
// over their pages (all kept alive), and the "Ajouter" button of the month tab. It makes the home
// state and the bank and recurring operations on it, hands each page what it uses, and opens the
// sheets the operations ask for, one at a time.
class HomePage : public QWidget, public HomePageUi, public BankSheets, public RecurringSheets {
    Q_OBJECT
public:
    HomePage(ApiClient& api, std::function<void()> onSignedOut, QWidget* parent = nullptr);

    HomePageState& state() { return *state_; }
    QWidget* page(int index) const;
    QWidget* currentPage() const;

    // HomePageUi
    void showMessage(const QString& text) override;
    void queueMessage(const QString& text) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel,
                              bool destructive) override;
    QCoro::Task<bool> openUrl(QUrl url) override;
    void signedOut() override;
    // BankSheets
    QCoro::Task<> openBankSheet(std::optional<BankAccount> bank, SaveBank onSave) override;
    QCoro::Task<> openTransferSheet(std::optional<TransferDraft> filled,
                                    SaveTransfer onSave) override;
    // RecurringSheets
    QCoro::Task<> openRecurringSheet(std::optional<RecurringTransaction> recurring,
                                     SaveRecurring onSave) override;

    void openSecurity();
    // Opens the transaction sheet (a new transaction, or the given one to change) over the home
    // screen; completes when the sheet closes. Only one sheet at a time: a second call while one is
    // open does nothing.
    QCoro::Task<> showTransactionSheet(std::optional<Transaction> transaction = std::nullopt);

    // « Importer un relevé… »: asks for the file, then opens its preview for that account (none:
    // the preview asks which). A file that cannot be read is told in the message bar.
    QCoro::Task<> importStatementFile(std::optional<QString> bankAccountId = std::nullopt);
    // « Exporter… »: the export sheet, on the accounts and the month shown; completes when it
    // closes.
    QCoro::Task<> showExportSheet();
    // The preview of a statement already read; completes when it closes.
    QCoro::Task<> showStatementPreview(StatementFile file,
                                       std::optional<QString> bankAccountId = std::nullopt);
    // The statements imported into the account, with their undo.
    QCoro::Task<> showImports(BankAccount bank);
    // « Créer une règle » from a line of the month: the rule dialog filled from it.
    QCoro::Task<> createRuleFrom(Transaction line);
    // A sheet, dialog or file dialog of the home screen is open; each of the calls above does
    // nothing then.
    bool isSheetOpen() const { return sheetOpen_; }

signals:
    // The sheet that was open has closed.
    void sheetClosed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildAppBar();
    QMenu* buildMenu(QWidget* button);
    QWidget* buildTabs();
    void buildPages();
    void buildAddButton();
    void buildShortcuts();
    void refresh();
    void placeAddButton();
    void sheetClosedNow();
    QCoro::Task<> openStatementPreview(StatementFile file, std::optional<QString> bankAccountId);

    HomePageState* state_;
    BankOperations* banks_;  // both owned by the state
    RecurringOperations* recurring_;
    std::function<void()> onSignedOut_;
    QStackedWidget* pages_;
    CustomCategoriesPage* categoriesPage_;
    std::array<HomeTab*, 5> tabs_{};
    QPushButton* addButton_;
    QToolButton* refreshButton_;
    bool sheetOpen_ = false;
};

}  // namespace mivelo
