// SPDX-License-Identifier: GPL-3.0-or-later
#include <charconv>

#include "server/common/api_error.h"
#include "server/exports/period_export.h"
#include "server/http/query_string.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"

namespace mivelo::server {

namespace {

// Answers GET /export with a downloadable file of one user's transactions over a period. The
// handler reads each query parameter through small helpers that return an empty optional for "not
// given" and throw a 400 ApiError for a bad value, so the export runs only on checked input. Its
// bytes, type and name then become the reply, and addExportRoutes hooks the handler to the router.
constexpr const char* kAccountNotFound = "Compte introuvable.";

// A missing parameter and an empty one (`from=`) both mean no bound on that side. A value that
// parses must also pass isAcceptedDate, with its own message.
std::optional<Date> dateParameter(const std::string& query, const char* name) {
    const auto text = queryValue(query, name);
    if (!text || text->empty()) return std::nullopt;
    const auto date = parseDate(*text);
    if (!date)
        throw ApiError(400, std::string("Le paramètre « ") + name +
                                " » doit être une date valide au format AAAA-MM-JJ.");
    if (!isAcceptedDate(*date))
        throw ApiError(400, std::string("Le paramètre « ") + name +
                                " » doit être une date comprise entre 2000-01-01 et 2100-01-01.");
    return date;
}

// "all" (or nothing): every account; otherwise one account's id.
std::optional<Id> accountParameter(const std::string& query) {
    const auto text = queryValue(query, "bank_account_id");
    if (!text || text->empty() || *text == "all") return std::nullopt;
    Id id = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
    // from_chars stops at the first character that is no digit, so "12abc" gives 12 with `end`
    // short of the text's end and is refused, as are "0", negative ids and numbers too large for
    // Id.
    if (ec != std::errc() || end != text->data() + text->size() || id <= 0)
        throw ApiError(400,
                       "Le paramètre « bank_account_id » doit être l’identifiant d’un compte ou "
                       "« all ».");
    return id;
}

// GET /export?format=csv|ofx|qif&bank_account_id=<id>|all&from=YYYY-MM-DD&to=YYYY-MM-DD
HttpResponse period(RouteContext& ctx) {
    const auto& query = ctx.request.query;
    const auto formatText = queryValue(query, "format");
    if (!formatText || formatText->empty())
        throw ApiError(400, "Le paramètre « format » est obligatoire.");
    const auto format = exports::parseExportFormat(*formatText);
    if (!format) throw ApiError(400, "Le paramètre « format » doit valoir csv, ofx ou qif.");
    exports::PeriodRequest request;
    request.format = *format;
    request.accountId = accountParameter(query);
    request.from = dateParameter(query, "from");
    request.to = dateParameter(query, "to");
    // Checked only when both bounds are given; equal dates pass and ask for a single day.
    if (request.from && request.to && *request.from > *request.to)
        throw ApiError(400, "La date « from » doit précéder la date « to » ou lui être égale.");

    auto file = exports::exportPeriod(ctx.services.storage, ctx.userId(), request,
                                      ctx.services.clock.today());
    // An empty result is reported as an unknown account.
    if (!file) throw ApiError(404, kAccountNotFound);
    HttpResponse reply;
    reply.status = 200;
    reply.body = std::move(file->bytes);
    reply.contentType = std::string(file->contentType);
    // The name holds only [a-z0-9.-]: nothing in it to escape.
    reply.contentDisposition = "attachment; filename=\"" + file->fileName + "\"";
    return reply;
}

}  // namespace

void addExportRoutes(Router& router) { router.add("GET", "/export", period); }

}  // namespace mivelo::server
