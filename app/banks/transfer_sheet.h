// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/banks/transfer_form.h"
#include "app/ui/sheet_form.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace mivelo {

class DateRow;
class SegmentedButton;

// The bottom sheet of a transfer: between two own accounts, to a person or from a person. It
// refuses an invalid amount, two identical accounts or a missing name, hands the draft to `onSave`
// and closes once that has succeeded; a failing `onSave` (which has shown its own message) leaves
// it open as it was. It may open filled in from a draft (a copy of an earlier transfer).
class TransferSheet : public SheetForm {
    Q_OBJECT
public:
    using SaveOperation = std::function<QCoro::Task<>(TransferDraft)>;

    // `banks` is never empty; `today` is the date first offered, unless `filled` gives another.
    TransferSheet(std::vector<BankAccount> banks, SaveOperation onSave, QDate today,
                  std::optional<TransferDraft> filled = std::nullopt, QWidget* parent = nullptr);

    const TransferForm& form() const { return form_; }

private:
    void buildKind(int kindIndex);
    void buildAccounts(const std::vector<BankAccount>& banks);
    void buildFields();
    void connectFields();
    void setKind(int index);
    QCoro::Task<> save() override;
    QCoro::Task<> chooseDate();

    TransferForm form_;
    SaveOperation onSave_;
    SegmentedButton* kind_;
    QComboBox* source_;
    QLabel* sourceCaption_;
    QWidget* sourceBox_;
    QComboBox* destination_;
    QLabel* destinationCaption_;
    QWidget* destinationBox_;
    QLineEdit* person_;
    QWidget* personBox_;
    QLineEdit* amount_;
    DateRow* dateRow_;
    QLineEdit* note_;
    bool picking_ = false;
};

// Opens the sheet over the window of `over`; completes once it has closed, saved or dismissed.
QCoro::Task<> showTransferSheet(QWidget* over, std::vector<BankAccount> banks,
                                TransferSheet::SaveOperation onSave, QDate today,
                                std::optional<TransferDraft> filled = std::nullopt);

}  // namespace mivelo
