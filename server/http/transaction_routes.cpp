#include <nlohmann/json.hpp>

#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

TransactionInput readTransaction(const std::string& text) {
    JsonBody body(text);
    TransactionInput in;
    in.title = body.requiredText("title", 200);
    in.categoryId = body.nullableId("category_id");
    in.amountCents = body.positiveAmount("amount");
    in.isIncome = body.flag("is_income", false);
    in.date = body.date("transaction_date");
    in.bankAccountId = body.nullableId("bank_account_id");
    // The name a line keeps when it names no category.
    in.categoryName = in.isIncome ? "Revenus" : "Autre";
    return in;
}

HttpResponse reply(RouteContext& ctx, int status, Id id) {
    auto t = ctx.services.storage.getTransaction(ctx.userId(), id);
    if (!t) throw ApiError(404, kTransactionNotFound);
    return jsonReply(status, toJson(*t).dump());
}

HttpResponse list(RouteContext& ctx) {
    const auto lines = ctx.services.storage.listTransactions(ctx.userId());
    std::string out;
    out.reserve(lines.size() * 300 + 2);
    out += '[';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ',';
        appendJson(out, lines[i]);
    }
    out += ']';
    return jsonReply(200, out);
}

HttpResponse get(RouteContext& ctx) { return reply(ctx, 200, ctx.id(0, kTransactionNotFound)); }

HttpResponse create(RouteContext& ctx) {
    const auto in = readTransaction(ctx.request.body);
    Id id = 0;
    checkWrite(ctx.services.storage.createTransaction(ctx.userId(), in, &id), kTransactionNotFound);
    return reply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    const Id id = ctx.id(0, kTransactionNotFound);
    const auto in = readTransaction(ctx.request.body);
    checkWrite(ctx.services.storage.updateTransaction(ctx.userId(), id, in), kTransactionNotFound);
    return reply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    if (!ctx.services.storage.deleteTransaction(ctx.userId(), ctx.id(0, kTransactionNotFound)))
        throw ApiError(404, kTransactionNotFound);
    return noContent();
}

}  // namespace

void addTransactionRoutes(Router& router) {
    router.add("GET", "/transactions", list);
    router.add("POST", "/transactions", create);
    router.add("GET", "/transactions/{id}", get);
    router.add("PUT", "/transactions/{id}", update);
    router.add("DELETE", "/transactions/{id}", remove);
}

}  // namespace mivelo::server
