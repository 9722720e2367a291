// SPDX-License-Identifier: GPL-3.0-or-later
// The typed server operations of ApiClient, one per endpoint, on top of the generic request.
#include "app/api/api_client.h"
#include "app/api/request_bodies.h"
#include "app/api/value_rules.h"

#include <memory>

namespace mivelo {

namespace {

// Pairs each server operation with a method, a path and, for writes, a JSON body, and leaves the
// exchange to the shared request, post, put and readList helpers. The list getters give readList a
// callback that fills a shared vector, which rowsOnceRead hands over when the reading has ended.
// The deletes and the two sign-in calls await request themselves and pass its reply through map.
// login and registerUser also take the token out of the reply and store it with saveToken before
// they finish.
const QString kPost = QStringLiteral("POST");
const QString kDelete = QStringLiteral("DELETE");

// The token of a sign-in reply in its text form; empty when absent or null.
QString tokenOf(const Json& reply) {
    // Null has to be caught here, because jsonTextForm would turn it into the non-empty text
    // "null" and that would be saved as a token. A token sent as the number 42 still counts and
    // gives "42".
    const Json& token = memberOrNull(reply, "token");
    return token.is_null() ? QString() : jsonTextForm(token);
}

// The rows of a list, read on a worker like every list: `reading` fills `rows` through collectInto.
std::function<void(Json&)> collectInto(std::shared_ptr<std::vector<Json>> rows) {
    // The callback holds its own share of the vector, so the vector exists for as long as the
    // callback can run. Each row is moved out, leaving the caller's Json without its content.
    return [rows](Json& row) { rows->push_back(std::move(row)); };
}

// Both parameters are taken by value so that the coroutine frame keeps the task and the vector
// alive after the getter, which is no coroutine itself, has returned.
QCoro::Task<std::vector<Json>> rowsOnceRead(QCoro::Task<> reading,
                                            std::shared_ptr<std::vector<Json>> rows) {
    // The vector may not be touched before this await ends, since the reading is still filling it.
    // If the reading throws, the exception goes on to the caller and the rows collected so far are
    // dropped.
    co_await reading;
    // The callback may still own a share, so the rows are moved out through the pointer instead of
    // being copied.
    co_return std::move(*rows);
}

}  // namespace

// The email is held by value because it is needed again after the request, when the caller's own
// string may be gone.
QCoro::Task<Json> ApiClient::login(QString email, QString password, QObject* context) {
    std::optional<JsonBody> body = loginBody(email, password);
    const QString path = QStringLiteral("/auth/login");
    const Json reply = map(co_await request(kPost, path, std::move(body), context));
    const QString token = tokenOf(reply);
    // The check comes before saveToken, so a reply without a token fails the login and stores
    // nothing.
    if (token.isEmpty())
        throw AppException(QStringLiteral("Le serveur n’a pas retourné de token."));
    // Awaited, so the caller resumes only after the token is stored, and a failure to store it
    // fails the login.
    co_await saveToken(token, email);
    co_return reply;
}

QCoro::Task<Json> ApiClient::registerUser(QString email, QString firstName, QString password,
                                          QObject* context) {
    // registerBody takes the password before the first name, the reverse of this method. All three
    // are QString, so the compiler would not notice a swap.
    std::optional<JsonBody> body = registerBody(email, password, firstName);
    const QString path = QStringLiteral("/auth/register");
    const Json reply = map(co_await request(kPost, path, std::move(body), context));
    // A registration that does not sign in at once is no failure.
    const QString token = tokenOf(reply);
    if (!token.isEmpty()) co_await saveToken(token, email);
    co_return reply;
}

QCoro::Task<Json> ApiClient::forgotPassword(QString email, QObject* context) {
    // The body is built before post is called and its task is returned directly, so no coroutine
    // is needed here.
    return post(QStringLiteral("/auth/forgot-password"), forgotPasswordBody(email), context);
}

QCoro::Task<Json> ApiClient::resetPassword(QString code, QString email, QString newPassword,
                                           QObject* context) {
    return post(QStringLiteral("/auth/reset-password"), resetPasswordBody(code, email, newPassword),
                context);
}

QCoro::Task<Json> ApiClient::changePassword(QString currentPassword, QString newPassword) {
    // Nothing here reads a token from the reply or calls saveToken, unlike login.
    return post(QStringLiteral("/auth/change-password"),
                changePasswordBody(currentPassword, newPassword));
}

QCoro::Task<std::vector<Json>> ApiClient::getTransactions() {
    // Each call has a vector of its own, so two readings running at once cannot mix their rows.
    auto rows = std::make_shared<std::vector<Json>>();
    return rowsOnceRead(readList(QStringLiteral("/transactions"), collectInto(rows)), rows);
}

QCoro::Task<Json> ApiClient::createTransaction(JsonBody body) {
    return post(QStringLiteral("/transactions"), std::move(body));
}

QCoro::Task<Json> ApiClient::deleteTransaction(QString id) {
    // The path is a local of the coroutine and so stays valid until the request has ended. The id
    // "12" gives "/transactions/12".
    const QString path = QStringLiteral("/transactions/") + id;
    co_return map(co_await request(kDelete, path));
}

QCoro::Task<Json> ApiClient::deleteTransfer(QString transferId) {
    // A transfer is deleted under its own path, so its id must not be given to deleteTransaction.
    const QString path = QStringLiteral("/transfers/") + transferId;
    co_return map(co_await request(kDelete, path));
}

QCoro::Task<Json> ApiClient::createTransfer(JsonBody body) {
    return post(QStringLiteral("/transfers"), std::move(body));
}

QCoro::Task<std::vector<Json>> ApiClient::getBanks() {
    auto rows = std::make_shared<std::vector<Json>>();
    return rowsOnceRead(readList(QStringLiteral("/banks"), collectInto(rows)), rows);
}

QCoro::Task<Json> ApiClient::createBank(JsonBody body) {
    return post(QStringLiteral("/banks"), std::move(body));
}

QCoro::Task<Json> ApiClient::updateBank(QString id, JsonBody body) {
    // The id travels only in the path here; the body is moved on as the caller built it.
    return put(QStringLiteral("/banks/") + id, std::move(body));
}

QCoro::Task<Json> ApiClient::deleteBank(QString id) {
    const QString path = QStringLiteral("/banks/") + id;
    co_return map(co_await request(kDelete, path));
}

QCoro::Task<std::vector<Json>> ApiClient::getRecurring() {
    auto rows = std::make_shared<std::vector<Json>>();
    return rowsOnceRead(readList(QStringLiteral("/recurring"), collectInto(rows)), rows);
}

QCoro::Task<Json> ApiClient::createRecurring(JsonBody body) {
    return post(QStringLiteral("/recurring"), std::move(body));
}

QCoro::Task<Json> ApiClient::updateRecurring(QString id, JsonBody body) {
    return put(QStringLiteral("/recurring/") + id, std::move(body));
}

QCoro::Task<Json> ApiClient::deleteRecurring(QString id) {
    const QString path = QStringLiteral("/recurring/") + id;
    co_return map(co_await request(kDelete, path));
}

QCoro::Task<std::vector<Json>> ApiClient::getCategories() {
    auto rows = std::make_shared<std::vector<Json>>();
    return rowsOnceRead(readList(QStringLiteral("/categories"), collectInto(rows)), rows);
}

QCoro::Task<Json> ApiClient::createCategory(QString name) {
    // Takes the bare name and lets categoryBody build the body, where the other create calls
    // expect a finished one.
    return post(QStringLiteral("/categories"), categoryBody(name));
}

QCoro::Task<Json> ApiClient::deleteCategory(QString id) {
    const QString path = QStringLiteral("/categories/") + id;
    co_return map(co_await request(kDelete, path));
}

}  // namespace mivelo
