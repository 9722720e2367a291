// SPDX-License-Identifier: GPL-3.0-or-later
#include <nlohmann/json.hpp>

#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/list_cache.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Lists, reads and writes the user's bank accounts. Create and update take the same body through
// readAccount, write it through ctx.budget(), then answer through reply, which reads the account
// back so that the client sees what is stored. Balances depend on the current day, so both the
// list and the single read pass today to the storage.
BankAccountInput readAccount(const std::string& text) {
    JsonBody body(text);
    BankAccountInput in;
    in.name = body.requiredText("name", 100);
    in.bankName = body.optionalText("bank_name", "", 100);
    // Zero or negative allowed: an account can start overdrawn.
    in.initialCents = body.signedAmount("initial_balance", 0);
    // Kept as typed (spaces, dashes): the client checks none, and the server only shows it back.
    in.iban = body.nullableText("iban", 64);
    return in;
}

HttpResponse reply(RouteContext& ctx, int status, Id id) {
    auto account =
        ctx.services.storage.getBankAccount(ctx.userId(), id, ctx.services.clock.today());
    // After a write this can still happen, when the account is deleted before it is read back.
    if (!account) throw ApiError(404, kBankNotFound);
    return jsonReply(status, toJson(*account).dump());
}

HttpResponse list(RouteContext& ctx) {
    // Balances count the lines dated up to today: the list changes with the day as well.
    const Date today = ctx.services.clock.today();
    // The rows and the key share one reading of the clock: with two, a list made around midnight
    // could be filed under the wrong day.
    return listReply(
        ctx, ListKind::Banks,
        [&] {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& a : ctx.services.storage.listBankAccounts(ctx.userId(), today))
                out.push_back(toJson(a));
            return out.dump();
        },
        formatDate(today));
}

HttpResponse get(RouteContext& ctx) { return reply(ctx, 200, ctx.id(0, kBankNotFound)); }

HttpResponse create(RouteContext& ctx) {
    const auto in = readAccount(ctx.request.body);
    Id id = 0;
    const auto limit = ctx.services.quotas.accounts;
    const auto status = ctx.budget().createBankAccount(ctx.userId(), in, limit, &id);
    // Taken before checkWrite so that the message can give the limit.
    if (status == WriteStatus::QuotaReached) quotaReached("comptes bancaires", limit);
    checkWrite(status, kBankNotFound);
    return reply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    const Id id = ctx.id(0, kBankNotFound);
    const auto in = readAccount(ctx.request.body);
    // The input stands for the whole account, not a change to it: an initial_balance left out of
    // the body arrives here as 0, not as the former value.
    checkWrite(ctx.budget().updateBankAccount(ctx.userId(), id, in), kBankNotFound);
    return reply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    // False means no such account was deleted, so repeating a successful delete gives 404.
    if (!ctx.budget().deleteBankAccount(ctx.userId(), ctx.id(0, kBankNotFound)))
        throw ApiError(404, kBankNotFound);
    return noContent();
}

}  // namespace

void addBankRoutes(Router& router) {
    router.add("GET", "/banks", list);
    router.add("POST", "/banks", create);
    router.add("GET", "/banks/{id}", get);
    router.add("PUT", "/banks/{id}", update);
    router.add("DELETE", "/banks/{id}", remove);
}

}  // namespace mivelo::server
