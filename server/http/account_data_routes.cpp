// SPDX-License-Identifier: GPL-3.0-or-later
#include <nlohmann/json.hpp>

#include "server/common/api_error.h"
#include "server/exports/all_data.h"
#include "server/http/router.h"
#include "server/imports/import_service.h"
#include "server/jobs/clock.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// The document is made while it is sent: from a snapshot of the user's rows taken here, read a
// page at a time.
HttpResponse exportAll(RouteContext& ctx) {
    HttpResponse reply;
    reply.status = 200;
    reply.contentType = "application/json; charset=utf-8";
    reply.contentDisposition = "attachment; filename=\"mivelo-donnees-" +
                               formatDate(ctx.services.clock.today()) + ".json\"";
    reply.stream = exports::allDataDocument(ctx.services.storage.readUserData(ctx.userId()),
                                            ctx.services.clock.nowSeconds());
    return reply;
}

HttpResponse importAll(RouteContext& ctx) {
    // The HTTP front refuses a longer body before reading it; this holds for any other caller.
    if (ctx.request.body.size() > ctx.services.maxImportAllBytes)
        throw ApiError(413, imports::tooLargeMessage(ctx.services.maxImportAllBytes));
    const auto counts = exports::importAllData(ctx.services.storage, ctx.userId(), ctx.request.body,
                                               ctx.services.quotas);
    return jsonReply(201, nlohmann::json{{"categories", counts.categories},
                                         {"bank_accounts", counts.bankAccounts},
                                         {"transactions", counts.transactions},
                                         {"transfers", counts.transfers},
                                         {"recurring", counts.recurring},
                                         {"budgets", counts.budgets},
                                         {"rules", counts.rules},
                                         {"imports", counts.imports}}
                              .dump());
}

}  // namespace

void addAccountDataRoutes(Router& router) {
    router.add("GET", "/export/all", exportAll);
    router.add("POST", "/import/all", importAll);
}

}  // namespace mivelo::server
