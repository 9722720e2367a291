// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include <nlohmann/json.hpp>

#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/list_cache.h"
#include "server/http/router.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

bool isReserved(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "transfert bancaire" || name == "autre";
}

HttpResponse list(RouteContext& ctx) {
    return listReply(ctx, ListKind::Categories, [&] {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& c : ctx.services.storage.listCategories(ctx.userId())) {
            // Incomes are filed by name, never under a category row: the starter "Revenus" that older
            // accounts hold is no category the user made, and stays off their list.
            if (c.starter && c.name == kIncomeCategory) continue;
            out.push_back(toJson(c));
        }
        return out.dump();
    });
}

HttpResponse create(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    const std::string name = body.requiredText("name", 60);
    if (isReserved(name)) throw ApiError(400, "Ce nom de catégorie est réservé.", "Champ « name »");
    // A name the user already has gives that category back rather than a twin.
    Category category;
    bool created = false;
    const auto limit = ctx.services.quotas.categories;
    const auto status = ctx.budget().createCategory(ctx.userId(), name, limit, &category, &created);
    if (status == WriteStatus::QuotaReached) quotaReached("catégories", limit);
    checkWrite(status, kCategoryNotFound);
    return jsonReply(created ? 201 : 200, toJson(category).dump());
}

HttpResponse remove(RouteContext& ctx) {
    if (!ctx.budget().deleteCategory(ctx.userId(), ctx.id(0, kCategoryNotFound)))
        throw ApiError(404, kCategoryNotFound);
    return noContent();
}

}  // namespace

void addCategoryRoutes(Router& router) {
    router.add("GET", "/categories", list);
    router.add("POST", "/categories", create);
    router.add("DELETE", "/categories/{id}", remove);
}

}  // namespace mivelo::server
