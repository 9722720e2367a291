// SPDX-License-Identifier: GPL-3.0-or-later
// The user's category rules, and the category proposed for a title as the person types it.

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "server/common/money.h"
#include "server/common/text.h"
#include "server/http/json_body.h"
#include "server/http/query_string.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/imports/category_chooser.h"
#include "server/imports/category_rules.h"
#include "server/imports/statement.h"
#include "server/jobs/clock.h"
#include "server/service/rule_service.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Serves a user's category rules as JSON and proposes a category for a title. Writes go from
// readRule(), which checks the body, through inputOf() to RuleService; the resulting status passes
// checkRuleWrite(), and ruleReply() reads the stored rule back for the answer. count() uses the
// same readRule() but tries the unsaved rule on the user's line labels, while suggestion() takes
// its input from the query string and asks a CategoryChooser. The handlers keep no state between
// requests, and bad input leaves them as an ApiError, which the router turns into the reply.
constexpr const char* kRuleNotFound = "Règle introuvable.";
// As long as a line's title: the text is compared with titles.
constexpr std::size_t kRuleTextLength = 200;

// What readRule() gives back. `category` stays empty for a rule that is only counted, and
// `position` stays empty when the client names none.
struct RuleBody {
    imports::RuleTest test;
    std::string category;
    std::optional<int> position;
};

// An amount bound: none, or cents of a number zero or more.
std::optional<std::int64_t> amountBound(const JsonBody& body, const char* key) {
    // Stands for "no bound". A valid bound is zero or more, so it can never be mistaken for this
    // lowest value.
    constexpr auto kNone = std::numeric_limits<std::int64_t>::min();
    const auto cents = body.signedAmount(key, kNone);
    if (cents == kNone) return std::nullopt;
    if (cents < 0)
        throw ApiError(400, std::string("Le montant du champ « ") + key +
                                " » ne peut pas être négatif : il borne le montant sans son "
                                "signe.");
    return cents;
}

// A rule as the client sends it; `withCategory` false for a rule only counted.
RuleBody readRule(const std::string& text, bool withCategory) {
    JsonBody body(text);
    RuleBody rule;
    // An unknown name gives no value and is refused here, because the checks on the text below
    // depend on the kind of match.
    const auto match = parseRuleMatch(body.requiredText("match", 20));
    if (!match)
        throw ApiError(400,
                       "Le champ « match » doit valoir « contains », « starts_with », « equals » "
                       "ou « regex ».");
    rule.test.match = *match;
    rule.test.text = body.requiredText("text", kRuleTextLength);
    if (*match == RuleMatch::Regex) {
        // Tested now so that a broken expression is answered with a 400 and its reason, before it
        // is stored or compiled for a count. The folded-text check is for the other kinds only.
        if (auto error = imports::regexError(rule.test.text))
            throw ApiError(400, "Expression régulière invalide : " + *error, "Champ « text »");
    } else if (imports::foldLabel(rule.test.text).empty()) {
        // Compared on folded labels, a text of spaces and signs alone would match every line.
        throw ApiError(400, "Le champ « text » doit contenir au moins une lettre ou un chiffre.");
    }
    rule.test.amountMinCents = amountBound(body, "amount_min");
    rule.test.amountMaxCents = amountBound(body, "amount_max");
    // Compared only when both are given. Equal bounds pass: 1000 and 1000 cents is accepted, 1001
    // and 1000 is not.
    if (rule.test.amountMinCents && rule.test.amountMaxCents &&
        *rule.test.amountMinCents > *rule.test.amountMaxCents)
        throw ApiError(400, "Le montant minimal ne peut pas dépasser le montant maximal.",
                       "Champ « amount_min »");
    if (withCategory) {
        rule.category = body.requiredText("category", 60);
        // Both names are folded first, so a spelling that folds to the same label is refused as
        // well.
        if (imports::foldLabel(rule.category) == imports::foldLabel(kTransferCategory))
            throw ApiError(
                400,
                "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes.",
                "Champ « category »");
    }
    // -1 lies outside the accepted 0 to 1,000,000 and marks a missing position, which leaves the
    // optional empty; 0 is a real position.
    const int position = body.integer("position", 0, 1'000'000, -1);
    if (position >= 0) rule.position = position;
    return rule;
}

// Category and position are left out: the service takes them as separate arguments.
CategoryRuleInput inputOf(const RuleBody& body) {
    CategoryRuleInput in;
    in.match = body.test.match;
    in.text = body.test.text;
    in.amountMinCents = body.test.amountMinCents;
    in.amountMaxCents = body.test.amountMaxCents;
    return in;
}

// A missing bound becomes a JSON null, so both amount keys are present in each rule sent.
nlohmann::json optionalAmount(const std::optional<std::int64_t>& cents) {
    if (!cents) return nullptr;
    return centsToAmount(*cents);
}

// The id goes out as a string, which keeps its digits in clients that read JSON numbers as
// doubles. idOf() takes that form back when the rules are reordered.
nlohmann::json toJson(const CategoryRule& rule) {
    return {{"id", std::to_string(rule.id)},
            {"match", ruleMatchName(rule.fields.match)},
            {"text", rule.fields.text},
            {"amount_min", optionalAmount(rule.fields.amountMinCents)},
            {"amount_max", optionalAmount(rule.fields.amountMaxCents)},
            {"category", rule.categoryName},
            {"position", rule.position}};
}

// Read back from storage, so the reply shows what was stored, including the position when the
// client gave none. A rule deleted between the write and this read gives 404.
HttpResponse ruleReply(RouteContext& ctx, int status, Id id) {
    const auto rule = ctx.services.storage.getRule(ctx.userId(), id);
    if (!rule) throw ApiError(404, kRuleNotFound);
    return jsonReply(status, toJson(*rule).dump());
}

// An unknown category is singled out first, so that the 404 names the category field and not the
// rule.
void checkRuleWrite(WriteStatus status) {
    if (status == WriteStatus::UnknownCategory)
        throw ApiError(404, kCategoryNotFound, "Champ « category »");
    checkWrite(status, kRuleNotFound);
}

HttpResponse list(RouteContext& ctx) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& rule : ctx.services.storage.listRules(ctx.userId()))
        out.push_back(toJson(rule));
    return jsonReply(200, out.dump());
}

HttpResponse create(RouteContext& ctx) {
    const auto body = readRule(ctx.request.body, true);
    // Filled in by createRule() through the pointer, and used only after the status has been
    // checked.
    Id id = 0;
    const auto limit = ctx.services.quotas.rules;
    const auto status =
        RuleService(ctx.services.storage)
            .createRule(ctx.userId(), inputOf(body), body.category, body.position, limit, &id);
    // Handled apart from the other statuses because the message needs the limit.
    if (status == WriteStatus::QuotaReached) quotaReached("règles", limit);
    checkRuleWrite(status);
    return ruleReply(ctx, 201, id);
}

HttpResponse update(RouteContext& ctx) {
    // Read before the body, so a malformed id gives 404 even when the body is wrong too.
    const Id id = ctx.id(0, kRuleNotFound);
    const auto body = readRule(ctx.request.body, true);
    checkRuleWrite(RuleService(ctx.services.storage)
                       .updateRule(ctx.userId(), id, inputOf(body), body.category, body.position));
    return ruleReply(ctx, 200, id);
}

HttpResponse remove(RouteContext& ctx) {
    if (!RuleService(ctx.services.storage).deleteRule(ctx.userId(), ctx.id(0, kRuleNotFound)))
        throw ApiError(404, kRuleNotFound);
    return noContent();
}

// An id as a number or as the string the lists give.
std::optional<Id> idOf(const nlohmann::json& item) {
    if (item.is_number_integer()) {
        // An unsigned number above the signed 64-bit maximum turns negative in this conversion and
        // is then refused by the test for n > 0. A number like 3.0 is not an integer to the parser
        // and gets no further than the string check.
        const auto n = item.get<std::int64_t>();
        return n > 0 ? std::optional<Id>(n) : std::nullopt;
    }
    if (!item.is_string()) return std::nullopt;
    const auto& s = item.get_ref<const std::string&>();
    Id n = 0;
    // The whole string must be digits of a positive id: "12a" stops before the end, "" and " 12"
    // fail at the start, an oversized number reports an error, and "-3" is parsed but refused by
    // the sign test.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (error != std::errc() || end != s.data() + s.size() || n <= 0) return std::nullopt;
    return n;
}

// {"ids": [3, 1, 2]}.
HttpResponse reorder(RouteContext& ctx) {
    JsonBody body(ctx.request.body);  // the checks every body passes
    // With exceptions off, a failed parse gives a discarded value. find() returns end() on that
    // and on anything else that is not an object, so these cases share the 400 below.
    const auto value = nlohmann::json::parse(ctx.request.body, nullptr, false);
    const auto ids = value.find("ids");
    const std::string bad = "Le champ « ids » doit être une liste d’identifiants de règles.";
    if (ids == value.end() || !ids->is_array()) throw ApiError(400, bad);
    std::vector<Id> order;
    order.reserve(ids->size());
    for (const auto& item : *ids) {
        const auto id = idOf(item);
        if (!id) throw ApiError(400, bad);
        // Only the form of each id is checked here, and an empty list passes; the status from
        // reorderRules() decides the rest.
        order.push_back(*id);
    }
    checkWrite(RuleService(ctx.services.storage).reorderRules(ctx.userId(), order), kRuleNotFound);
    // The whole list goes back, so the client sees the new positions without a second request.
    return list(ctx);
}

// How many of the user's lines the rule would file: the live count of the rule editor.
HttpResponse count(RouteContext& ctx) {
    const auto body = readRule(ctx.request.body, false);
    // Compiled once, before the loop, as a set of one rule; the rule is never stored.
    const imports::CompiledRules rules({body.test});
    std::int64_t matched = 0;
    // Each label stands for `count` lines, so a match adds that number and not one: labels with
    // counts 3 and 5 that both match give 8.
    for (const auto& line : ctx.services.storage.listLineLabels(ctx.userId())) {
        const std::string folded = imports::foldLabel(line.title);
        if (rules.firstMatch(imports::RuleSubject{line.title, folded, line.amountCents}))
            matched += line.count;
    }
    return jsonReply(200, nlohmann::json{{"count", matched}}.dump());
}

// ?title=...&amount=12.50&is_income=false: the amount may be missing while it is not typed yet.
HttpResponse suggestion(RouteContext& ctx) {
    const auto& query = ctx.request.query;
    const std::string title = trim(queryValue(query, "title").value_or(""));
    // Counted in characters, not bytes: an "é" takes two bytes in UTF-8 but counts once.
    if (utf8Length(title) > kRuleTextLength)
        throw ApiError(400, "Le paramètre « title » est trop long (" +
                                std::to_string(kRuleTextLength) + " caractères au plus).");
    std::optional<std::int64_t> cents;
    // A blank amount is treated like a missing one, so a half-filled form still gets an answer.
    if (const auto amount = queryValue(query, "amount"); amount && !trim(*amount).empty()) {
        const std::string text = trim(*amount);
        double number = 0;
        // from_chars skips no blanks, hence the trimming, and reads a point whatever the locale.
        // "12.50" gives 1250 cents, while "12,50" stops at the comma and is refused because the
        // end was not reached.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        const auto parsed = error == std::errc() && end == text.data() + text.size()
                                ? amountToCents(number)
                                : std::nullopt;
        if (!parsed || *parsed < 0)
            throw ApiError(400, "Le paramètre « amount » doit être un montant positif.");
        if (*parsed > 0) cents = *parsed;  // zero: nothing typed yet
    }
    bool isIncome = false;
    // Missing or empty means an expense; any other value must be exactly "true" or "false".
    if (const auto flag = queryValue(query, "is_income"); flag && !flag->empty()) {
        if (*flag != "true" && *flag != "false")
            throw ApiError(400, "Le paramètre « is_income » doit valoir true ou false.");
        isIncome = *flag == "true";
    }
    // Stays null in the reply when there is no title or the chooser proposes nothing; neither is
    // an error.
    nlohmann::json category = nullptr;
    if (!title.empty()) {
        const imports::CategoryChooser chooser(ctx.services.storage, ctx.userId(),
                                               ctx.services.clock.today());
        // The chooser takes signed cents: 12.50 with is_income=false is passed as -1250. Without
        // an amount the direction is passed alone.
        const auto proposed = cents ? chooser.suggest(title, isIncome ? *cents : -*cents)
                                    : chooser.suggestForTitle(title, isIncome);
        if (proposed) category = *proposed;
    }
    return jsonReply(200, nlohmann::json{{"category", category}}.dump());
}

}  // namespace

// These routes keep the default needsSession, which the handlers rely on when they call userId().
void addRuleRoutes(Router& router) {
    router.add("GET", "/rules", list);
    router.add("POST", "/rules", create);
    // Before /rules/{id}, which would take "order" and "count" for ids.
    router.add("PUT", "/rules/order", reorder);
    router.add("POST", "/rules/count", count);
    router.add("PUT", "/rules/{id}", update);
    router.add("DELETE", "/rules/{id}", remove);
    router.add("GET", "/categories/suggestion", suggestion);
}

}  // namespace mivelo::server
