// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/budget/home_page_state.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace mivelo {

// What the bank operations ask of the screen: the account editor (a new account when none is
// given) and the transfer sheet, empty or filled in from a draft. Each sheet saves through the
// function it is given and completes when it has closed.
class BankSheets {
public:
    using SaveBank = std::function<QCoro::Task<>(BankAccount)>;
    using SaveTransfer = std::function<QCoro::Task<>(TransferDraft)>;

    virtual ~BankSheets() = default;
    virtual QCoro::Task<> openBankSheet(std::optional<BankAccount> bank, SaveBank onSave) = 0;
    virtual QCoro::Task<> openTransferSheet(std::optional<TransferDraft> filled,
                                            SaveTransfer onSave) = 0;
};

// The accounts and the transfers of the home screen: each operation sends its request, reloads
// what it changed through the home state and reports through the home screen. Made with `new` on a
// state, which owns it: the operations go with the state, and a reply that comes back after it
// changes nothing. A copy of a transfer line asked of the state comes here.
class BankOperations : public QObject, public TransferCopier {
    Q_OBJECT
public:
    BankOperations(HomePageState& state, BankSheets& sheets);

    // Opens the account editor on the account, or on a new one.
    QCoro::Task<> showBankSheet(std::optional<BankAccount> bank = std::nullopt);
    // Creates (no id) or updates the account, then reloads the accounts. On failure shows
    // "Erreur lors de l’enregistrement du compte : …" and throws, so that the sheet stays open.
    QCoro::Task<> saveBank(BankAccount bank);
    // After the user's confirmation, deletes the account and reloads everything. Reports its own
    // failure; never throws.
    QCoro::Task<> deleteBank(BankAccount bank);
    // Opens the transfer sheet, filled in from `filled` when given, or, without any account yet,
    // asks for one first.
    QCoro::Task<> showTransferSheet(std::optional<TransferDraft> filled = std::nullopt);
    // Checks the draft (throwing its message, nothing sent), sends the transfer or the person's line,
    // then reloads everything. A refused request shows "Erreur lors du virement : …" and throws.
    QCoro::Task<> saveTransfer(TransferDraft draft);
    // The transfer sheet, filled in for a new transfer like the one of that line.
    QCoro::Task<> duplicateTransfer(Transaction line) override;

private:
    // A new transfer like the own-account transfer of that line, dated today, read from its held lines.
    TransferDraft transferCopyOf(const Transaction& line) const;

    HomePageState* state_;
    BankSheets* sheets_;
};

}  // namespace mivelo
