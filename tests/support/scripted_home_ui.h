// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The home screen's side of HomePageState and of the bank and recurring operations for tests: it
// records what they show, ask and open, and answers their questions as told.
#include "app/banks/bank_operations.h"
#include "app/budget/home_page_state.h"
#include "app/recurring/recurring_operations.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace mivelo::test {

class ScriptedHomeUi : public HomePageUi, public BankSheets, public RecurringSheets {
public:
    QStringList shown;      // message bars that replace the one shown
    QStringList queued;     // message bars that wait their turn
    QStringList questions;  // "title | text | confirm label", in order
    bool answer = true;     // the answer to every question
    bool launcherWorks = true;
    int signOuts = 0;
    // "bank: <name>" (or "bank: new"), "transfer" (or "transfer: filled") and "recurring: <title>"
    // (or "recurring: new"), in the order opened
    QStringList sheets;
    std::vector<TransferDraft> filledTransfers;  // the drafts transfer sheets opened filled in with

    void showMessage(const QString& text) override { shown.append(text); }
    void queueMessage(const QString& text) override { queued.append(text); }
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel, bool) override {
        questions.append(title + " | " + text + " | " + confirmLabel);
        co_return answer;
    }
    QCoro::Task<bool> openUrl(QUrl) override { co_return launcherWorks; }
    void signedOut() override { ++signOuts; }
    QCoro::Task<> openBankSheet(std::optional<BankAccount> bank, SaveBank) override {
        sheets.append(QStringLiteral("bank: ") + (bank ? bank->name : QStringLiteral("new")));
        co_return;
    }
    QCoro::Task<> openTransferSheet(std::optional<TransferDraft> filled, SaveTransfer) override {
        sheets.append(filled ? QStringLiteral("transfer: filled") : QStringLiteral("transfer"));
        if (filled) filledTransfers.push_back(std::move(*filled));
        co_return;
    }
    QCoro::Task<> openRecurringSheet(std::optional<RecurringTransaction> item,
                                     SaveRecurring) override {
        sheets.append(QStringLiteral("recurring: ") + (item ? item->title : QStringLiteral("new")));
        co_return;
    }
};

// A home state with the bank and recurring operations on it, as the home screen makes them: the
// operations are the state's children and go with it. `->` and `*` reach the state.
struct ScriptedHome {
    std::unique_ptr<HomePageState> state;
    BankOperations* bankOps = nullptr;
    RecurringOperations* recurringOps = nullptr;

    ScriptedHome() = default;
    ScriptedHome(ApiClient& api, ScriptedHomeUi& ui, HomePageState::Clock clock = {})
        : state(std::make_unique<HomePageState>(api, ui, std::move(clock))),
          bankOps(new BankOperations(*state, ui)),
          recurringOps(new RecurringOperations(*state, ui)) {}

    HomePageState* operator->() const { return state.get(); }
    HomePageState& operator*() const { return *state; }
    // The state goes, and its operations with it.
    void reset() {
        state.reset();
        bankOps = nullptr;
        recurringOps = nullptr;
    }
};

}  // namespace mivelo::test
