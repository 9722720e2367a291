// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/budget/transaction_form.h"
#include "app/ui/sheet_form.h"

#include <QCoroTask>
#include <QDate>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace mivelo {

class ApiClient;
class CategorySuggester;
class DateRow;
class SegmentedButton;

// The bottom sheet in which a person creates or changes one transaction. It checks the name and
// the amount, hands the record to `onSave` and closes once that has succeeded; a failing `onSave`
// (which has shown its own message) leaves the sheet open as it was, ready to be sent again.
// With a server client, the category the server would choose for the title typed fills the
// drop-down until the person chooses one.
class AddTransactionSheet : public SheetForm {
    Q_OBJECT
public:
    using SaveOperation = std::function<QCoro::Task<>(Transaction)>;

    // `transaction` is the one to change, or none for a new one; `today` dates a new one; `api`,
    // when given, proposes the category.
    AddTransactionSheet(std::optional<Transaction> transaction, SaveOperation onSave,
                        std::vector<BankAccount> banks, QStringList categories, QDate today,
                        ApiClient* api = nullptr, QWidget* parent = nullptr);

    const TransactionForm& form() const { return form_; }
    // None without a server client.
    CategorySuggester* suggester() const { return suggester_; }

private:
    void buildType();
    void buildFields();
    void buildBank(const std::vector<BankAccount>& banks);
    void buildCategory();
    void connectFields();
    void setIncome(bool income);
    void showDate();
    void lineTyped();
    void takeSuggestion(const std::optional<QString>& category);
    void stopSuggesting();
    QCoro::Task<> save() override;
    void showEvent(QShowEvent* event) override;
    QCoro::Task<> chooseDate();

    TransactionForm form_;
    SaveOperation onSave_;
    SegmentedButton* type_;
    QLineEdit* title_;
    QLineEdit* amount_;
    DateRow* dateRow_;
    QComboBox* bank_;
    QWidget* bankBox_;
    QComboBox* category_;
    QWidget* categoryBox_;
    CategorySuggester* suggester_ = nullptr;
    bool picking_ = false;
};

// Opens the sheet over the window of `over`; completes once it has closed, saved or dismissed.
QCoro::Task<> showTransactionSheet(QWidget* over, std::optional<Transaction> transaction,
                                   std::function<QCoro::Task<>(Transaction)> onSave,
                                   std::vector<BankAccount> banks, QStringList categories,
                                   QDate today, ApiClient* api = nullptr);

}  // namespace mivelo
