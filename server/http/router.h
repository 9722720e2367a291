// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/http/http_types.h"
#include "server/service/budget_service.h"
#include "server/storage/records.h"

namespace mivelo::server {

class AuthService;
class Clock;
class ListCache;
enum class ListKind;
class RecurringJob;
class Storage;

struct Services {
    Storage& storage;
    AuthService& auth;
    RecurringJob& recurring;
    const Clock& clock;
    Quotas quotas;
    ListCache* lists = nullptr;  // the serialized lists kept in memory; none when null
    std::size_t maxImportBytes = 10 * 1024 * 1024;      // of a statement file, once decoded
    std::size_t maxImportAllBytes = 256 * 1024 * 1024;  // of an all-data document
};

struct RouteContext {
    const HttpRequest& request;
    Services& services;
    std::vector<std::string> params;  // the {id} segments of the path, in order
    std::optional<Session> session;   // set on routes that need a signed-in user

    Id userId() const { return session->userId; }
    // The budget's writes, under its rules.
    BudgetService budget() const { return BudgetService(services.storage); }
    // The i-th {id} of the path as an id; throws 404 with `notFound` when it is not one.
    Id id(std::size_t i, const char* notFound) const;
};

using Handler = std::function<HttpResponse(RouteContext&)>;

// The worker pool a route runs on: password hashing is slow and memory-hungry, so it has a small
// pool of its own and never holds up the plain database work.
enum class Pool { Database, PasswordHash };

// The route table. Routes are written below "/api", for example "/transactions/{id}".
class Router {
public:
    explicit Router(Services& services) : services_(services) {}

    void add(std::string method, std::string pattern, Handler handler, bool needsSession = true,
             Pool pool = Pool::Database);
    // Never throws: every failure becomes a JSON error reply, without exception text.
    HttpResponse handle(const HttpRequest& request) const;
    // The pool of the route that `request` matches (Database when none does).
    Pool poolFor(const HttpRequest& request) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
        bool needsSession;
        Pool pool;
    };
    HttpResponse answer(const HttpRequest& request) const;
    const Route* match(const std::vector<std::string>& segments, const std::string& method,
                       std::vector<std::string>* params, std::string* allow) const;
    Services& services_;
    std::vector<Route> routes_;
};

HttpResponse jsonReply(int status, const std::string& jsonText);
HttpResponse errorReply(int status, const std::string& message, const std::string& details = {});
HttpResponse noContent();
// The reply to a request whose handling threw `error`: the ApiError's own, 503 when the database
// is out of reach, else 500 without the exception's text (which goes to the log).
HttpResponse failureReply(const HttpRequest& request, std::exception_ptr error);

// A list reply tagged with the version of the user's data (and with `day` for a list that also
// depends on the date): 304 without a body when the client already holds that tag, else the list
// kept for that version, else the one `build` makes, which is then kept.
HttpResponse listReply(RouteContext& ctx, ListKind kind, const std::function<std::string()>& build,
                       const std::string& day = {});
// True when an If-None-Match value names `tag` (compared as weak tags) or is "*".
bool tagMatches(const std::string& ifNoneMatch, const std::string& tag);

// Registers every route of the API.
void addAuthRoutes(Router& router);
void addTransactionRoutes(Router& router);
void addTransferRoutes(Router& router);
void addBankRoutes(Router& router);
void addRecurringRoutes(Router& router);
void addCategoryRoutes(Router& router);
// Category rules and the category proposed for a title.
void addRuleRoutes(Router& router);
// Budgets per category.
void addBudgetRoutes(Router& router);
void addImportRoutes(Router& router);
// The files of a period (CSV, OFX, QIF).
void addExportRoutes(Router& router);
// All of a user's data: the document of every row (GET /export/all) and its import into an empty
// account (POST /import/all).
void addAccountDataRoutes(Router& router);
// GET /ready: answers 200 only when the database answers.
void addOperationRoutes(Router& router);

}  // namespace mivelo::server
