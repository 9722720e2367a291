// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/json_body.h"

#include <cmath>

#include "server/common/api_error.h"
#include "server/common/money.h"
#include "server/common/text.h"

namespace mivelo::server {

namespace {

// Turns the text of a request body into checked values. The constructor refuses blank, too deeply
// nested, malformed or non-object text, so the accessors can count on value_ being an object. The
// typed accessors look their key up through find, treat null like a missing key, check the JSON
// type before reading, then the range or format, and stop at the first failure with a 400. They
// change nothing and may be called in any order, but that order decides which error the client
// sees.
std::string field(const char* key) { return std::string("« ") + key + " »"; }

// Never returns, so callers may dereference a pointer or optional right after a check without an
// else branch.
[[noreturn]] void invalid(const std::string& message) { throw ApiError(400, message); }

// Rejects deeply nested documents before parsing them.
bool nestingWithin(const std::string& text, int limit) {
    // Only brackets outside strings count: {"a":"[["} reaches depth 1.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// A one-line text: length cap, and no character that would break or disguise the line.
void checkLine(const char* key, const std::string& s, std::size_t maxLength) {
    if (utf8Length(s) > maxLength)
        invalid("Le champ " + field(key) + " est trop long (" + std::to_string(maxLength) +
                " caractères au plus).");
    if (hasForbiddenCharacter(s))
        invalid("Le champ " + field(key) +
                " contient un caractère non autorisé (retour à la ligne, tabulation, caractère de "
                "contrôle ou de "
                "direction du texte).");
}

}  // namespace

JsonBody::JsonBody(const std::string& text) {
    if (trim(text).empty()) invalid("Le corps de la requête est vide : un objet JSON est attendu.");
    if (!nestingWithin(text, 32)) invalid("Le corps de la requête est trop imbriqué.");
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // the next check turns into a 400.
    value_ = nlohmann::json::parse(text, nullptr, false);
    if (value_.is_discarded()) invalid("Le corps de la requête n’est pas du JSON valide.");
    // On an array or a number, find would report each key as missing and hide the real mistake.
    if (!value_.is_object()) invalid("Le corps de la requête doit être un objet JSON.");
}

// The pointer leads into value_ and lives no longer than this object. A field sent as null gives a
// pointer to a JSON null, not nullptr, so callers test for both.
const nlohmann::json* JsonBody::find(const char* key) const {
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

// True for a field sent as null, which the nullable accessors cannot tell from a missing one.
bool JsonBody::has(const char* key) const { return find(key) != nullptr; }

std::string JsonBody::requiredText(const char* key, std::size_t maxLength) const {
    const auto* v = find(key);
    if (!v || v->is_null()) invalid("Le champ " + field(key) + " est obligatoire.");
    if (!v->is_string()) invalid("Le champ " + field(key) + " doit être un texte.");
    // The type check must come first: get_ref throws nlohmann's own exception on a value that is
    // not a string.
    std::string s = trim(v->get_ref<const std::string&>());
    if (s.empty()) invalid("Le champ " + field(key) + " ne peut pas être vide.");
    checkLine(key, s, maxLength);
    return s;
}

// The fallback is returned unchecked. A blank string that was sent gives "", not the fallback.
std::string JsonBody::optionalText(const char* key, const std::string& fallback,
                                   std::size_t maxLength) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) invalid("Le champ " + field(key) + " doit être un texte.");
    std::string s = trim(v->get_ref<const std::string&>());
    checkLine(key, s, maxLength);
    return s;
}

std::optional<std::string> JsonBody::nullableText(const char* key, std::size_t maxLength) const {
    std::string s = optionalText(key, "", maxLength);
    if (s.empty()) return std::nullopt;
    return s;
}

// Skips checkLine as well as trim, so the length and the characters are left as they came.
std::string JsonBody::secret(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) invalid("Le champ " + field(key) + " est obligatoire.");
    if (!v->is_string()) invalid("Le champ " + field(key) + " doit être un texte.");
    return v->get<std::string>();
}

std::optional<Id> JsonBody::nullableId(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    const std::string bad = "Le champ " + field(key) + " n’est pas un identifiant valide.";
    // Also true for unsigned numbers. One too large for int64 turns negative in the conversion
    // (18446744073709551615 becomes -1) and is refused below.
    if (v->is_number_integer()) {
        const auto n = v->get<std::int64_t>();
        if (n <= 0) invalid(bad);
        return n;
    }
    if (v->is_number_unsigned()) invalid(bad);
    if (!v->is_string()) invalid(bad);
    const std::string s = trim(v->get_ref<const std::string&>());
    if (s.empty()) return std::nullopt;
    // Eighteen digits stay under the signed 64-bit maximum, which has nineteen, so the loop below
    // cannot overflow.
    if (s.size() > 18) invalid(bad);
    Id n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') invalid(bad);
        // "42" gives 4, then 4 * 10 + 2 = 42.
        n = n * 10 + (c - '0');
    }
    if (n <= 0) invalid(bad);
    return n;
}

// A malformed id already throws in nullableId; only a missing, null or blank one gets the message
// here.
Id JsonBody::requiredId(const char* key) const {
    auto id = nullableId(key);
    if (!id) invalid("Le champ " + field(key) + " est obligatoire.");
    return *id;
}

std::int64_t JsonBody::positiveAmount(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) invalid("Le champ " + field(key) + " est obligatoire.");
    if (!v->is_number()) invalid("Le champ " + field(key) + " doit être un nombre.");
    const auto cents = amountToCents(v->get<double>());
    if (!cents) invalid("Le montant du champ " + field(key) + " est trop grand.");
    // Tested on the cents, not on the number sent, so whatever converts to 0 cents is refused.
    if (*cents <= 0) invalid("Le montant du champ " + field(key) + " doit être supérieur à zéro.");
    return *cents;
}

// The fallback is already in cents and is returned without conversion.
std::int64_t JsonBody::signedAmount(const char* key, std::int64_t fallback) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number()) invalid("Le champ " + field(key) + " doit être un nombre.");
    const auto cents = amountToCents(v->get<double>());
    if (!cents) invalid("Le montant du champ " + field(key) + " est trop grand.");
    return *cents;
}

bool JsonBody::flag(const char* key, bool fallback) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_boolean()) invalid("Le champ " + field(key) + " doit valoir true ou false.");
    return v->get<bool>();
}

int JsonBody::integer(const char* key, int min, int max, int fallback) const {
    const auto* v = find(key);
    const std::string bad = "Le champ " + field(key) + " doit être un entier entre " +
                            std::to_string(min) + " et " + std::to_string(max) + ".";
    if (!v || v->is_null()) return fallback;
    // A number written 5.0 is parsed as floating point and refused, although it is whole.
    if (!v->is_number_integer()) invalid(bad);
    const auto n = v->get<std::int64_t>();
    // Compared in 64 bits before narrowing: cast first, 4294967297 would become 1 and pass a range
    // of 1 to 31.
    if (n < min || n > max) invalid(bad);
    return static_cast<int>(n);
}

Date JsonBody::date(const char* key) const {
    auto d = nullableDate(key);
    if (!d) invalid("Le champ " + field(key) + " est obligatoire.");
    return *d;
}

std::optional<Date> JsonBody::nullableDate(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    const std::string bad =
        "Le champ " + field(key) + " doit être une date valide au format AAAA-MM-JJ.";
    if (!v->is_string()) invalid(bad);
    const std::string s = trim(v->get_ref<const std::string&>());
    if (s.empty()) return std::nullopt;
    auto d = parseDate(s);
    if (!d) invalid(bad);
    // A well-formed date outside the accepted period gets its own message, apart from the format
    // error.
    if (!isAcceptedDate(*d))
        invalid("Le champ " + field(key) +
                " doit être une date comprise entre 2000-01-01 et 2100-01-01.");
    return d;
}

Month JsonBody::month(const char* key) const {
    auto m = nullableMonth(key);
    if (!m) invalid("Le champ " + field(key) + " est obligatoire.");
    return *m;
}

std::optional<Month> JsonBody::nullableMonth(const char* key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    const std::string bad =
        "Le champ " + field(key) + " doit être un mois valide au format AAAA-MM.";
    if (!v->is_string()) invalid(bad);
    const std::string s = trim(v->get_ref<const std::string&>());
    if (s.empty()) return std::nullopt;
    auto m = parseMonth(s);
    if (!m) invalid(bad);
    if (!isAcceptedMonth(*m))
        invalid("Le champ " + field(key) + " doit être un mois compris entre " +
                formatMonth(kEarliestAcceptedMonth) + " et " + formatMonth(kLatestAcceptedMonth) +
                ".");
    return m;
}

}  // namespace mivelo::server
