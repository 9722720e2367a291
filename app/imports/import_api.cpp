// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_api.h"

#include "app/api/api_client.h"
#include "app/api/received_reply.h"
#include "app/api/value_rules.h"

#include <QCoroFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

namespace mivelo {

namespace {

// Turns each call about statements, imports, category rules and suggestions into one HTTP request,
// and its reply into the program's types. A public function builds the path and body, starts the
// request and hands the task to a coroutine that awaits and decodes it. The public functions are
// not coroutines themselves, so the reference to the client is used only until they return.
// Failures reach whoever awaits the result as exceptions.
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPut = QStringLiteral("PUT");
const QString kDelete = QStringLiteral("DELETE");

// What the worker hands back: the preview, or what reading it threw.
struct PreviewReading {
    // Shared, so that taking the result out of the future copies a pointer and not the whole
    // preview.
    std::shared_ptr<ImportPreview> preview;
    std::exception_ptr failure;
};

// Each function below starts its request before it returns (the client's tasks start at once);
// these coroutines only await the reply and read it, touching nothing of the client afterwards.
QCoro::Task<ImportPreview> previewOnceReceived(QCoro::Task<ReceivedReply> receiving) {
    ReceivedReply reply = co_await receiving;
    // Checking and decoding the reply runs on a pool thread, so a long statement does not hold up
    // the caller's. The reply is moved in, and the worker shares nothing with this coroutine.
    auto work = [reply = std::move(reply)]() -> PreviewReading {
        try {
            const Json decoded = acceptReply(reply);
            return {std::make_shared<ImportPreview>(ImportPreview::fromJson(decoded)), nullptr};
        } catch (...) {
            // Carried by hand, because QtConcurrent would replace an exception that is not a
            // QException with QUnhandledException, and the server's message would be lost to the
            // caller.
            return {nullptr, std::current_exception()};
        }
    };
    QFuture<PreviewReading> reading = QtConcurrent::run(std::move(work));
    PreviewReading read = co_await reading;
    // Must come before the preview is read, which is null whenever there is a failure.
    if (read.failure) std::rethrow_exception(read.failure);
    co_return std::move(*read.preview);
}

QCoro::Task<ImportOutcome> outcomeOnceAnswered(QCoro::Task<Json> requesting) {
    const Json reply = co_await requesting;
    co_return ImportOutcome::fromJson(ApiClient::map(reply));
}

QCoro::Task<std::vector<ImportEntry>> entriesOnceAnswered(QCoro::Task<Json> requesting) {
    const Json reply = co_await requesting;
    std::vector<ImportEntry> entries;
    for (const Json& row : ApiClient::list(reply)) entries.push_back(ImportEntry::fromJson(row));
    co_return entries;
}

// `key` is held as a bare pointer across the wait, so it has to outlive the task; the callers pass
// literals. A null value, or one that does not read as an integer, gives 0.
QCoro::Task<int> memberCountOnceAnswered(QCoro::Task<Json> requesting, const char* key) {
    const Json reply = ApiClient::map(co_await requesting);
    const Json& value = memberOrNull(reply, key);
    co_return value.is_null() ? 0 : parseDecimalInteger(jsonTextForm(value)).value_or(0);
}

QCoro::Task<std::vector<CategoryRule>> rulesOnceAnswered(QCoro::Task<Json> requesting) {
    const Json reply = co_await requesting;
    std::vector<CategoryRule> rules;
    for (const Json& row : ApiClient::list(reply)) rules.push_back(CategoryRule::fromJson(row));
    co_return rules;
}

// The rule as the server answered it; the rule sent (with its id) when the answer holds none.
QCoro::Task<CategoryRule> ruleOnceAnswered(QCoro::Task<Json> requesting, CategoryRule sent) {
    const Json reply = ApiClient::map(co_await requesting);
    if (memberOrNull(reply, "id").is_null()) co_return sent;
    co_return CategoryRule::fromJson(reply);
}

QCoro::Task<> doneOnceAnswered(QCoro::Task<Json> requesting) { co_await requesting; }

QCoro::Task<std::optional<QString>> suggestionOnceAnswered(QCoro::Task<Json> requesting) {
    const Json reply = ApiClient::map(co_await requesting);
    const Json& category = memberOrNull(reply, "category");
    if (category.is_null()) co_return std::nullopt;
    const QString name = jsonTextForm(category).trimmed();
    // A name of white space alone counts as no proposal, like a null one.
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

// Escapes what would break a path or a query: "a/b & c" becomes "a%2Fb%20%26%20c".
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// "12.50": the cents written as euros with a decimal point, no binary fraction on the way.
QString decimalText(Money amount) {
    qint64 cents = amount.cents();
    // The sign is taken off first, because division would lose it for less than a euro: -5 cents
    // gives "-", 0 and "05", so "-0.05", where -5 / 100 is a plain 0.
    const bool negative = cents < 0;
    if (negative) cents = -cents;
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(cents / 100)
        .arg(cents % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

QCoro::Task<ImportPreview> previewStatement(ApiClient& api, ImportRequest request,
                                            QObject* context) {
    // receive() gives the reply undecoded, which lets the worker do the decoding; the other calls
    // use request() and get their JSON ready.
    QCoro::Task<ReceivedReply> receiving =
        api.receive(kPost, QStringLiteral("/imports/preview"), previewBody(request), {}, context);
    return previewOnceReceived(std::move(receiving));
}

QCoro::Task<ImportOutcome> importStatement(ApiClient& api, ImportRequest request,
                                           std::vector<LineChoice> choices, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kPost, QStringLiteral("/imports"), importBody(request, choices), context);
    return outcomeOnceAnswered(std::move(requesting));
}

QCoro::Task<std::vector<ImportEntry>> listImports(ApiClient& api,
                                                  std::optional<QString> bankAccountId,
                                                  QObject* context) {
    QString path = QStringLiteral("/imports");
    // Without an account the filter is left out of the query altogether.
    if (bankAccountId) path += QStringLiteral("?bank_account_id=") + encoded(*bankAccountId);
    QCoro::Task<Json> requesting = api.request(kGet, path, std::nullopt, context);
    return entriesOnceAnswered(std::move(requesting));
}

QCoro::Task<int> undoImport(ApiClient& api, QString importId, QObject* context) {
    QCoro::Task<Json> requesting = api.request(
        kDelete, QStringLiteral("/imports/") + encoded(importId), std::nullopt, context);
    return memberCountOnceAnswered(std::move(requesting), "removed");
}

QCoro::Task<std::vector<CategoryRule>> listRules(ApiClient& api, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kGet, QStringLiteral("/rules"), std::nullopt, context);
    return rulesOnceAnswered(std::move(requesting));
}

QCoro::Task<CategoryRule> createRule(ApiClient& api, CategoryRule rule, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kPost, QStringLiteral("/rules"), ruleBody(rule), context);
    // The body was built from the rule in the statement before, so the rule can now be moved on as
    // the answer to fall back on.
    return ruleOnceAnswered(std::move(requesting), std::move(rule));
}

QCoro::Task<CategoryRule> updateRule(ApiClient& api, CategoryRule rule, QObject* context) {
    // The rule has to carry its id here, since the path is what names the rule to change.
    const QString path = QStringLiteral("/rules/") + encoded(rule.id.value_or(QString()));
    QCoro::Task<Json> requesting = api.request(kPut, path, ruleBody(rule), context);
    return ruleOnceAnswered(std::move(requesting), std::move(rule));
}

QCoro::Task<> deleteRule(ApiClient& api, QString ruleId, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kDelete, QStringLiteral("/rules/") + encoded(ruleId), std::nullopt, context);
    return doneOnceAnswered(std::move(requesting));
}

QCoro::Task<> reorderRules(ApiClient& api, QStringList ruleIds, QObject* context) {
    JsonBody ids = JsonBody::array();
    // Pushed in the order of the list, which is the order the request conveys.
    for (const QString& id : ruleIds) ids.push_back(identifierJson(id));
    JsonBody body = JsonBody::object();
    body["ids"] = std::move(ids);
    QCoro::Task<Json> requesting =
        api.request(kPut, QStringLiteral("/rules/order"), std::move(body), context);
    return doneOnceAnswered(std::move(requesting));
}

QCoro::Task<int> countRuleMatches(ApiClient& api, CategoryRule rule, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kPost, QStringLiteral("/rules/count"), ruleBody(rule), context);
    return memberCountOnceAnswered(std::move(requesting), "count");
}

QString suggestionPath(const QString& title, Money amount, bool isIncome) {
    // The three values go in with a single arg() call, which does not look for markers inside
    // them. Chained calls would: the title "a/b" is encoded as "a%2Fb", and the next call would
    // put the amount in place of its "%2".
    return QStringLiteral("/categories/suggestion?title=%1&amount=%2&is_income=%3")
        .arg(encoded(title), decimalText(amount),
             isIncome ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<std::optional<QString>> suggestCategory(ApiClient& api, QString title, Money amount,
                                                    bool isIncome, QObject* context) {
    QCoro::Task<Json> requesting =
        api.request(kGet, suggestionPath(title, amount, isIncome), std::nullopt, context);
    return suggestionOnceAnswered(std::move(requesting));
}

}  // namespace mivelo
