#include <nlohmann/json.hpp>

#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"
#include "server/jobs/recurrence.h"
#include "server/jobs/recurring_job.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

RecurringInput readItem(const std::string& text) {
    JsonBody body(text);
    RecurringInput in;
    in.title = body.requiredText("title", 200);
    in.categoryId = body.nullableId("category_id");
    in.amountCents = body.positiveAmount("amount");
    in.isIncome = body.flag("is_income", false);
    in.frequency = body.requiredText("frequency", 20);
    if (!isKnownFrequency(in.frequency))
        throw ApiError(400, "Fréquence inconnue : choisissez monthly, weekly ou yearly.", "Champ « frequency »");
    in.dayOfMonth = body.integer("day_of_month", 1, 31, 1);
    const auto firstRun = body.nullableDate("first_run");
    const auto nextRun = body.nullableDate("next_run");
    if (!nextRun && !firstRun) throw ApiError(400, "Le champ « next_run » est obligatoire.");
    in.nextRun = nextRun ? *nextRun : *firstRun;
    in.firstRun = firstRun ? *firstRun : in.nextRun;
    in.endDate = body.nullableDate("end_date");
    in.bankAccountId = body.nullableId("bank_account_id");
    in.isActive = body.flag("is_active", true);
    in.categoryName = in.isIncome ? "Revenus" : "Autre";
    return in;
}

HttpResponse reply(RouteContext& ctx, int status, Id id) {
    auto item = ctx.services.storage.getRecurring(ctx.userId(), id);
    if (!item) throw ApiError(404, kRecurringNotFound);
    return jsonReply(status, toJson(*item).dump());
}

HttpResponse list(RouteContext& ctx) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : ctx.services.storage.listRecurring(ctx.userId())) out.push_back(toJson(r));
    return jsonReply(200, out.dump());
}

HttpResponse get(RouteContext& ctx) { return reply(ctx, 200, ctx.id(0, kRecurringNotFound)); }

HttpResponse create(RouteContext& ctx) {
    const auto in = readItem(ctx.request.body);
    Id id = 0;
    checkWrite(ctx.services.storage.createRecurring(ctx.userId(), in, &id), kRecurringNotFound);
    return reply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    const Id id = ctx.id(0, kRecurringNotFound);
    const auto in = readItem(ctx.request.body);
    checkWrite(ctx.services.storage.updateRecurring(ctx.userId(), id, in), kRecurringNotFound);
    return reply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    if (!ctx.services.storage.deleteRecurring(ctx.userId(), ctx.id(0, kRecurringNotFound)))
        throw ApiError(404, kRecurringNotFound);
    return noContent();
}

HttpResponse runNow(RouteContext& ctx) {
    const Id id = ctx.id(0, kRecurringNotFound);
    const auto item = ctx.services.storage.getRecurring(ctx.userId(), id);
    if (!item) throw ApiError(404, kRecurringNotFound);
    if (item->fields.endDate && ctx.services.clock.today() > *item->fields.endDate)
        throw ApiError(409, "La date de fin de ce prélèvement est dépassée.");
    const auto lineId = ctx.services.recurring.runNow(ctx.userId(), id);
    if (!lineId) throw ApiError(404, kRecurringNotFound);
    auto line = ctx.services.storage.getTransaction(ctx.userId(), *lineId);
    if (!line) throw ApiError(404, kTransactionNotFound);
    return jsonReply(201, toJson(*line).dump());
}

}  // namespace

void addRecurringRoutes(Router& router) {
    router.add("GET", "/recurring", list);
    router.add("POST", "/recurring", create);
    router.add("GET", "/recurring/{id}", get);
    router.add("PUT", "/recurring/{id}", update);
    router.add("DELETE", "/recurring/{id}", remove);
    router.add("POST", "/recurring/{id}/run", runNow);
}

}  // namespace mivelo::server
