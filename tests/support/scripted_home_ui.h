// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The home screen's side of HomePageState for tests: it records what the state shows and asks,
// and answers its questions as told.
#include "app/budget/home_page_state.h"

#include <QStringList>
#include <vector>

namespace mivelo::test {

class ScriptedHomeUi : public HomePageUi {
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
    QCoro::Task<> openBankSheet(std::optional<BankAccount> bank) override {
        sheets.append(QStringLiteral("bank: ") + (bank ? bank->name : QStringLiteral("new")));
        co_return;
    }
    QCoro::Task<> openTransferSheet(std::optional<TransferDraft> filled) override {
        sheets.append(filled ? QStringLiteral("transfer: filled") : QStringLiteral("transfer"));
        if (filled) filledTransfers.push_back(std::move(*filled));
        co_return;
    }
    QCoro::Task<> openRecurringSheet(std::optional<RecurringTransaction> item) override {
        sheets.append(QStringLiteral("recurring: ") + (item ? item->title : QStringLiteral("new")));
        co_return;
    }
};

}  // namespace mivelo::test
