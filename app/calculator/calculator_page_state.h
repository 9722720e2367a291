// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace mivelo {

class Clipboard;

// The calculator page's data and operations: the simple calculation with its keypad, the check of
// what an amount leaves on a chosen bank account, both results and the copy of a result. The page
// lives as long as the home screen, so all of this stays while other tabs are shown.
class CalculatorPageState : public QObject {
    Q_OBJECT
public:
    explicit CalculatorPageState(Clipboard& clipboard, QObject* parent = nullptr);

    // The sixteen keys, row by row ("7", "8", "9", "÷", …, "0", ",", "+", "=").
    static const QStringList& keypadKeys();
    // What the copy of a result puts on the clipboard: the amount (for a bank check, the
    // difference) as a plain number with a decimal point, without sign or currency; none when the
    // result holds no amount ("Calcul invalide", an empty text).
    static std::optional<QString> copiedAmount(const QString& resultText);

    const std::vector<BankAccount>& banks() const { return banks_; }
    // The home screen's accounts after each load. The chosen account stays chosen while it is in
    // the list; otherwise the first account is chosen (none when the list is empty).
    void setBanks(std::vector<BankAccount> banks);

    bool withBank() const { return withBank_; }
    // Switches mode; both results are emptied, both fields kept.
    void setWithBank(bool withBank);

    const std::optional<QString>& selectedBankId() const { return selectedBankId_; }
    void selectBank(std::optional<QString> id);  // empties the bank result
    // The account shown and checked: the selected one, or the first when the selected id is in no
    // account; none when nothing is selected.
    const BankAccount* chosenBank() const;

    const QString& expression() const { return expression_; }
    void setExpression(const QString& text);
    // A key of the keypad: "=" calculates; every other key appends its character at the end
    // ("/" for "÷", "*" for "×").
    void pressKey(const QString& key);
    void appendToExpression(const QString& text);
    void eraseLastCharacter();
    // "Effacer": the field and the simple result are emptied.
    void clearExpression();

    const QString& bankAmount() const { return bankAmount_; }
    void setBankAmount(const QString& text);

    const QString& simpleResult() const { return simpleResult_; }
    const QString& bankResult() const { return bankResult_; }

    void calculateSimple();
    void calculateBankDifference();
    // Puts the result's amount on the clipboard and reports "Montant copié."; false (and nothing
    // copied) when the result holds no amount.
    bool copy(const QString& resultText);

signals:
    void changed();
    // A message bar to show without removing the one shown.
    void message(const QString& text);

private:
    void setSimpleResult(const QString& text);

    Clipboard* clipboard_;
    std::vector<BankAccount> banks_;
    bool withBank_ = false;
    std::optional<QString> selectedBankId_;
    QString expression_;
    QString bankAmount_;
    QString simpleResult_;
    QString bankResult_;
};

}  // namespace mivelo
