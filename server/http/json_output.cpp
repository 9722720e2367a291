// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/json_output.h"

#include <charconv>

#include "server/common/money.h"

namespace mivelo::server {

// Turns stored records into the JSON the client receives. The toJson overloads build nlohmann
// trees, where cents pass through centsToAmount, dates through formatDate, and an absent optional
// value becomes null rather than a missing key. appendJson writes a transaction straight as text
// with the append helpers, so a field added, renamed or removed in its toJson must change there
// too. Ids go out as decimal strings, which keeps them exact for clients that hold numbers as
// doubles, beyond 2^53 included.
nlohmann::json idJson(const std::optional<Id>& id) {
    if (!id) return nullptr;
    return std::to_string(*id);
}

nlohmann::json toJson(const User& user) {
    return {{"id", std::to_string(user.id)}, {"first_name", user.firstName}, {"email", user.email}};
}

nlohmann::json toJson(const Category& category) {
    return {{"id", std::to_string(category.id)},
            {"user_id", std::to_string(category.userId)},
            {"name", category.name}};
}

// Both arms of the iban choice are wrapped in nlohmann::json: beside a bare string, nullptr would
// be converted to a string instead of giving a JSON null.
nlohmann::json toJson(const BankAccount& account) {
    const auto& f = account.fields;
    return {{"id", std::to_string(account.id)},
            {"user_id", std::to_string(account.userId)},
            {"name", f.name},
            {"bank_name", f.bankName},
            {"iban", f.iban ? nlohmann::json(*f.iban) : nlohmann::json(nullptr)},
            {"initial_balance", centsToAmount(f.initialCents)},
            {"current_balance", centsToAmount(account.balanceCents)}};
}

// The order of the keys here does not reach the client, since nlohmann::json keeps object keys
// sorted. That sorted order is the one appendJson follows by hand.
nlohmann::json toJson(const Transaction& t) {
    const auto& f = t.fields;
    return {
        {"id", std::to_string(t.id)},
        {"user_id", std::to_string(t.userId)},
        {"title", f.title},
        {"category_id", idJson(f.categoryId)},
        {"category_name", f.categoryName},
        {"amount", centsToAmount(f.amountCents)},
        {"is_income", f.isIncome},
        {"transaction_date", formatDate(f.date)},
        {"recurring_id", idJson(t.recurringId)},
        {"bank_account_id", idJson(f.bankAccountId)},
        {"is_transfer", t.isTransfer},
        {"transfer_id", idJson(t.transferId)},
        {"import_id", idJson(t.importId)},
        {"external_id", t.externalId ? nlohmann::json(*t.externalId) : nlohmann::json(nullptr)}};
}

nlohmann::json toJson(const RecurringItem& item) {
    const auto& f = item.fields;
    return {
        {"id", std::to_string(item.id)},
        {"user_id", std::to_string(item.userId)},
        {"title", f.title},
        {"category_id", idJson(f.categoryId)},
        {"category_name", f.categoryName},
        {"amount", centsToAmount(f.amountCents)},
        {"is_income", f.isIncome},
        {"frequency", f.frequency},
        {"day_of_month", f.dayOfMonth},
        {"first_run", formatDate(f.firstRun)},
        {"next_run", formatDate(f.nextRun)},
        {"end_date", f.endDate ? nlohmann::json(formatDate(*f.endDate)) : nlohmann::json(nullptr)},
        {"bank_account_id", idJson(f.bankAccountId)},
        {"is_active", f.isActive}};
}

namespace {

// Escapes the quote, the backslash and the control characters below 0x20, and copies other bytes
// as they are, so valid UTF-8 stays unescaped as in dump() with its default settings.
void appendString(std::string& out, const std::string& text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the c < 0x20
        // test and index hex out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Text counterpart of idJson. A plain Id converts to the optional, so the required ids go through
// here too.
void appendId(std::string& out, const std::optional<Id>& id) {
    if (!id) {
        out += "null";
        return;
    }
    out += '"';
    out += std::to_string(*id);
    out += '"';
}

void appendAmount(std::string& out, std::int64_t cents) {
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // and fixed rules out an exponent: 12.5 gives "12.5", not "12.50".
    const auto res =
        std::to_chars(buf, buf + sizeof buf, centsToAmount(cents), std::chars_format::fixed);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    out += text;
    // A whole amount comes out as "12"; nlohmann writes such a double as 12.0, so the suffix keeps
    // both forms alike.
    if (text.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace

void appendJson(std::string& out, const Transaction& t) {
    // Keys in the order nlohmann writes them (sorted), so both forms are the same text.
    const auto& f = t.fields;
    // Each later literal begins with the comma that closes the field before it. Text is only added
    // to out, so a caller can write several records into one buffer.
    out += "{\"amount\":";
    appendAmount(out, f.amountCents);
    out += ",\"bank_account_id\":";
    appendId(out, f.bankAccountId);
    out += ",\"category_id\":";
    appendId(out, f.categoryId);
    out += ",\"category_name\":";
    appendString(out, f.categoryName);
    out += ",\"external_id\":";
    if (t.externalId)
        appendString(out, *t.externalId);
    else
        out += "null";
    out += ",\"id\":";
    appendId(out, t.id);
    out += ",\"import_id\":";
    appendId(out, t.importId);
    out += ",\"is_income\":";
    out += f.isIncome ? "true" : "false";
    out += ",\"is_transfer\":";
    out += t.isTransfer ? "true" : "false";
    out += ",\"recurring_id\":";
    appendId(out, t.recurringId);
    out += ",\"title\":";
    appendString(out, f.title);
    // The quotes around the date sit in this literal and in the one after it.
    out += ",\"transaction_date\":\"";
    out += formatDate(f.date);
    out += "\",\"transfer_id\":";
    appendId(out, t.transferId);
    out += ",\"user_id\":";
    appendId(out, t.userId);
    out += '}';
}

}  // namespace mivelo::server
