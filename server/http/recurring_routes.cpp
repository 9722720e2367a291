// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/list_cache.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"
#include "server/jobs/recurrence.h"
#include "server/jobs/recurring_job.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Case aside, as category names are told apart.
bool isTransferCategory(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "transfert bancaire";
}

RecurringInput readItem(const std::string& text) {
    JsonBody body(text);
    RecurringInput in;
    in.title = body.requiredText("title", 200);
    in.categoryId = body.nullableId("category_id");
    in.amountCents = body.positiveAmount("amount");
    in.isIncome = body.flag("is_income", false);
    in.frequency = body.requiredText("frequency", 20);
    if (!isKnownFrequency(in.frequency))
        throw ApiError(400, "Fréquence inconnue : choisissez monthly, weekly ou yearly.",
                       "Champ « frequency »");
    in.dayOfMonth = body.integer("day_of_month", 1, 31, 1);
    const auto firstRun = body.nullableDate("first_run");
    const auto nextRun = body.nullableDate("next_run");
    if (!nextRun && !firstRun) throw ApiError(400, "Le champ « next_run » est obligatoire.");
    in.nextRun = nextRun ? *nextRun : *firstRun;
    in.firstRun = firstRun ? *firstRun : in.nextRun;
    in.endDate = body.nullableDate("end_date");
    in.bankAccountId = body.nullableId("bank_account_id");
    in.isActive = body.flag("is_active", true);
    // An expense that names no category of the user's keeps the name sent with it: the client sends
    // the one the item still shows once its category was deleted, so that suspending or editing the
    // item does not lose it. A category named by id gives its own name instead.
    const auto name = body.nullableText("category_name", 60);
    if (name && !in.isIncome && !in.categoryId && isTransferCategory(*name))
        throw ApiError(
            400,
            "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes.",
            "Champ « category_name »");
    in.categoryName = in.isIncome ? kIncomeCategory : name ? *name : "Autre";
    return in;
}

HttpResponse reply(RouteContext& ctx, int status, Id id) {
    // Also empty when the item was deleted between the write and this read, in which case a write
    // that succeeded still answers 404.
    auto item = ctx.services.storage.getRecurring(ctx.userId(), id);
    if (!item) throw ApiError(404, kRecurringNotFound);
    return jsonReply(status, toJson(*item).dump());
}

HttpResponse list(RouteContext& ctx) {
    return listReply(ctx, ListKind::Recurring, [&] {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : ctx.services.storage.listRecurring(ctx.userId()))
            out.push_back(toJson(r));
        return out.dump();
    });
}

HttpResponse get(RouteContext& ctx) { return reply(ctx, 200, ctx.id(0, kRecurringNotFound)); }

// A new item keeps the first run it is given: one in the past books the occurrences since then, a
// bounded number per pass of the job.
HttpResponse create(RouteContext& ctx) {
    const auto in = readItem(ctx.request.body);
    Id id = 0;
    const auto limit = ctx.services.quotas.recurring;
    const auto status = ctx.budget().createRecurring(ctx.userId(), in, limit, &id);
    // Caught before checkWrite, whose own message for this status names neither the kind nor the
    // limit.
    if (status == WriteStatus::QuotaReached) quotaReached("prélèvements récurrents", limit);
    checkWrite(status, kRecurringNotFound);
    return reply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    const Id id = ctx.id(0, kRecurringNotFound);
    const auto in = readItem(ctx.request.body);
    const Date today = ctx.services.clock.today();
    auto& storage = ctx.services.storage;
    // The schedule is computed from the stored item; a job or a second edit that wrote meanwhile
    // makes the write fail on the version, and it is computed again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto stored = storage.getRecurring(ctx.userId(), id);
        if (!stored) throw ApiError(404, kRecurringNotFound);
        const auto status = ctx.budget().updateRecurring(
            ctx.userId(), id, scheduleOnUpdate(*stored, in, today), stored->version);
        if (status == WriteStatus::Changed) continue;
        checkWrite(status, kRecurringNotFound);
        return reply(ctx, 200, id);
    }
    checkWrite(WriteStatus::Changed, kRecurringNotFound);
    return reply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    if (!ctx.budget().deleteRecurring(ctx.userId(), ctx.id(0, kRecurringNotFound)))
        throw ApiError(404, kRecurringNotFound);
    return noContent();
}

HttpResponse runNow(RouteContext& ctx) {
    const Id id = ctx.id(0, kRecurringNotFound);
    const auto result = ctx.services.recurring.runNow(ctx.userId(), id);
    switch (result.status) {
        case RecurringJob::RunNowStatus::Done:
            break;
        case RecurringJob::RunNowStatus::NotFound:
            throw ApiError(404, kRecurringNotFound);
        case RecurringJob::RunNowStatus::Ended:
            throw ApiError(409, "La date de fin de ce prélèvement est dépassée.");
        case RecurringJob::RunNowStatus::Suspended:
            throw ApiError(
                409, "Ce prélèvement est suspendu : réactivez-le pour générer sa transaction.");
        case RecurringJob::RunNowStatus::QuotaReached:
            quotaReached("transactions", ctx.services.quotas.transactions);
    }
    auto line = ctx.services.storage.getTransaction(ctx.userId(), result.lineId);
    if (!line) throw ApiError(404, kTransactionNotFound);
    return jsonReply(201, toJson(*line).dump());
}

}  // namespace

// The {id} of these paths is what the handlers read as ctx.id(0, ...); a path with another
// parameter before it would shift that index.
void addRecurringRoutes(Router& router) {
    router.add("GET", "/recurring", list);
    router.add("POST", "/recurring", create);
    router.add("GET", "/recurring/{id}", get);
    router.add("PUT", "/recurring/{id}", update);
    router.add("DELETE", "/recurring/{id}", remove);
    router.add("POST", "/recurring/{id}/run", runNow);
}

}  // namespace mivelo::server
