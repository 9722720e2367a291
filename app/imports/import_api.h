// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QObject;

// The server operations of statement import and of category rules, on the one API client. Each
// call starts its request at once and fails by throwing what the client throws (an AppException
// with the server's French message for a refused request). A `context`, when given, ties the
// request to that object: when it goes first, the request is aborted and fails.
namespace mivelo {

class ApiClient;

// POST /imports/preview. The reply is read into records away from the UI thread: a long statement
// gives tens of thousands of lines.
QCoro::Task<ImportPreview> previewStatement(ApiClient& api, ImportRequest request,
                                            QObject* context = nullptr);
// POST /imports: books the chosen lines; `choices` holds only the lines that depart from the
// default (see LineChoice).
QCoro::Task<ImportOutcome> importStatement(ApiClient& api, ImportRequest request,
                                           std::vector<LineChoice> choices,
                                           QObject* context = nullptr);
// GET /imports, newest first; only those of one account when `bankAccountId` is given.
QCoro::Task<std::vector<ImportEntry>> listImports(ApiClient& api,
                                                  std::optional<QString> bankAccountId,
                                                  QObject* context = nullptr);
// DELETE /imports/{id}: takes back what the import added; the number of lines removed.
QCoro::Task<int> undoImport(ApiClient& api, QString importId, QObject* context = nullptr);

// GET /rules, in their order.
QCoro::Task<std::vector<CategoryRule>> listRules(ApiClient& api, QObject* context = nullptr);
// POST /rules and PUT /rules/{id}: the rule as the server keeps it.
QCoro::Task<CategoryRule> createRule(ApiClient& api, CategoryRule rule, QObject* context = nullptr);
QCoro::Task<CategoryRule> updateRule(ApiClient& api, CategoryRule rule, QObject* context = nullptr);
QCoro::Task<> deleteRule(ApiClient& api, QString ruleId, QObject* context = nullptr);
// PUT /rules/order: the rules in this order.
QCoro::Task<> reorderRules(ApiClient& api, QStringList ruleIds, QObject* context = nullptr);
// POST /rules/count: how many of the person's lines the rule would match.
QCoro::Task<int> countRuleMatches(ApiClient& api, CategoryRule rule, QObject* context = nullptr);

// GET /categories/suggestion: the category the server would choose for a line of that title and
// amount (a rule, else what the person chose before for the same label); none when it has none.
QCoro::Task<std::optional<QString>> suggestCategory(ApiClient& api, QString title, Money amount,
                                                    bool isIncome, QObject* context = nullptr);
// The path of that request, its query written out ("12.50" for the amount).
QString suggestionPath(const QString& title, Money amount, bool isIncome);

}  // namespace mivelo
