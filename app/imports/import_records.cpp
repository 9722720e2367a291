// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_records.h"

#include "app/api/request_bodies.h"

#include "app/api/formatting.h"
#include "app/api/value_rules.h"

#include <limits>

namespace mivelo {

namespace {

// The QString, UTF-16 inside, becomes a UTF-8 std::string, the form in which the request bodies
// below hold their texts.
JsonBody text(const QString& value) { return value.toStdString(); }

// A count or an index: a whole JSON number, or a text of digits; `fallback` for anything else.
int wholeValue(const Json& value, int fallback) {
    // Read in 64 bits first, so that 3000000000 is seen to be out of range and gives `fallback`
    // instead of being cut down to some other int.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return fallback;
        return static_cast<int>(n);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The order matters: NaN (the one value that differs from itself) and numbers beyond an
        // int must be refused before the cast, which is undefined for them. The last test refuses
        // fractions: 3.0 passes and gives 3, 3.5 gives `fallback`.
        if (d != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max() ||
            d != static_cast<double>(static_cast<int>(d)))
            return fallback;
        return static_cast<int>(d);
    }
    if (value.is_string()) return parseDecimalInteger(jsonTextForm(value)).value_or(fallback);
    // Null, booleans, arrays and objects end here, so callers can pass a member without checking
    // its type first.
    return fallback;
}

// -1 serves as the fallback, so an unreadable value and a negative one both come out as none. Zero
// is kept, because it is a usable column index.
std::optional<int> optionalWhole(const Json& value) {
    if (value.is_null()) return std::nullopt;
    const int n = wholeValue(value, -1);
    if (n < 0) return std::nullopt;
    return n;
}

// Null and the empty text both mean none, so a caller that finds a value knows it has at least one
// character. Blanks are not trimmed here, which is why detectedFileText trims the layout name
// itself.
std::optional<QString> optionalText(const Json& value) {
    if (value.is_null()) return std::nullopt;
    QString t = jsonTextForm(value);
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// Keeps "no amount" apart from an amount of zero: a rule without a lower bound is not the same as
// a rule starting at 0.
std::optional<Money> optionalAmount(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return amountValue(value);
}

// The day is the one the QDateTime shows in its own time zone; the time is dropped. An unreadable
// date gives an invalid QDate, so test isValid() before computing with it.
QDate calendarDay(const Json& value) {
    const std::optional<QDateTime> at = dateValue(value);
    return at ? at->date() : QDate();
}

QString quoted(const QString& value) { return QStringLiteral("« %1 »").arg(value); }

}  // namespace

// The comparison is exact, case included. An unknown key gives none and leaves the decision to the
// caller: ImportPreview::fromJson then takes New. These keys must stay the same as those of
// lineStatusKey.
std::optional<LineStatus> lineStatusFromKey(QStringView key) {
    if (key == u"new") return LineStatus::New;
    if (key == u"duplicate") return LineStatus::Duplicate;
    if (key == u"probable_duplicate") return LineStatus::ProbableDuplicate;
    if (key == u"recurring") return LineStatus::Recurring;
    if (key == u"transfer") return LineStatus::Transfer;
    return std::nullopt;
}

// Inverse of lineStatusFromKey. The switch has no default, so that a compiler can warn about a
// status left without a case; such a status would fall through to the empty text at the end.
QString lineStatusKey(LineStatus status) {
    switch (status) {
        case LineStatus::New:
            return QStringLiteral("new");
        case LineStatus::Duplicate:
            return QStringLiteral("duplicate");
        case LineStatus::ProbableDuplicate:
            return QStringLiteral("probable_duplicate");
        case LineStatus::Recurring:
            return QStringLiteral("recurring");
        case LineStatus::Transfer:
            return QStringLiteral("transfer");
    }
    return {};
}

QString lineStatusLabel(LineStatus status) {
    switch (status) {
        case LineStatus::New:
            return QStringLiteral("Nouvelle");
        case LineStatus::Duplicate:
            return QStringLiteral("Déjà présente");
        case LineStatus::ProbableDuplicate:
            return QStringLiteral("Doublon probable");
        case LineStatus::Recurring:
            return QStringLiteral("Récurrente");
        case LineStatus::Transfer:
            return QStringLiteral("Virement");
    }
    return {};
}

// `isIncome` and `matchedTitle` count for Recurring alone. The other statuses have a fixed
// sentence, so callers may pass an empty title for them.
QString lineStatusExplanation(LineStatus status, bool isIncome, const QString& matchedTitle) {
    switch (status) {
        case LineStatus::New:
            return QStringLiteral("Nouvelle opération");
        case LineStatus::Duplicate:
            return QStringLiteral("Déjà présente dans le compte");
        case LineStatus::ProbableDuplicate:
            return QStringLiteral(
                "Doublon probable : une opération du même montant existe à quelques jours près");
        case LineStatus::Recurring: {
            const QString kind =
                isIncome ? QStringLiteral("versement") : QStringLiteral("prélèvement");
            if (matchedTitle.trimmed().isEmpty())
                return QStringLiteral(
                           "Correspond à un %1 récurrent : l’opération prévue sera rapprochée")
                    .arg(kind);
            // The two-argument arg() fills both markers in one pass, so a title that itself
            // contains "%1" is shown as written and does not swallow the other value.
            return QStringLiteral(
                       "Correspond au %1 récurrent %2 : l’opération prévue sera rapprochée")
                .arg(kind, quoted(matchedTitle.trimmed()));
        }
        case LineStatus::Transfer:
            return QStringLiteral("Autre côté d’un virement déjà enregistré");
    }
    return {};
}

// Returns the first problem as a sentence for the user, or an empty text when the mapping can be
// used. The plain settings are tested before the columns, so one message shows at a time.
QString ImportMapping::problem() const {
    // Tested without trimming, since a tab or a space is a real separator; the date format below
    // is trimmed, because blanks alone describe no date.
    if (delimiter.isEmpty()) return QStringLiteral("Choisissez le séparateur des colonnes.");
    if (dateFormat.trimmed().isEmpty()) return QStringLiteral("Choisissez le format des dates.");
    if (headerRow < 0) return QStringLiteral("La ligne d’en-tête doit être 1 ou plus.");
    // Gathers just the columns that will be read. An amount column takes precedence over the debit
    // and credit pair, so leftover values in that pair can neither be missing nor clash; without
    // an amount column both halves are required.
    std::vector<int> used{dateColumn, labelColumn};
    if (amountColumn) {
        used.push_back(*amountColumn);
    } else {
        if (!debitColumn || !creditColumn)
            return QStringLiteral("Choisissez la colonne des débits et celle des crédits.");
        used.push_back(*debitColumn);
        used.push_back(*creditColumn);
    }
    // The test for a negative column comes before its comparison with later ones, so two unset
    // columns are not reported as the same column. With date 0, label -1 and amount -1, the second
    // round asks for a column; with date 0, label 1 and amount 0, the first round finds 0 used
    // twice.
    for (size_t i = 0; i < used.size(); ++i) {
        if (used[i] < 0) return QStringLiteral("Choisissez une colonne pour chaque donnée.");
        for (size_t j = i + 1; j < used.size(); ++j)
            if (used[i] == used[j])
                return QStringLiteral(
                    "Une même colonne ne peut servir deux fois : choisissez des colonnes "
                    "différentes pour la date, le libellé et les montants.");
    }
    return {};
}

// Writes the mapping as it stands, without calling problem(); a caller that wants a usable mapping
// checks that first.
JsonBody ImportMapping::toJson() const {
    JsonBody body = JsonBody::object();
    body["delimiter"] = text(delimiter);
    body["decimal"] = text(decimal);
    body["date_format"] = text(dateFormat);
    body["header_row"] = headerRow;
    body["date_column"] = dateColumn;
    body["label_column"] = labelColumn;
    // Either the amount column or the debit and credit pair is written, not both, with the same
    // precedence as in problem() and fromJson. A missing half of the pair goes out as null, so its
    // key is still there.
    if (amountColumn) {
        body["amount_column"] = *amountColumn;
    } else {
        body["debit_column"] = debitColumn ? JsonBody(*debitColumn) : JsonBody(nullptr);
        body["credit_column"] = creditColumn ? JsonBody(*creditColumn) : JsonBody(nullptr);
    }
    return body;
}

// None means that there is no usable starting point: the value is not an object, the date or label
// column is missing or negative, or no column holds amounts.
std::optional<ImportMapping> ImportMapping::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    ImportMapping mapping;
    const std::optional<int> date = optionalWhole(memberOrNull(value, "date_column"));
    const std::optional<int> label = optionalWhole(memberOrNull(value, "label_column"));
    if (!date || !label) return std::nullopt;
    mapping.dateColumn = *date;
    mapping.labelColumn = *label;
    mapping.amountColumn = optionalWhole(memberOrNull(value, "amount_column"));
    if (!mapping.amountColumn) {
        mapping.debitColumn = optionalWhole(memberOrNull(value, "debit_column"));
        mapping.creditColumn = optionalWhole(memberOrNull(value, "credit_column"));
        // One half of the pair is enough here. The partial mapping is kept, and problem() then
        // asks for the other column.
        if (!mapping.debitColumn && !mapping.creditColumn) return std::nullopt;
    }
    // The values a fresh ImportMapping starts with are passed as fallbacks, so they must be read
    // from `mapping` before anything overwrites them. A negative header row becomes 0.
    mapping.delimiter = textValue(memberOrNull(value, "delimiter"), mapping.delimiter);
    mapping.decimal = textValue(memberOrNull(value, "decimal"), mapping.decimal);
    mapping.dateFormat = textValue(memberOrNull(value, "date_format"), mapping.dateFormat);
    mapping.headerRow = qMax(0, wholeValue(memberOrNull(value, "header_row"), 0));
    return mapping;
}

// Reads leniently and has no failure result: a list that is absent or of the wrong type stays
// empty, and single values take their fallback. A caller cannot tell an empty preview from an
// unreadable one by this function alone.
ImportPreview ImportPreview::fromJson(const Json& value) {
    ImportPreview preview;
    preview.format = textValue(memberOrNull(value, "format"), QString());
    preview.layout = optionalText(memberOrNull(value, "layout"));
    preview.layoutName = optionalText(memberOrNull(value, "layout_name"));
    preview.encoding = textValue(memberOrNull(value, "encoding"), QString());
    preview.needsMapping = asBool(memberOrNull(value, "needs_mapping"));
    preview.mapping = ImportMapping::fromJson(memberOrNull(value, "mapping"));

    // A column comes either as an object with a name and samples or as a bare name. Each entry
    // adds a column, even one of an unexpected type, because the mapping refers to columns by
    // number: skipping one would shift all those after it.
    if (const Json& columns = memberOrNull(value, "columns"); columns.is_array()) {
        for (const Json& column : columns) {
            ImportColumn c;
            if (column.is_object()) {
                c.name = textValue(memberOrNull(column, "name"), QString());
                if (const Json& samples = memberOrNull(column, "samples"); samples.is_array())
                    for (const Json& sample : samples)
                        c.samples.append(textValue(sample, QString()));
            } else {
                c.name = textValue(column, QString());
            }
            preview.columns.push_back(std::move(c));
        }
    }
    if (const Json& statements = memberOrNull(value, "statements"); statements.is_array()) {
        for (const Json& statement : statements) {
            if (!statement.is_object()) continue;
            ImportStatement s;
            // A statement without a number takes its place among those kept so far. For an object,
            // a stray text and another object, both unnumbered, the text is skipped and the
            // objects get 0 and 1.
            s.statement = wholeValue(memberOrNull(statement, "statement"),
                                     static_cast<int>(preview.statements.size()));
            s.accountNumber = textValue(memberOrNull(statement, "account_number"), QString());
            s.bankAccountId = optionalText(memberOrNull(statement, "bank_account_id"));
            s.lines = qMax(0, wholeValue(memberOrNull(statement, "lines"), 0));
            preview.statements.push_back(std::move(s));
        }
    }
    if (const Json& lines = memberOrNull(value, "lines"); lines.is_array()) {
        preview.lines.reserve(lines.size());
        for (const Json& line : lines) {
            if (!line.is_object()) continue;
            PreviewLine l;
            l.statement = wholeValue(memberOrNull(line, "statement"), 0);
            // The fallback counts the lines kept so far over the whole file and does not restart
            // with each statement: after three kept lines, the next unnumbered one gets row 3.
            // Statement and row together are what importBody sends back to point at a line.
            l.row = wholeValue(memberOrNull(line, "row"), static_cast<int>(preview.lines.size()));
            l.date = calendarDay(memberOrNull(line, "date"));
            l.amount = amountValue(memberOrNull(line, "amount"));
            l.isIncome = asBool(memberOrNull(line, "is_income"));
            // From here on the amount is not negative and `isIncome` alone carries the direction.
            // An amount of -12.50 marked as income becomes an expense of 12.50; a positive amount
            // keeps the flag it came with.
            if (l.amount < Money()) {
                // A signed amount says its own direction.
                l.amount = -l.amount;
                l.isIncome = false;
            }
            l.title = textValue(memberOrNull(line, "title"), QString());
            l.externalId = optionalText(memberOrNull(line, "external_id"));
            l.category = textValue(memberOrNull(line, "category"), QStringLiteral("Autre"));
            // A missing status, or a key lineStatusFromKey does not know, is taken as New, so the
            // line still appears in the preview.
            l.status = lineStatusFromKey(textValue(memberOrNull(line, "status"), QString()))
                           .value_or(LineStatus::New);
            l.matchesTransactionId = optionalText(memberOrNull(line, "matches_transaction_id"));
            preview.lines.push_back(std::move(l));
        }
    }
    // The totals are the server's own and are not recomputed from the lines above, so they do not
    // follow what the user ticks later. Negative counts are raised to 0.
    if (const Json& totals = memberOrNull(value, "totals"); totals.is_object()) {
        StatusTotals& t = preview.totals;
        t.newLines = qMax(0, wholeValue(memberOrNull(totals, "new"), 0));
        t.duplicates = qMax(0, wholeValue(memberOrNull(totals, "duplicate"), 0));
        t.probableDuplicates = qMax(0, wholeValue(memberOrNull(totals, "probable_duplicate"), 0));
        t.recurring = qMax(0, wholeValue(memberOrNull(totals, "recurring"), 0));
        t.transfers = qMax(0, wholeValue(memberOrNull(totals, "transfer"), 0));
        t.incomeNew = amountValue(memberOrNull(totals, "income_new"), kMaxBalance);
        t.expenseNew = amountValue(memberOrNull(totals, "expense_new"), kMaxBalance);
    }
    if (const Json& warnings = memberOrNull(value, "warnings"); warnings.is_array())
        for (const Json& warning : warnings) {
            const QString w = textValue(warning, QString()).trimmed();
            if (!w.isEmpty()) preview.warnings.append(w);
        }
    return preview;
}

QString formatDisplayName(const QString& format) {
    if (format == QLatin1String("camt")) return QStringLiteral("CAMT.053");
    return format.toUpper();
}

// Each missing part is left out before joining, so no separator is left dangling: without a layout
// name, "csv" and "UTF-8" give "CSV · UTF-8". When nothing is known the text is empty.
QString detectedFileText(const ImportPreview& preview) {
    QStringList parts;
    if (preview.layoutName && !preview.layoutName->trimmed().isEmpty())
        parts.append(preview.layoutName->trimmed());
    if (!preview.format.isEmpty()) parts.append(formatDisplayName(preview.format));
    if (!preview.encoding.isEmpty()) parts.append(preview.encoding);
    return parts.join(QStringLiteral(" · "));
}

// Sends an id as a JSON number when it is a positive 64-bit integer, otherwise as text: "42"
// becomes 42, while "0", "-3", letters and a number too long for 64 bits keep their text form.
JsonBody identifierJson(const QString& id) {
    bool ok = false;
    const qlonglong n = id.toLongLong(&ok);
    // Only the plain decimal form: "007" or "+7" stay texts, read by the server as it reads texts.
    if (ok && n > 0 && QString::number(n) == id) return JsonBody(static_cast<std::int64_t>(n));
    return text(id);
}

// Also the base of importBody, so the import sends the file, mapping and accounts again in the
// same form as the preview did. A key changed here changes both requests.
JsonBody previewBody(const ImportRequest& request) {
    JsonBody body = JsonBody::object();
    body["bank_account_id"] = identifierJson(request.bankAccountId);
    body["file_name"] = text(request.fileName);
    // JSON texts cannot carry arbitrary bytes, so the file travels as base64, about a third larger
    // than its content. The bytes are not decoded here, which leaves the encoding for the server
    // to find.
    body["content_base64"] = request.content.toBase64().toStdString();
    body["mapping"] = request.mapping ? request.mapping->toJson() : JsonBody(nullptr);
    // Unlike `mapping`, which is null when there is none, `accounts` is left out altogether when
    // no statement has an account of its own.
    if (!request.accounts.empty()) {
        JsonBody accounts = JsonBody::array();
        for (const StatementAccount& account : request.accounts) {
            JsonBody entry = JsonBody::object();
            entry["statement"] = account.statement;
            entry["bank_account_id"] = identifierJson(account.bankAccountId);
            accounts.push_back(std::move(entry));
        }
        body["accounts"] = std::move(accounts);
    }
    return body;
}

JsonBody importBody(const ImportRequest& request, const std::vector<LineChoice>& choices) {
    JsonBody body = previewBody(request);
    // Without choices the `lines` key is absent, which is different from sending an empty list.
    if (choices.empty()) return body;
    JsonBody lines = JsonBody::array();
    for (const LineChoice& choice : choices) {
        JsonBody entry = JsonBody::object();
        entry["statement"] = choice.statement;
        entry["row"] = choice.row;
        entry["include"] = choice.include;
        // The category is written only when the choice carries one; an entry without the key makes
        // no statement about the category.
        if (choice.category) entry["category"] = text(*choice.category);
        lines.push_back(std::move(entry));
    }
    body["lines"] = std::move(lines);
    return body;
}

// A missing id becomes an empty text, so check it before using it to refer to the import. Negative
// counts are raised to 0, which keeps the sum in importOutcomeText from going below zero.
ImportOutcome ImportOutcome::fromJson(const Json& value) {
    ImportOutcome outcome;
    outcome.id = identifierValue(memberOrNull(value, "id")).value_or(QString());
    outcome.added = qMax(0, wholeValue(memberOrNull(value, "added"), 0));
    outcome.linked = qMax(0, wholeValue(memberOrNull(value, "linked"), 0));
    outcome.skipped = qMax(0, wholeValue(memberOrNull(value, "skipped"), 0));
    return outcome;
}

QString countedNoun(int count, const QString& singular, const QString& plural) {
    // French puts zero and one in the singular.
    return QStringLiteral("%1 %2").arg(count).arg(count >= 2 ? plural : singular);
}

// Lines added and lines linked both count as imported. With 3 added, 1 linked and 1 skipped, the
// text is "4 opérations importées, 1 déjà présente": each count chooses its own singular or
// plural.
QString importOutcomeText(const ImportOutcome& outcome) {
    const int imported = outcome.added + outcome.linked;
    return countedNoun(imported, QStringLiteral("opération importée"),
                       QStringLiteral("opérations importées")) +
           QStringLiteral(", ") +
           countedNoun(outcome.skipped, QStringLiteral("déjà présente"),
                       QStringLiteral("déjà présentes"));
}

// The account stays optional, while a missing id becomes an empty text. An unreadable creation
// date gives an invalid QDateTime, to be tested before it is formatted.
ImportEntry ImportEntry::fromJson(const Json& value) {
    ImportEntry entry;
    entry.id = identifierValue(memberOrNull(value, "id")).value_or(QString());
    entry.bankAccountId = identifierValue(memberOrNull(value, "bank_account_id"));
    entry.fileName = textValue(memberOrNull(value, "file_name"), QString());
    entry.format = textValue(memberOrNull(value, "format"), QString());
    entry.layout = optionalText(memberOrNull(value, "layout"));
    entry.createdAt = dateValue(memberOrNull(value, "created_at")).value_or(QDateTime());
    entry.added = qMax(0, wholeValue(memberOrNull(value, "added"), 0));
    entry.linked = qMax(0, wholeValue(memberOrNull(value, "linked"), 0));
    entry.skipped = qMax(0, wholeValue(memberOrNull(value, "skipped"), 0));
    return entry;
}

// Exact match on the keys that ruleMatchKey writes; a new kind of match needs its case in both,
// and in ruleMatchLabel for its wording.
std::optional<RuleMatch> ruleMatchFromKey(QStringView key) {
    if (key == u"contains") return RuleMatch::Contains;
    if (key == u"starts_with") return RuleMatch::StartsWith;
    if (key == u"equals") return RuleMatch::Equals;
    if (key == u"regex") return RuleMatch::Regex;
    return std::nullopt;
}

QString ruleMatchKey(RuleMatch match) {
    switch (match) {
        case RuleMatch::Contains:
            return QStringLiteral("contains");
        case RuleMatch::StartsWith:
            return QStringLiteral("starts_with");
        case RuleMatch::Equals:
            return QStringLiteral("equals");
        case RuleMatch::Regex:
            return QStringLiteral("regex");
    }
    return {};
}

QString ruleMatchLabel(RuleMatch match) {
    switch (match) {
        case RuleMatch::Contains:
            return QStringLiteral("contient");
        case RuleMatch::StartsWith:
            return QStringLiteral("commence par");
        case RuleMatch::Equals:
            return QStringLiteral("est exactement");
        case RuleMatch::Regex:
            return QStringLiteral("correspond à l’expression");
    }
    return {};
}

CategoryRule CategoryRule::fromJson(const Json& value) {
    CategoryRule rule;
    rule.id = identifierValue(memberOrNull(value, "id"));
    // An unknown or missing match is read as Contains. ruleBody would then write "contains" for
    // this rule, not the key that was received.
    rule.match = ruleMatchFromKey(textValue(memberOrNull(value, "match"), QString()))
                     .value_or(RuleMatch::Contains);
    rule.text = textValue(memberOrNull(value, "text"), QString());
    rule.amountMin = optionalAmount(memberOrNull(value, "amount_min"));
    rule.amountMax = optionalAmount(memberOrNull(value, "amount_max"));
    rule.category = textValue(memberOrNull(value, "category"), QStringLiteral("Autre"));
    rule.position = wholeValue(memberOrNull(value, "position"), 0);
    return rule;
}

// The id is not part of the body, so the caller has to name the rule by other means when it
// changes an existing one. Bounds that are not set are sent as null, not left out.
JsonBody ruleBody(const CategoryRule& rule) {
    JsonBody body = JsonBody::object();
    body["match"] = text(ruleMatchKey(rule.match));
    body["text"] = text(rule.text);
    body["amount_min"] = rule.amountMin ? amountBody(*rule.amountMin) : JsonBody(nullptr);
    body["amount_max"] = rule.amountMax ? amountBody(*rule.amountMax) : JsonBody(nullptr);
    body["category"] = text(rule.category);
    body["position"] = rule.position;
    return body;
}

// Builds for example "Libellé contient « loyer » → Logement". The amount part is appended as a
// separate text, so a percent sign in the rule's own text cannot take the place of an amount.
QString ruleSentence(const CategoryRule& rule) {
    QString sentence =
        QStringLiteral("Libellé %1 %2").arg(ruleMatchLabel(rule.match), quoted(rule.text));
    // Both bounds must be tested together first: either single test would also be true for a rule
    // with two bounds and would drop one of them from the sentence. A bound of zero is still a
    // bound, since the test is on its presence.
    if (rule.amountMin && rule.amountMax)
        sentence += QStringLiteral(", montant entre %1 et %2")
                        .arg(formatMoney(*rule.amountMin), formatMoney(*rule.amountMax));
    else if (rule.amountMin)
        sentence += QStringLiteral(", montant d’au moins %1").arg(formatMoney(*rule.amountMin));
    else if (rule.amountMax)
        sentence += QStringLiteral(", montant d’au plus %1").arg(formatMoney(*rule.amountMax));
    return sentence + QStringLiteral(" → ") + rule.category;
}

}  // namespace mivelo
