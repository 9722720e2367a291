#include "server/http/router.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "server/auth/auth_service.h"
#include "server/common/api_error.h"

namespace mivelo::server {

namespace {

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto next = path.find('/', i);
        const auto end = next == std::string::npos ? path.size() : next;
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

}  // namespace

Id RouteContext::id(std::size_t i, const char* notFound) const {
    const std::string& text = params.at(i);
    if (text.empty() || text.size() > 18) throw ApiError(404, notFound);
    Id value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw ApiError(404, notFound);
        value = value * 10 + (c - '0');
    }
    if (value <= 0) throw ApiError(404, notFound);
    return value;
}

HttpResponse jsonReply(int status, const std::string& jsonText) { return HttpResponse{status, jsonText, {}}; }

HttpResponse errorReply(int status, const std::string& message, const std::string& details) {
    nlohmann::json body = {{"error", message}};
    if (!details.empty()) body["details"] = details;
    return HttpResponse{status, body.dump(), {}};
}

HttpResponse noContent() { return HttpResponse{204, {}, {}}; }

void Router::add(std::string method, std::string pattern, Handler handler, bool needsSession) {
    routes_.push_back(Route{std::move(method), splitPath(pattern), std::move(handler), needsSession});
}

HttpResponse Router::handle(const HttpRequest& request) const {
    try {
        auto segments = splitPath(request.path);
        if (segments.empty() || segments.front() != "api") return errorReply(404, "Adresse inconnue.");
        segments.erase(segments.begin());
        std::string allow;
        for (const Route& route : routes_) {
            if (route.segments.size() != segments.size()) continue;
            std::vector<std::string> params;
            bool match = true;
            for (std::size_t i = 0; i < segments.size() && match; ++i) {
                if (route.segments[i] == "{id}") params.push_back(segments[i]);
                else match = route.segments[i] == segments[i];
            }
            if (!match) continue;
            if (route.method != request.method) {
                allow += (allow.empty() ? "" : ", ") + route.method;
                continue;
            }
            RouteContext ctx{request, services_, std::move(params), std::nullopt};
            if (route.needsSession) ctx.session = services_.auth.authenticate(request.authorization);
            return route.handler(ctx);
        }
        if (!allow.empty()) {
            auto reply = errorReply(405, "Méthode non autorisée pour cette adresse.");
            reply.allow = allow;
            return reply;
        }
        return errorReply(404, "Adresse inconnue.");
    } catch (const ApiError& e) {
        return errorReply(e.status(), e.message(), e.details());
    } catch (const std::exception& e) {
        spdlog::error("{} {} : {}", request.method, request.path, e.what());
        return errorReply(500, "Erreur interne du serveur. Veuillez réessayer plus tard.");
    } catch (...) {
        spdlog::error("{} {} : exception inconnue", request.method, request.path);
        return errorReply(500, "Erreur interne du serveur. Veuillez réessayer plus tard.");
    }
}

}  // namespace mivelo::server
