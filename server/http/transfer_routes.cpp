// SPDX-License-Identifier: GPL-3.0-or-later
#include <nlohmann/json.hpp>

#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Creates and deletes transfers between two accounts of the same user. create() checks the body,
// looks up both accounts for their names, builds a title for each of the two lines and has
// BudgetService write the transfer; it answers with the transfer's id and both lines as stored.
// remove() works on the transfer's id, not on that of a line.
HttpResponse create(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    // A missing type counts as "bank_to_bank", the one value accepted.
    const std::string type = body.optionalText("transfer_type", "bank_to_bank", 40);
    if (type != "bank_to_bank")
        throw ApiError(400, "Type de virement non pris en charge.",
                       "Champ « transfer_type » : bank_to_bank attendu");
    TransferInput in;
    in.sourceAccountId = body.requiredId("source_bank_account_id");
    in.destinationAccountId = body.requiredId("destination_bank_account_id");
    in.amountCents = body.positiveAmount("amount");
    in.date = body.date("transfer_date");
    in.description = body.nullableText("description", 200);
    // Checked before storage is touched, since it needs nothing but the two ids.
    if (in.sourceAccountId == in.destinationAccountId)
        throw ApiError(400, "Les deux comptes doivent être différents.");

    auto& storage = ctx.services.storage;
    const Date today = ctx.services.clock.today();
    const auto source = storage.getBankAccount(ctx.userId(), in.sourceAccountId, today);
    if (!source) throw ApiError(404, kBankNotFound, "Champ « source_bank_account_id »");
    const auto destination = storage.getBankAccount(ctx.userId(), in.destinationAccountId, today);
    if (!destination) throw ApiError(404, kBankNotFound, "Champ « destination_bank_account_id »");
    // Put at the end of both titles in the form that wording() in the transaction routes strips
    // again when a line is edited, so the two must stay in step. From "Courant" to "Livret" with
    // the note "loyer": "Virement vers Livret (loyer)" and "Virement de Courant (loyer)".
    const std::string note = in.description ? " (" + *in.description + ")" : "";
    in.outgoingTitle = "Virement vers " + destination->fields.name + note;
    in.incomingTitle = "Virement de " + source->fields.name + note;

    Transfer created;
    // A transfer is held to the transactions quota, as it creates lines of that kind.
    const auto limit = ctx.services.quotas.transactions;
    const auto status = ctx.budget().createTransfer(ctx.userId(), in, limit, &created);
    if (status == WriteStatus::QuotaReached) quotaReached("transactions", limit);
    checkWrite(status, kTransferNotFound);
    nlohmann::json lines = nlohmann::json::array();
    // The transfer is already stored here, so a line that cannot be found again is left out of the
    // reply and does not fail the request.
    for (Id lineId : {created.outgoingLineId, created.incomingLineId})
        if (auto t = storage.getTransaction(ctx.userId(), lineId)) lines.push_back(toJson(*t));
    return jsonReply(201, nlohmann::json{{"id", std::to_string(created.id)},
                                         {"transfer_id", std::to_string(created.id)},
                                         {"transactions", lines}}
                              .dump());
}

HttpResponse remove(RouteContext& ctx) {
    if (!ctx.budget().deleteTransfer(ctx.userId(), ctx.id(0, kTransferNotFound)))
        throw ApiError(404, kTransferNotFound);
    return noContent();
}

}  // namespace

void addTransferRoutes(Router& router) {
    router.add("POST", "/transfers", create);
    router.add("DELETE", "/transfers/{id}", remove);
}

}  // namespace mivelo::server
