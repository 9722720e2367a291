// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/ui/sheet_form.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

namespace mivelo {

// The bottom sheet in which a person adds an account or changes one: its name, its bank and an
// optional IBAN. It hands the account to `onSave` and closes once that has succeeded; a failing
// `onSave` (which has shown its own message) leaves the sheet open as typed.
class AddBankSheet : public SheetForm {
    Q_OBJECT
public:
    using SaveOperation = std::function<QCoro::Task<>(BankAccount)>;

    AddBankSheet(std::optional<BankAccount> bank, SaveOperation onSave, QWidget* parent = nullptr);

private:
    void buildFields();
    QCoro::Task<> save() override;

    std::optional<BankAccount> bank_;
    SaveOperation onSave_;
    QLineEdit* name_;
    QLineEdit* bankName_;
    QLineEdit* iban_;
    bool saving_ = false;
};

// Opens the sheet over the window of `over`; completes once it has closed, saved or dismissed.
QCoro::Task<> showBankSheet(QWidget* over, std::optional<BankAccount> bank,
                            AddBankSheet::SaveOperation onSave);

}  // namespace mivelo
