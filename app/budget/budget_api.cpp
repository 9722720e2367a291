// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/budget_api.h"

#include "app/api/api_client.h"
#include "app/api/received_reply.h"

#include <QUrl>
#include <utility>

namespace mivelo {

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPut = QStringLiteral("PUT");
const QString kDelete = QStringLiteral("DELETE");
const QString kBudgets = QStringLiteral("/budgets");

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Each function below starts its request before it returns (the client's tasks start at once);
// these coroutines only await the reply and read it, touching nothing of the client afterwards.
QCoro::Task<std::vector<Budget>> budgetsOnceReceived(QCoro::Task<ReceivedReply> receiving) {
    const ReceivedReply reply = co_await receiving;
    // A server from before budgets has no such path: it has no budget either.
    if (reply.status == 404) co_return std::vector<Budget>();
    co_return budgetsFromList(ApiClient::list(acceptReply(reply)));
}

// The budget as the server answered it. An answer that cannot be read as one (the write went
// through all the same) gives the draft sent, with the id known: the reload that follows a save
// brings the stored one.
QCoro::Task<Budget> budgetOnceAnswered(QCoro::Task<Json> requesting, BudgetDraft sent, QString id) {
    const Json reply = ApiClient::map(co_await requesting);
    if (std::optional<Budget> stored = Budget::fromJson(reply)) co_return std::move(*stored);
    Budget budget;
    budget.id = std::move(id);
    budget.categoryId = std::move(sent.categoryId);
    budget.amount = sent.amount;
    budget.rollover = sent.rollover;
    budget.startMonth = sent.startMonth;
    budget.endMonth = sent.endMonth;
    co_return budget;
}

QCoro::Task<> doneOnceAnswered(QCoro::Task<Json> requesting) { co_await requesting; }

}  // namespace

QCoro::Task<std::vector<Budget>> listBudgets(ApiClient& api, QObject* context) {
    QCoro::Task<ReceivedReply> receiving = api.receive(kGet, kBudgets, std::nullopt, {}, context);
    return budgetsOnceReceived(std::move(receiving));
}

QCoro::Task<Budget> createBudget(ApiClient& api, BudgetDraft draft, QObject* context) {
    QCoro::Task<Json> requesting = api.request(kPost, kBudgets, draft.toJson(), context);
    return budgetOnceAnswered(std::move(requesting), std::move(draft), QString());
}

QCoro::Task<Budget> updateBudget(ApiClient& api, QString id, BudgetDraft draft, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kPut, kBudgets + QLatin1Char('/') + encoded(id), draft.toJson(), context);
    return budgetOnceAnswered(std::move(requesting), std::move(draft), std::move(id));
}

QCoro::Task<> deleteBudget(ApiClient& api, QString id, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kDelete, kBudgets + QLatin1Char('/') + encoded(id), std::nullopt, context);
    return doneOnceAnswered(std::move(requesting));
}

}  // namespace mivelo
