// SPDX-License-Identifier: GPL-3.0-or-later
// The user's budgets per category.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "server/common/money.h"
#include "server/http/json_body.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/imports/statement.h"
#include "server/service/budget_plan_service.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Reads budgets from JSON, checks them, and writes them back out as JSON. Create and update follow
// one path: readBudget checks what the body alone can tell, checkCategory looks the category up,
// BudgetPlanService writes, and budgetReply reads the stored budget back for the answer. Reads go
// straight to the storage, while writes and deletes go through the service.
constexpr const char* kBudgetNotFound = "Budget introuvable.";

BudgetInput readBudget(const std::string& text) {
    JsonBody body(text);
    BudgetInput in;
    in.categoryId = body.requiredId("category_id");
    in.amountCents = body.positiveAmount("amount");
    in.rollover = body.flag("rollover", false);
    in.startMonth = body.month("start_month");
    in.endMonth = body.nullableMonth("end_month");
    // Equal months pass: March to March is a budget of one month, March to February is refused.
    // Without an end month there is nothing to compare.
    if (in.endMonth && *in.endMonth < in.startMonth)
        throw ApiError(400, "Le mois de fin ne peut pas précéder le mois de début.",
                       "Champ « end_month »");
    return in;
}

// Moves between the user's own accounts are no spending: nothing to budget. A category keeps its
// name for good, so the check may come before the write.
void checkCategory(RouteContext& ctx, const BudgetInput& in) {
    // An unknown category is not refused here: it goes on to the write, whose status is checked
    // afterwards. Names are compared folded, so another case or accent does not get round the
    // rule.
    const auto category = ctx.services.storage.getCategory(ctx.userId(), in.categoryId);
    if (category && imports::foldLabel(category->name) == imports::foldLabel(kTransferCategory))
        throw ApiError(
            400,
            "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes.",
            "Champ « category_id »");
}

nlohmann::json toJson(const CategoryBudget& budget) {
    const auto& f = budget.fields;
    // Ids go out as text, so a client that reads JSON numbers as doubles cannot round them.
    return {{"id", std::to_string(budget.id)},
            {"category_id", std::to_string(f.categoryId)},
            {"category", budget.categoryName},
            {"amount", centsToAmount(f.amountCents)},
            {"rollover", f.rollover},
            {"start_month", formatMonth(f.startMonth)},
            {"end_month", f.endMonth ? nlohmann::json(formatMonth(*f.endMonth)) : nullptr}};
}

HttpResponse budgetReply(RouteContext& ctx, int status, Id id) {
    const auto budget = ctx.services.storage.getBudget(ctx.userId(), id);
    if (!budget) throw ApiError(404, kBudgetNotFound);
    return jsonReply(status, toJson(*budget).dump());
}

// By category name as a person reads it (case and accents aside), then start month.
HttpResponse list(RouteContext& ctx) {
    auto budgets = ctx.services.storage.listBudgets(ctx.userId());
    std::vector<std::pair<std::string, CategoryBudget>> keyed;
    keyed.reserve(budgets.size());
    // The folded name is worked out once per budget rather than at each comparison. It is still
    // whole when foldLabel reads it: std::move is only a cast, and the budget is moved later,
    // inside emplace_back.
    for (auto& b : budgets) keyed.emplace_back(imports::foldLabel(b.categoryName), std::move(b));
    // Start months are not compared: budgets of one category keep the order listBudgets gave them,
    // which std::sort would not promise.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // Names that differ only by case or accents share a key. The exact name, then the category
        // id, keeps the budgets of each category together instead of mixing them.
        if (a.second.categoryName != b.second.categoryName)
            return a.second.categoryName < b.second.categoryName;
        return a.second.fields.categoryId < b.second.fields.categoryId;
    });
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [key, budget] : keyed) out.push_back(toJson(budget));
    return jsonReply(200, out.dump());
}

HttpResponse create(RouteContext& ctx) {
    const auto in = readBudget(ctx.request.body);
    checkCategory(ctx, in);
    Id id = 0;
    const auto limit = ctx.services.quotas.budgets;
    const auto status =
        BudgetPlanService(ctx.services.storage).createBudget(ctx.userId(), in, limit, &id);
    // Handled apart from the other statuses because the message needs the limit.
    if (status == WriteStatus::QuotaReached) quotaReached("budgets", limit);
    checkWrite(status, kBudgetNotFound);
    return budgetReply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    const Id id = ctx.id(0, kBudgetNotFound);
    const auto in = readBudget(ctx.request.body);
    checkCategory(ctx, in);
    // An update is given the limit as well and can be refused for it, so QuotaReached has to be
    // handled here just as in create.
    const auto limit = ctx.services.quotas.budgets;
    const auto status =
        BudgetPlanService(ctx.services.storage).updateBudget(ctx.userId(), id, in, limit);
    if (status == WriteStatus::QuotaReached) quotaReached("budgets", limit);
    checkWrite(status, kBudgetNotFound);
    return budgetReply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    // False becomes a 404, also when the budget was already deleted.
    if (!BudgetPlanService(ctx.services.storage)
             .deleteBudget(ctx.userId(), ctx.id(0, kBudgetNotFound)))
        throw ApiError(404, kBudgetNotFound);
    return noContent();
}

}  // namespace

void addBudgetRoutes(Router& router) {
    // A single budget has no GET route: clients receive one alone only as the answer to a create
    // or an update.
    router.add("GET", "/budgets", list);
    router.add("POST", "/budgets", create);
    router.add("PUT", "/budgets/{id}", update);
    router.add("DELETE", "/budgets/{id}", remove);
}

}  // namespace mivelo::server
