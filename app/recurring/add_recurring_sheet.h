// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/recurring/recurring_form.h"
#include "app/ui/sheet_form.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace mivelo {

class DateRow;
class Switch;

// The bottom sheet in which a person plans a recurring debit or credit, or changes one. It checks
// the input, computes the next run and hands the item to `onSave`; it closes once that succeeded,
// and stays open as typed when it failed (the operation has shown its own message).
class AddRecurringSheet : public SheetForm {
    Q_OBJECT
public:
    using SaveOperation = std::function<QCoro::Task<>(RecurringTransaction)>;

    AddRecurringSheet(std::optional<RecurringTransaction> recurring, SaveOperation onSave,
                      std::vector<BankAccount> banks, QStringList categories, QDateTime now,
                      QWidget* parent = nullptr);

    const RecurringForm& form() const { return form_; }

private:
    void buildWhat();
    void buildSchedule();
    void buildEnd();
    void buildActive();
    void connectFields();
    void redraw();
    QCoro::Task<> save() override;
    void refuse(const QString& problem) override;
    QCoro::Task<> pickDate();
    QCoro::Task<> pickEndDate();

    RecurringForm form_;
    SaveOperation onSave_;
    QLineEdit* title_;
    QLineEdit* amount_;
    QComboBox* bank_;
    Switch* income_;
    QLabel* incomeSubtitle_;
    QWidget* categoryBox_;
    QComboBox* category_;
    QComboBox* frequency_;
    QWidget* dayBox_;
    QLineEdit* day_;
    DateRow* firstRun_;
    DateRow* endDate_;
    QToolButton* clearEnd_;
    QLabel* installments_;
    Switch* active_;
    bool picking_ = false;
};

// Opens the sheet over the window of `over`; completes once it has closed, saved or dismissed.
QCoro::Task<> showRecurringSheet(QWidget* over, std::optional<RecurringTransaction> recurring,
                                 AddRecurringSheet::SaveOperation onSave,
                                 std::vector<BankAccount> banks, QStringList categories,
                                 QDateTime now);

}  // namespace mivelo
