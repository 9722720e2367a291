// SPDX-License-Identifier: GPL-3.0-or-later
#include <nlohmann/json.hpp>

#include <optional>

#include "server/auth/auth_service.h"
#include "server/http/json_body.h"
#include "server/http/json_output.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Answers the routes for signing up, logging in, resetting or changing a password, and reading or
// closing one's own account. Handlers that take a body read it through JsonBody, pass the values
// to the auth service and turn the outcome into a JSON or empty reply. Login, reset and closing
// first ask holdIfBackedOff, which may put a reply carrying only a wait in place of the real one.
HttpResponse tokenReply(int status, const AuthResult& result) {
    return jsonReply(status,
                     nlohmann::json{{"token", result.token}, {"user", toJson(result.user)}}.dump());
}

HttpResponse messageReply(const char* message) {
    return jsonReply(200, nlohmann::json{{"message", message}}.dump());
}

// An attempt on an e-mail with recent failures is held once before it is checked (see
// AuthService::backoff); the HTTP front does the waiting, without a worker thread.
std::optional<HttpResponse> holdIfBackedOff(RouteContext& ctx, const std::string& email) {
    // A request already held goes on to its check; without this, a backoff still running would
    // hold it again each time it came back.
    if (ctx.request.heldBack) return std::nullopt;
    const auto hold = ctx.services.auth.backoff(email);
    // An empty result tells the caller to carry on.
    if (hold.count() <= 0) return std::nullopt;
    HttpResponse held;
    held.holdFor = hold;
    return held;
}

HttpResponse registerUser(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    auto result = ctx.services.auth.registerUser(
        body.optionalText("email", "", 320), body.secret("password"),
        body.optionalText("first_name", "", 200), ctx.request.clientAddress);
    return tokenReply(201, result);
}

HttpResponse login(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    const std::string email = body.requiredText("email", 320);
    const std::string password = body.secret("password");
    // Comes after the body is read, so a malformed request is refused without a wait, and before
    // the password is checked.
    if (auto held = holdIfBackedOff(ctx, email)) return *held;
    auto result = ctx.services.auth.login(email, password, ctx.request.clientAddress);
    return tokenReply(200, result);
}

HttpResponse forgotPassword(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    // Nothing from this call shapes the reply: the message is the same whether or not the address
    // has an account, and its wording has to stay conditional.
    ctx.services.auth.forgotPassword(body.requiredText("email", 320), ctx.request.clientAddress);
    return messageReply(
        "Si un compte correspond à cette adresse, un code à 6 chiffres vient d’y être envoyé.");
}

HttpResponse resetPassword(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    const std::string email = body.requiredText("email", 320);
    const std::string code = body.requiredText("code", 32);
    const std::string newPassword = body.secret("new_password");
    // The same backoff by e-mail as for login, so a wait due on the address applies to reset codes
    // too.
    if (auto held = holdIfBackedOff(ctx, email)) return *held;
    ctx.services.auth.resetPassword(email, code, newPassword, ctx.request.clientAddress);
    return messageReply("Mot de passe réinitialisé. Vous pouvez maintenant vous connecter.");
}

HttpResponse changePassword(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    // Dereferences the session, so the route must stay registered with true as its fourth
    // argument, as closeAccount must.
    ctx.services.auth.changePassword(*ctx.session, body.secret("current_password"),
                                     body.secret("new_password"), ctx.request.clientAddress);
    return messageReply("Mot de passe modifié.");
}

HttpResponse closeAccount(RouteContext& ctx) {
    JsonBody body(ctx.request.body);
    const std::string password = body.secret("password");
    // The body holds only the password; the e-mail that the backoff goes by comes from the user's
    // row.
    auto user = ctx.services.storage.findUserById(ctx.userId());
    if (!user) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    if (auto held = holdIfBackedOff(ctx, user->email)) return *held;
    ctx.services.auth.closeAccount(*ctx.session, password, ctx.request.clientAddress);
    return noContent();
}

HttpResponse me(RouteContext& ctx) {
    auto user = ctx.services.storage.findUserById(ctx.userId());
    // A session can outlive its user's row: that is answered as an expired session, not as a
    // missing page.
    if (!user) throw ApiError(401, "Session expirée. Veuillez vous reconnecter.");
    return jsonReply(200, toJson(*user).dump());
}

}  // namespace

void addAuthRoutes(Router& router) {
    // Handlers that receive a password run in the PasswordHash pool; forgotPassword and me receive
    // none and stay in the default one. A new route that takes a password belongs with the former.
    router.add("POST", "/auth/register", registerUser, false, Pool::PasswordHash);
    router.add("POST", "/auth/login", login, false, Pool::PasswordHash);
    router.add("POST", "/auth/forgot-password", forgotPassword, false);
    router.add("POST", "/auth/reset-password", resetPassword, false, Pool::PasswordHash);
    router.add("POST", "/auth/change-password", changePassword, true, Pool::PasswordHash);
    router.add("GET", "/me", me);
    router.add("DELETE", "/me", closeAccount, true, Pool::PasswordHash);
}

}  // namespace mivelo::server
