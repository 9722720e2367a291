// SPDX-License-Identifier: GPL-3.0-or-later
#include <charconv>

#include <nlohmann/json.hpp>

#include "server/common/base64.h"
#include "server/common/money.h"
#include "server/http/json_body.h"
#include "server/http/query_string.h"
#include "server/http/route_support.h"
#include "server/http/router.h"
#include "server/imports/import_service.h"
#include "server/imports/statement.h"
#include "server/jobs/clock.h"
#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

using nlohmann::json;

// Used both when the id in the path is unusable and when the undo finds nothing, so the client
// gets the same text in either case.
constexpr const char* kImportNotFound = "Import introuvable.";
constexpr const char* kUnreadable = "Le fichier envoyé est illisible.";

// The name the client shows for the layout.
json layoutName(const std::optional<std::string>& layout) {
    // No layout gives JSON null. A layout without a display name is shown by its own identifier,
    // so the client still has something to print.
    if (!layout) return nullptr;
    const auto name = imports::layoutName(*layout);
    return name.empty() ? json(*layout) : json(std::string(name));
}

json optionalId(const std::optional<Id>& id) { return id ? json(*id) : json(nullptr); }

// An integer field of a nested object, within [min, max].
int integerField(const json& object, const char* key, int min, int max, int fallback,
                 const char* where) {
    // A missing or null field returns the fallback without a range check. Callers rely on this: a
    // fallback outside [min, max], such as -1 for "row", can only mean that the field was not
    // given.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    // The bounds are compared in 64 bits, before the cast to int. Cast first, 4294967297 would
    // turn into 1 and pass as a valid statement number.
    if (!it->is_number_integer() || it->get<std::int64_t>() < min || it->get<std::int64_t>() > max)
        throw ApiError(400, std::string("Le champ « ") + key + " » de « " + where +
                                " » doit être un nombre entier.");
    return static_cast<int>(it->get<std::int64_t>());
}

// Reads a mandatory id, sent either as a JSON number or as a string of digits. Zero, negatives,
// fractions and other types all end in the same 400.
Id idField(const json& object, const char* key, const char* where) {
    const auto it = object.find(key);
    const std::string bad = std::string("Le champ « ") + key + " » de « " + where +
                            " » n’est pas un identifiant valide.";
    if (it == object.end() || it->is_null()) throw ApiError(400, bad);
    if (it->is_number_integer() && it->get<std::int64_t>() > 0) return it->get<std::int64_t>();
    if (it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        Id id = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
        // The digits must fill the whole string: "12" is accepted, while "12a", " 12" and "" are
        // not. A number too large for Id sets ec and is refused too.
        if (ec == std::errc() && end == s.data() + s.size() && id > 0) return id;
    }
    throw ApiError(400, bad);
}

// What readBody takes from the JSON: the choices handed on to the import service, and the decoded
// file, which readFile parses.
struct ImportBody {
    imports::ImportRequest request;
    std::string bytes;
};

// Checks the JSON body shared by preview and create, and throws an ApiError at the first problem.
// An optional part that is null counts as absent. Only create passes withLines; for a preview,
// "lines" is not looked at, even when malformed.
ImportBody readBody(RouteContext& ctx, bool withLines) {
    JsonBody body(ctx.request.body);
    const json& value = body.json();
    ImportBody out;
    out.request.accountId = body.requiredId("bank_account_id");
    out.request.fileName = body.optionalText("file_name", "", 255);
    const auto content = value.find("content_base64");
    if (content == value.end() || content->is_null())
        throw ApiError(400, "Le champ « content_base64 » est obligatoire.");
    if (!content->is_string()) throw ApiError(400, kUnreadable);
    auto bytes = decodeBase64(content->get_ref<const std::string&>());
    if (!bytes) throw ApiError(400, kUnreadable);
    // The limit applies to the decoded file, not to the base64 text, which is about a third
    // longer: 4 characters carry 3 bytes.
    if (bytes->size() > ctx.services.maxImportBytes)
        throw ApiError(413, imports::tooLargeMessage(ctx.services.maxImportBytes));
    out.bytes = std::move(*bytes);
    if (const auto mapping = value.find("mapping"); mapping != value.end() && !mapping->is_null()) {
        std::string problem;
        // An empty result means the mapping was refused, and `problem` then holds the text for the
        // client. Without a "mapping" field the request keeps none, and readFile passes that on to
        // the reader.
        out.request.mapping = imports::mappingFromJson(*mapping, &problem);
        if (!out.request.mapping) throw ApiError(400, problem, "Champ « mapping »");
    }
    if (const auto accounts = value.find("accounts");
        accounts != value.end() && !accounts->is_null()) {
        if (!accounts->is_array())
            throw ApiError(400, "Le champ « accounts » doit être une liste.");
        for (const auto& a : *accounts) {
            if (!a.is_object())
                throw ApiError(400, "Chaque élément de « accounts » doit être un objet.");
            // The fallback 0 lies below the minimum 1, so it marks a missing field and gets its
            // own message below. An explicit 0 is already refused by the range check.
            const int statement = integerField(a, "statement", 1, 100000, 0, "accounts");
            if (statement == 0)
                throw ApiError(400, "Le champ « statement » de « accounts » est obligatoire.");
            // When a statement number is repeated in the list, the last entry wins.
            out.request.accounts[statement] = idField(a, "bank_account_id", "accounts");
        }
    }
    if (!withLines) return out;
    if (const auto lines = value.find("lines"); lines != value.end() && !lines->is_null()) {
        if (!lines->is_array()) throw ApiError(400, "Le champ « lines » doit être une liste.");
        std::vector<imports::LineChoice> choices;
        choices.reserve(lines->size());
        for (const auto& l : *lines) {
            if (!l.is_object())
                throw ApiError(400, "Chaque élément de « lines » doit être un objet.");
            imports::LineChoice c;
            // Here the fallback 0 is a valid value: a line that names no statement belongs to the
            // first one, as previewJson numbers statements from 0.
            c.statement = integerField(l, "statement", 0, 100000, 0, "lines");
            c.row = integerField(l, "row", 0, 100'000'000, -1, "lines");
            if (c.row < 0) throw ApiError(400, "Le champ « row » de « lines » est obligatoire.");
            const auto include = l.find("include");
            if (include == l.end() || !include->is_boolean())
                throw ApiError(400, "Le champ « include » de « lines » doit valoir true ou false.");
            c.include = include->get<bool>();
            if (const auto category = l.find("category");
                category != l.end() && !category->is_null()) {
                // size() counts bytes, not characters: an accented letter takes two in UTF-8, so
                // 240 is reached sooner with accents.
                if (!category->is_string() || category->get_ref<const std::string&>().empty() ||
                    category->get_ref<const std::string&>().size() > 240)
                    throw ApiError(400,
                                   "Le champ « category » de « lines » doit être un nom de "
                                   "catégorie.");
                c.category = category->get<std::string>();
            }
            choices.push_back(std::move(c));
        }
        // Set only when the client sent a list; otherwise request.lines keeps its initial state.
        out.request.lines = std::move(choices);
    }
    return out;
}

// Parses the decoded file under the server's size limit. A StatementError becomes a 400 carrying
// its own text, so that text reaches the client as is; other exceptions pass through.
imports::ReadResult readFile(RouteContext& ctx, const ImportBody& body) {
    imports::ReadLimits limits;
    limits.maxBytes = ctx.services.maxImportBytes;
    try {
        return imports::readStatement(body.bytes, body.request.fileName, body.request.mapping,
                                      limits);
    } catch (const imports::StatementError& e) {
        throw ApiError(400, e.what());
    }
}

imports::ImportService service(RouteContext& ctx) {
    return imports::ImportService(ctx.services.storage, ctx.services.clock,
                                  ctx.services.quotas.transactions);
}

// Whether every column the mapping names is one of the file's.
bool fits(const imports::ColumnMapping& m, std::size_t columns) {
    // A column that is not set always fits. Indexes start at 0: with 3 columns, 2 fits and 3 does
    // not. The sign is tested before the cast to an unsigned type.
    const auto inside = [&](const std::optional<int>& c) {
        return !c || (*c >= 0 && static_cast<std::size_t>(*c) < columns);
    };
    return inside(m.dateColumn) && inside(m.labelColumn) && inside(m.amountColumn) &&
           inside(m.debitColumn) && inside(m.creditColumn);
}

// Builds the reply for both outcomes of a preview: with lines and verdicts, or with only columns
// and a proposed mapping. `used` is the mapping the client sent in the first case, and the
// proposal in the second.
json previewJson(const imports::ReadResult& read, const std::optional<imports::ColumnMapping>& used,
                 const imports::Preview& preview) {
    json out = {{"format", std::string(imports::formatName(read.format))},
                {"layout", read.layout ? json(*read.layout) : json(nullptr)},
                {"layout_name", layoutName(read.layout)},
                {"encoding", read.encoding},
                {"needs_mapping", read.needsMapping},
                {"mapping", used ? imports::mappingToJson(*used) : json(nullptr)}};
    json columns = json::array();
    for (const auto& c : read.columns)
        columns.push_back({{"name", c.name}, {"samples", c.samples}});
    out["columns"] = std::move(columns);
    json statements = json::array();
    for (std::size_t s = 0; s < preview.statements.size(); ++s) {
        const auto& t = preview.statements[s];
        // This index is what the client sends back as "statement" in "lines" to name a line,
        // together with its "row".
        statements.push_back({{"statement", s},
                              {"account_number", t.accountNumber},
                              {"bank_account_id", optionalId(t.accountId)},
                              {"lines", t.lines}});
    }
    out["statements"] = std::move(statements);
    std::map<imports::LineStatus, std::int64_t> counts;
    std::int64_t incomeNew = 0, expenseNew = 0;
    json lines = json::array();
    for (const auto& l : preview.lines) {
        // The amount is sent without its sign, which is_income carries instead: -1250 cents gives
        // 1250 and false. A line of zero cents counts as an expense.
        const bool income = l.line.cents > 0;
        ++counts[l.verdict.status];
        // Only new lines enter the sums. With +5000 new, -1200 new and -300 duplicate, incomeNew
        // is 5000 and expenseNew 1200; the duplicate shows only in its status count.
        if (l.verdict.status == imports::LineStatus::New)
            (income ? incomeNew : expenseNew) += income ? l.line.cents : -l.line.cents;
        lines.push_back(
            {{"statement", l.statement},
             {"row", l.line.row},
             {"date", formatDate(l.line.date)},
             {"amount", centsToAmount(income ? l.line.cents : -l.line.cents)},
             {"is_income", income},
             {"title", l.line.title},
             {"external_id", l.line.externalId ? json(*l.line.externalId) : json(nullptr)},
             {"category", l.category},
             {"status", std::string(imports::statusName(l.verdict.status))},
             {"matches_transaction_id", optionalId(l.verdict.match)}});
    }
    out["lines"] = std::move(lines);
    json totals = {{"income_new", centsToAmount(incomeNew)},
                   {"expense_new", centsToAmount(expenseNew)}};
    // counts[status] creates a zero for a status no line had, so these keys are present in every
    // reply.
    for (const auto status : {imports::LineStatus::New, imports::LineStatus::Duplicate,
                              imports::LineStatus::ProbableDuplicate,
                              imports::LineStatus::Recurring, imports::LineStatus::Transfer})
        totals[std::string(imports::statusName(status))] = counts[status];
    out["totals"] = std::move(totals);
    out["warnings"] = preview.warnings;
    return out;
}

// Reads the file and replies with what an import would do. When the reader still needs a mapping,
// the reply offers one to confirm instead of lines.
HttpResponse preview(RouteContext& ctx) {
    const auto body = readBody(ctx, false);
    const auto read = readFile(ctx, body);
    auto imports = service(ctx);
    // The result of targets() serves only as a check here: an unknown account gets its 404 before
    // any mapping is proposed.
    if (read.needsMapping) {
        // The person chooses the columns: the ones they chose last time for this account when
        // the file has them, else the reader's guess.
        if (!imports.targets(ctx.userId(), read, body.request))
            throw ApiError(404, kBankNotFound, "Champ « bank_account_id »");
        // The remembered mapping is dropped when it names a column this file lacks, or when its
        // delimiter differs from the reader's guess: one saved for ';' is not offered for a file
        // read with ','. If the reader has no guess, the delimiter is not compared.
        auto proposed = imports.rememberedMapping(ctx.userId(), body.request.accountId);
        if (!proposed || !fits(*proposed, read.columns.size()) ||
            (read.proposedMapping && read.proposedMapping->delimiter != proposed->delimiter))
            proposed = read.proposedMapping;
        // The preview holds only the reader's warnings, so statements and lines are empty and
        // totals zero. The replace handler turns invalid UTF-8 into a replacement character, where
        // the default dump would throw.
        return jsonReply(200, previewJson(read, proposed, imports::Preview{{}, {}, read.warnings})
                                  .dump(-1, ' ', false, json::error_handler_t::replace));
    }
    const auto result = imports.preview(ctx.userId(), read, body.request);
    if (result.status == imports::ImportStatus::UnknownAccount)
        throw ApiError(404, kBankNotFound, "Champ « bank_account_id »");
    return jsonReply(200, previewJson(read, body.request.mapping, result.preview)
                              .dump(-1, ' ', false, json::error_handler_t::replace));
}

// Imports the file sent in this request: it is read again in full, and nothing is taken from an
// earlier preview. A file whose columns are still to be chosen is refused, since there is nobody
// to ask at this point.
HttpResponse create(RouteContext& ctx) {
    const auto body = readBody(ctx, true);
    const auto read = readFile(ctx, body);
    if (read.needsMapping)
        throw ApiError(400, "Les colonnes de ce fichier doivent d’abord être choisies.",
                       "Champ « mapping »");
    const auto result = service(ctx).import(ctx.userId(), read, body.request);
    switch (result.status) {
        case imports::ImportStatus::Ok:
            break;
        case imports::ImportStatus::UnknownAccount:
            throw ApiError(404, kBankNotFound, "Champ « bank_account_id »");
        case imports::ImportStatus::UnknownLine:
            throw ApiError(400, "Le relevé n’a pas de ligne " + result.problem + ".",
                           "Champ « lines »");
        case imports::ImportStatus::UnknownCategory:
            throw ApiError(400, "Catégorie inconnue : « " + result.problem + " ».",
                           "Champ « lines »");
        case imports::ImportStatus::QuotaReached:
            quotaReached("transactions", ctx.services.quotas.transactions);
    }
    return jsonReply(201, json{{"id", result.id},
                               {"added", result.added},
                               {"linked", result.linked},
                               {"skipped", result.skipped}}
                              .dump());
}

json recordJson(const ImportRecord& r) {
    // createdAt counts seconds, split into a day number and the time within that day, written as
    // UTC. For 90061: day 1 and 3661 seconds left, hence "T01:01:01Z".
    const Date day = fromDayNumber(r.fields.createdAt / 86400);
    const std::int64_t seconds = r.fields.createdAt % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "T%02d:%02d:%02dZ", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return {{"id", r.id},
            {"bank_account_id", r.fields.bankAccountId},
            {"file_name", r.fields.fileName},
            {"format", r.fields.format},
            {"layout", r.fields.layout ? json(*r.fields.layout) : json(nullptr)},
            {"created_at", formatDate(day) + time},
            {"added", r.added},
            {"linked", r.linked},
            {"skipped", r.skipped}};
}

// The account named by "?bank_account_id=", none when absent; 404 for a value that names none.
std::optional<Id> accountParameter(const std::string& query) {
    const auto text = queryValue(query, "bank_account_id");
    if (!text || text->empty()) return std::nullopt;
    Id id = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
    // Text left after the digits, overflow and values below 1 all give the 404 of an unknown
    // account, where a bad id in a body gives 400.
    if (ec != std::errc() || end != text->data() + text->size() || id <= 0)
        throw ApiError(404, kBankNotFound);
    return id;
}

HttpResponse list(RouteContext& ctx) {
    const auto account = accountParameter(ctx.request.query);
    // Looked up first so that an account this user does not have gives a 404 rather than an empty
    // list.
    if (account &&
        !ctx.services.storage.getBankAccount(ctx.userId(), *account, ctx.services.clock.today()))
        throw ApiError(404, kBankNotFound);
    json out = json::array();
    for (const auto& r : ctx.services.storage.listImports(ctx.userId(), account))
        out.push_back(recordJson(r));
    return jsonReply(200, out.dump(-1, ' ', false, json::error_handler_t::replace));
}

HttpResponse remove(RouteContext& ctx) {
    const auto removed = service(ctx).undo(ctx.userId(), ctx.id(0, kImportNotFound));
    // Tests whether there is a result, not its value: an undo that reports 0 still replies 200.
    if (!removed) throw ApiError(404, kImportNotFound);
    return jsonReply(200, json{{"removed", *removed}}.dump());
}

}  // namespace

// The two POST routes share one body format, so a client can send its preview body again to
// /imports with "lines" added.
void addImportRoutes(Router& router) {
    router.add("POST", "/imports/preview", preview);
    router.add("POST", "/imports", create);
    router.add("GET", "/imports", list);
    router.add("DELETE", "/imports/{id}", remove);
}

}  // namespace mivelo::server
