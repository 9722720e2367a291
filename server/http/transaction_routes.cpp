// SPDX-License-Identifier: GPL-3.0-or-later
#include <nlohmann/json.hpp>

#include "server/common/text.h"
#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/list_cache.h"
#include "server/http/router.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Serves a user's transactions as JSON: list, read, create, change and delete. A body is first
// read into a TransactionInput; create() and a plain update() then pass checkCategory() and write
// through BudgetService. A line that belongs to an own-account transfer goes to
// updateTransferLine() instead, which turns the edited line into a change of the whole transfer.
// Replies about one line read it back from storage, and the list goes through listReply() with its
// version tag.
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

// The transfer category files the lines of own-account transfers only.
void checkCategory(RouteContext& ctx, const TransactionInput& in) {
    // No category is fine. A category that is not found also passes, as this check concerns the
    // transfer category alone.
    if (!in.categoryId) return;
    const auto category = ctx.services.storage.getCategory(ctx.userId(), *in.categoryId);
    if (category && category->name == kTransferCategory)
        throw ApiError(
            400,
            "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes.",
            "Champ « category_id »");
}

// A transfer line's title is the transfer's wording, then " (note)" when it has a note.
std::string wording(const std::string& title, const std::optional<std::string>& note) {
    // With the note "loyer" the suffix is " (loyer)", so "Virement vers Livret (loyer)" gives
    // "Virement vers Livret". A title that does not end that way comes back whole.
    const std::string suffix = note ? " (" + *note + ")" : "";
    // The length test must come first: the sizes are unsigned, and subtracting a longer suffix
    // would wrap around.
    if (!suffix.empty() && title.size() >= suffix.size() &&
        title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
        return title.substr(0, title.size() - suffix.size());
    return title;
}

// The note an edited title carries: unchanged title, unchanged note; the line's own wording
// followed by a note in brackets (or nothing); otherwise the whole new text is the note.
std::optional<std::string> noteFromTitle(const std::string& title, const std::string& oldTitle,
                                         const std::string& lineWording,
                                         const std::optional<std::string>& oldNote) {
    // Has to come before the parsing below, so that an edit of the amount or date alone cannot
    // alter the note.
    if (title == oldTitle) return oldNote;
    std::string note = title;
    // With the wording "Virement vers Livret", the title "Virement vers Livret (août)" gives the
    // note "août", and so does the same title without brackets. A title such as "Épargne" does not
    // start with the wording and becomes the note as a whole.
    if (title.compare(0, lineWording.size(), lineWording) == 0) {
        note = trim(title.substr(lineWording.size()));
        // The size test keeps front() and back() off an empty string, which is what remains when
        // the title is the wording alone.
        if (note.size() >= 2 && note.front() == '(' && note.back() == ')')
            note = trim(note.substr(1, note.size() - 2));
    }
    // A title cut back to its wording, or ending in "()", removes the note.
    if (note.empty()) return std::nullopt;
    return note;
}

// Editing one line of an own-account transfer edits the transfer: amount, date and note on both
// lines at once. Its accounts, its direction and its category stay.
void updateTransferLine(RouteContext& ctx, const Transaction& line, const TransactionInput& in) {
    // The caller must have checked that line.transferId is set, as it is read unchecked below. The
    // refusals all come before the write, so a refused edit changes neither line.
    auto& storage = ctx.services.storage;
    const std::string advice = " : supprimez le virement puis enregistrez-en un nouveau.";
    if (in.isIncome != line.fields.isIncome)
        throw ApiError(409, "Un virement entre vos comptes ne peut pas devenir " +
                                std::string(in.isIncome ? "un revenu" : "une dépense") + advice);
    // The optionals are compared as they are, so leaving out the account of a line that has one
    // counts as a change.
    if (in.bankAccountId != line.fields.bankAccountId)
        throw ApiError(
            409, "Le compte d’un virement entre vos comptes ne peut pas être changé" + advice);
    // A body without a category is accepted and changes nothing; one that names a category must
    // name the transfer category, and an unknown id is refused like any other.
    if (in.categoryId) {
        const auto category = storage.getCategory(ctx.userId(), *in.categoryId);
        if (!category || category->name != kTransferCategory)
            throw ApiError(
                409,
                "La catégorie d’un virement entre vos comptes ne peut pas être changée" + advice);
    }
    const auto transfer = storage.getTransfer(ctx.userId(), *line.transferId);
    if (!transfer) throw ApiError(404, kTransactionNotFound);
    TransferChange change;
    change.amountCents = in.amountCents;
    change.date = in.date;
    // Stripped with the old note, the one the stored title still ends with; the new note is worked
    // out from this wording next.
    const std::string ownWording = wording(line.fields.title, transfer->description);
    change.description =
        noteFromTitle(in.title, line.fields.title, ownWording, transfer->description);
    const std::string suffix = change.description ? " (" + *change.description + ")" : "";
    // The other line's title is the transfer's outgoing one when this line is the income, and the
    // reverse. Changing the note "loyer" to "août" gives, for example, "Virement vers Livret
    // (août)" here and "Virement de Courant (août)" there.
    const std::string otherWording =
        wording(line.fields.isIncome ? transfer->outgoingTitle : transfer->incomingTitle,
                transfer->description);
    (line.fields.isIncome ? change.incomingTitle : change.outgoingTitle) = ownWording + suffix;
    (line.fields.isIncome ? change.outgoingTitle : change.incomingTitle) = otherWording + suffix;
    checkWrite(ctx.budget().updateTransfer(ctx.userId(), transfer->id, change),
               kTransactionNotFound);
}

// Reads the line after the write, so the client gets the stored values and not an echo of its
// body. A line that is gone by then gives 404.
HttpResponse reply(RouteContext& ctx, int status, Id id) {
    auto t = ctx.services.storage.getTransaction(ctx.userId(), id);
    if (!t) throw ApiError(404, kTransactionNotFound);
    return jsonReply(status, toJson(*t).dump());
}

HttpResponse list(RouteContext& ctx) {
    // Capturing by reference is fine here because listReply() calls the function before it returns
    // and does not keep it.
    return listReply(ctx, ListKind::Transactions, [&] {
        const auto lines = ctx.services.storage.listTransactions(ctx.userId());
        std::string out;
        // An estimate of 300 bytes a line plus the two brackets, 30,002 bytes for 100 lines. It
        // only spares reallocations; longer lines still fit.
        out.reserve(lines.size() * 300 + 2);
        out += '[';
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The comma goes before each element but the first, so no trailing comma is left and
            // an empty list gives "[]".
            if (i) out += ',';
            appendJson(out, lines[i]);
        }
        out += ']';
        return out;
    });
}

HttpResponse get(RouteContext& ctx) { return reply(ctx, 200, ctx.id(0, kTransactionNotFound)); }

HttpResponse create(RouteContext& ctx) {
    const auto in = readTransaction(ctx.request.body);
    checkCategory(ctx, in);
    Id id = 0;
    const auto limit = ctx.services.quotas.transactions;
    const auto status = ctx.budget().createTransaction(ctx.userId(), in, limit, &id);
    // Handled before checkWrite() because the message needs the limit.
    if (status == WriteStatus::QuotaReached) quotaReached("transactions", limit);
    checkWrite(status, kTransactionNotFound);
    return reply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    const Id id = ctx.id(0, kTransactionNotFound);
    const auto in = readTransaction(ctx.request.body);
    const auto line = ctx.services.storage.getTransaction(ctx.userId(), id);
    if (!line) throw ApiError(404, kTransactionNotFound);
    // Both are required, as updateTransferLine() reads the transfer id unchecked. A line marked as
    // a transfer but without an id is edited like a plain one.
    if (line->isTransfer && line->transferId) {
        updateTransferLine(ctx, *line, in);
        return reply(ctx, 200, id);
    }
    // Must stay after the transfer branch: a transfer line rightly carries the reserved category,
    // and this check would refuse to save it.
    checkCategory(ctx, in);
    checkWrite(ctx.budget().updateTransaction(ctx.userId(), id, in), kTransactionNotFound);
    return reply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    if (!ctx.budget().deleteTransaction(ctx.userId(), ctx.id(0, kTransactionNotFound)))
        throw ApiError(404, kTransactionNotFound);
    return noContent();
}

}  // namespace

// The default needsSession applies to these routes, and the handlers depend on it for userId().
void addTransactionRoutes(Router& router) {
    router.add("GET", "/transactions", list);
    router.add("POST", "/transactions", create);
    router.add("GET", "/transactions/{id}", get);
    router.add("PUT", "/transactions/{id}", update);
    router.add("DELETE", "/transactions/{id}", remove);
}

}  // namespace mivelo::server
