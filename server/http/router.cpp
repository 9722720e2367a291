// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/router.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "server/auth/auth_service.h"
#include "server/common/api_error.h"
#include "server/common/log_format.h"
#include "server/http/compression.h"
#include "server/http/list_cache.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Holds the route table, runs the handler a request matches and turns exceptions into JSON error
// replies. handle() wraps the work in a log scope and calls answer(), which splits the path, drops
// the leading "api", asks match() for the route, authenticates when the route needs a session and
// then calls the handler. poolFor() repeats the same match to name the worker pool. Routes are
// tried in the order add() received them, so a fixed path must be added before a pattern that
// would also take it. listReply() serves lists under a tag built from the user's data version.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto next = path.find('/', i);
        const auto end = next == std::string::npos ? path.size() : next;
        // Empty segments are dropped, so "/api//rules/" and "/api/rules" both give ["api",
        // "rules"], and "/" gives an empty list.
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

}  // namespace

Id RouteContext::id(std::size_t i, const char* notFound) const {
    const std::string& text = params.at(i);
    // Eighteen digits stay below the 19-digit maximum of a signed 64-bit integer, so the
    // accumulation below cannot overflow one. An index the pattern has no {id} for makes at()
    // throw, which ends as a 500.
    if (text.empty() || text.size() > 18) throw ApiError(404, notFound);
    Id value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw ApiError(404, notFound);
        value = value * 10 + (c - '0');
    }
    // Zero is no id, in any spelling such as "000"; leading zeros before another digit pass, so
    // "007" gives 7.
    if (value <= 0) throw ApiError(404, notFound);
    return value;
}

HttpResponse jsonReply(int status, const std::string& jsonText) {
    return HttpResponse{status, jsonText, {}};
}

HttpResponse errorReply(int status, const std::string& message, const std::string& details) {
    nlohmann::json body = {{"error", message}};
    if (!details.empty()) body["details"] = details;
    return HttpResponse{status, body.dump(), {}};
}

HttpResponse noContent() { return HttpResponse{204, {}, {}}; }

namespace {

// The result is a view into the caller's string, which must outlive it. The quotes stay:
// W/"1-7-42" with blanks around it becomes "1-7-42" in its quotes.
std::string_view opaqueTag(std::string_view tag) {
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    return tag;
}

}  // namespace

bool tagMatches(const std::string& ifNoneMatch, const std::string& tag) {
    const std::string_view wanted = opaqueTag(tag);
    std::string_view rest = ifNoneMatch;
    for (;;) {
        const auto comma = rest.find(',');
        // Without a comma left, substr takes the whole rest, so the last item is compared before
        // the loop gives up.
        const std::string_view item = opaqueTag(rest.substr(0, comma));
        // Empty items, as between two commas in a row, are passed over; otherwise they would equal
        // an empty tag.
        if (item == "*" || (!item.empty() && item == wanted)) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// Needs a route with a session, since userId() reads it unchecked. `build` runs within this call,
// and only when neither the client nor the cache has the list.
HttpResponse listReply(RouteContext& ctx, ListKind kind, const std::function<std::string()>& build,
                       const std::string& day) {
    const Id user = ctx.userId();
    // The version is read before the rows: a write landing in between leaves rows newer than their
    // tag, which the next request corrects, never rows older than it, which would stay wrong.
    const std::int64_t version = ctx.services.storage.dataVersion(user);
    // Weak: the same tag names the list whether it goes out compressed or not. The leading number
    // is the form of the lists, to move on should it ever change.
    std::string tag = "W/\"1-" + std::to_string(user) + "-" + std::to_string(version);
    // User 7 at version 42 with day 2024-05-01 gives W/"1-7-42-2024-05-01". The day must be part
    // of the tag because such a list can change overnight without any write.
    if (!day.empty()) tag += "-" + day;
    tag += '"';
    HttpResponse reply;
    reply.etag = tag;
    // Checked before the cache and `build`, so an unchanged list costs one version read. The 304
    // still carries the tag set above.
    if (!ctx.request.ifNoneMatch.empty() && tagMatches(ctx.request.ifNoneMatch, tag)) {
        reply.status = 304;
        return reply;
    }
    ListCache* cache = ctx.services.lists;
    std::shared_ptr<const CachedList> list = cache ? cache->find(user, kind, tag) : nullptr;
    if (!list) {
        list = std::make_shared<const CachedList>(tag, build());
        if (cache) cache->store(user, kind, list);
    }
    reply.status = 200;
    if (ctx.request.acceptsGzip && list->json().size() >= kGzipMinimum) {
        // The pointer names the string inside the list but shares ownership of the list itself, so
        // the body stays valid while it is being sent even if the cache drops the list meanwhile.
        reply.sharedBody = std::shared_ptr<const std::string>(list, &list->gzip());
        reply.gzipped = true;
    } else {
        reply.sharedBody = std::shared_ptr<const std::string>(list, &list->json());
    }
    return reply;
}

// The pattern is split like a request path, so "/transactions/{id}" is kept as ["transactions",
// "{id}"] and can be compared segment by segment.
void Router::add(std::string method, std::string pattern, Handler handler, bool needsSession,
                 Pool pool) {
    routes_.push_back(
        Route{std::move(method), splitPath(pattern), std::move(handler), needsSession, pool});
}

// Gives the first route that fits both path and method, or null. `params` and `allow` may be null
// when the caller wants the route alone.
const Router::Route* Router::match(const std::vector<std::string>& segments,
                                   const std::string& method, std::vector<std::string>* params,
                                   std::string* allow) const {
    for (const Route& route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        // Collected per route and handed over only on a full match, so a route that fails halfway
        // leaves nothing in `params`.
        std::vector<std::string> found;
        bool same = true;
        for (std::size_t i = 0; i < segments.size() && same; ++i) {
            // Takes any segment, digits or not; RouteContext::id() checks it later, when the
            // handler asks for it.
            if (route.segments[i] == "{id}")
                found.push_back(segments[i]);
            else
                same = route.segments[i] == segments[i];
        }
        if (!same) continue;
        if (route.method != method) {
            // The path fits but not the method. The search goes on, since a later route may have
            // the method; if none does, `allow` reads for example "GET, POST".
            if (allow) *allow += (allow->empty() ? "" : ", ") + route.method;
            continue;
        }
        if (params) *params = std::move(found);
        return &route;
    }
    return nullptr;
}

Pool Router::poolFor(const HttpRequest& request) const {
    auto segments = splitPath(request.path);
    // The same "api" test as in answer(). The two must agree, or a request would be queued on
    // another pool than its route asks for.
    if (segments.empty() || segments.front() != "api") return Pool::Database;
    segments.erase(segments.begin());
    const Route* route = match(segments, request.method, nullptr, nullptr);
    return route ? route->pool : Pool::Database;
}

HttpResponse Router::handle(const HttpRequest& request) const {
    LogRequestFields fields{request.method, request.path, request.clientAddress};
    // `fields` is declared first and so outlives the scope; its status can be filled in only once
    // answer() has returned.
    LogRequestScope scope(fields);
    HttpResponse reply = answer(request);
    fields.status = reply.status;
    spdlog::debug("{} {} : {}", request.method, request.path, reply.status);
    return reply;
}

HttpResponse Router::answer(const HttpRequest& request) const {
    try {
        auto segments = splitPath(request.path);
        if (segments.empty() || segments.front() != "api")
            return errorReply(404, "Adresse inconnue.");
        segments.erase(segments.begin());
        std::string allow;
        std::vector<std::string> params;
        if (const Route* route = match(segments, request.method, &params, &allow)) {
            // The session stays empty on open routes, where the handler must not call userId().
            RouteContext ctx{request, services_, std::move(params), std::nullopt};
            if (route->needsSession)
                ctx.session = services_.auth.authenticate(request.authorization);
            // The user's kept lists are stale once a write of theirs is through; freed now rather
            // than when their next read finds a newer version.
            struct DropLists {
                // Null for a GET route or when no lists are kept. `user` is 0 without a session.
                // Either one turns the drop off.
                ListCache* cache;
                Id user;
                // Runs once the handler's reply is built, and also when the handler throws, since
                // a write may have gone through before the exception.
                ~DropLists() {
                    if (cache && user) cache->dropUser(user);
                }
            } drop{route->method != "GET" ? services_.lists : nullptr,
                   ctx.session ? ctx.session->userId : 0};
            return route->handler(ctx);
        }
        // A non-empty `allow` means the path exists under other methods, hence 405 rather than
        // 404.
        if (!allow.empty()) {
            auto reply = errorReply(405, "Méthode non autorisée pour cette adresse.");
            reply.allow = allow;
            return reply;
        }
        return errorReply(404, "Adresse inconnue.");
    } catch (...) {
        return failureReply(request, std::current_exception());
    }
}

HttpResponse failureReply(const HttpRequest& request, std::exception_ptr error) {
    try {
        // Rethrown so that the catch clauses can sort it by type; `error` must hold an exception.
        // The clauses are tried in order, so the specific types have to stay above std::exception.
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return errorReply(e.status(), e.message(), e.details());
    } catch (const StorageUnavailable& e) {
        spdlog::error("{} {} : base de données injoignable : {}", request.method, request.path,
                      e.what());
        auto reply = errorReply(503, "Base de données indisponible. Veuillez réessayer plus tard.");
        reply.retryAfterSeconds = 5;
        return reply;
    } catch (const std::exception& e) {
        spdlog::error("{} {} : {}", request.method, request.path, e.what());
        return errorReply(500, "Erreur interne du serveur. Veuillez réessayer plus tard.");
    } catch (...) {
        spdlog::error("{} {} : exception inconnue", request.method, request.path);
        return errorReply(500, "Erreur interne du serveur. Veuillez réessayer plus tard.");
    }
}

// Registered without a session, so a probe needs no credentials.
void addOperationRoutes(Router& router) {
    router.add(
        "GET", "/ready",
        [](RouteContext& ctx) {
            // Caught here rather than left to failureReply(), which would answer 500 for an
            // exception other than StorageUnavailable; here any std::exception from the ping means
            // 503.
            try {
                ctx.services.storage.ping();
            } catch (const std::exception& e) {
                spdlog::error("Base de données indisponible : {}", e.what());
                auto reply =
                    errorReply(503, "Base de données indisponible. Veuillez réessayer plus tard.");
                reply.retryAfterSeconds = 5;
                return reply;
            }
            return jsonReply(200, R"({"status":"ready"})");
        },
        false);
}

}  // namespace mivelo::server
