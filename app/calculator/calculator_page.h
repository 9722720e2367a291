// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace mivelo {

class CalculatorPageState;
class DropDown;
class HomePageState;
class ResultCard;
class SegmentedButton;

// The fourth page of the home screen: a simple calculator with its keypad, and the check of what
// an amount leaves on one of the user's bank accounts. Each result can be copied as a plain number.
// Never calls the server; it only reads the accounts the home screen holds.
//
// Keyboard, in the simple mode: digits, "+ - * /", "," and "." append to the calculation wherever
// the focus is on the page, Backspace removes the last character, Enter or "=" calculates.
class CalculatorPage : public QWidget {
    Q_OBJECT
public:
    explicit CalculatorPage(QWidget* parent = nullptr);
    // On the home screen: follows the home state's accounts after every load.
    explicit CalculatorPage(HomePageState& home, QWidget* parent = nullptr);

    CalculatorPageState& state() { return *state_; }
    void setBanks(std::vector<BankAccount> banks);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* columnBox, QVBoxLayout* column);
    QWidget* buildSimpleMode(QWidget* parent);
    QWidget* buildBankMode(QWidget* parent);
    void refresh();
    void pressKey(const QString& key);

    CalculatorPageState* state_;
    SegmentedButton* mode_;
    QWidget* simpleBox_;
    QWidget* bankBox_;
    QLineEdit* expression_;
    ResultCard* simpleResult_;
    QWidget* noBankHint_;
    QWidget* bankForm_;
    DropDown* bank_;
    QWidget* balanceBox_;
    QLabel* balance_;
    QLineEdit* amount_;
    ResultCard* bankResult_;
    std::vector<BankAccount> listedBanks_;
    bool banksListed_ = false;
};

}  // namespace mivelo
