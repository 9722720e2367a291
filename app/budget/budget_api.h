// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/budget/budget_records.h"

#include <QCoroTask>
#include <QString>
#include <vector>

class QObject;

// The server operations on budgets, on the one API client. Each call fails by throwing what the
// client throws (an AppException with the server's French message for a refused request). A
// `context`, when given, ties the request to that object: when it goes first, the request is
// aborted and fails.
namespace mivelo {

class ApiClient;

// GET /budgets. A server that knows no budgets (404) gives an empty list.
QCoro::Task<std::vector<Budget>> listBudgets(ApiClient& api, QObject* context = nullptr);
// POST /budgets: the budget as the server keeps it. The server ends, the month before, the
// category's budget that covered the draft's start month.
QCoro::Task<Budget> createBudget(ApiClient& api, BudgetDraft draft, QObject* context = nullptr);
// PUT /budgets/{id}.
QCoro::Task<Budget> updateBudget(ApiClient& api, QString id, BudgetDraft draft,
                                 QObject* context = nullptr);
// DELETE /budgets/{id}.
QCoro::Task<> deleteBudget(ApiClient& api, QString id, QObject* context = nullptr);

}  // namespace mivelo
