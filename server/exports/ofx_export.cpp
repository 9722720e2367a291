// SPDX-License-Identifier: GPL-3.0-or-later
// OFX 2.1.1 (XML, UTF-8): a bank statement per account, as a bank's download gives them.
#include "server/exports/export_text.h"
#include "server/exports/export_writers.h"

#include <unordered_set>

namespace mivelo::server::exports {

namespace {

// NAME holds at most 32 characters; a longer title is whole in MEMO, which holds 255.
constexpr std::size_t kNameLength = 32;

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\" OLDFILEUID=\"NONE\" "
    "NEWFILEUID=\"NONE\"?>\n";
constexpr std::string_view kStatusOk =
    "<STATUS>\n<CODE>0</CODE>\n<SEVERITY>INFO</SEVERITY>\n</STATUS>\n";

// Character data on one line: markup escaped, and what XML 1.0 does not allow (control
// characters, U+FFFE, U+FFFF) left out.
void appendEscaped(std::string& out, std::string_view text) {
    forEachCodePoint(oneLine(text), [&](char32_t c, std::string_view bytes) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c != 0xFFFE && c != 0xFFFF)
            out += bytes;
    });
}

void appendElement(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

void appendDateElement(std::string& out, std::string_view name, const Date& date) {
    out += '<';
    out += name;
    out += '>';
    appendCompactDate(out, date);
    out += "</";
    out += name;
    out += ">\n";
}

void appendAmountElement(std::string& out, std::string_view name, std::int64_t cents) {
    out += '<';
    out += name;
    out += '>';
    appendAmount(out, cents, '.');
    out += "</";
    out += name;
    out += ">\n";
}

// The first `limit` characters, without the spaces the cut leaves at the end.
std::string firstCharacters(const std::string& text, std::size_t limit) {
    std::string out;
    std::size_t count = 0;
    forEachCodePoint(text, [&](char32_t, std::string_view bytes) {
        if (count++ < limit) out += bytes;
    });
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The account's number for programs that keep statements apart by it: stable, and within the
// 22 characters ACCTID holds.
std::string accountNumber(const ExportAccount& account) {
    return account.id ? "MIVELO-" + std::to_string(*account.id) : "MIVELO-SANS-COMPTE";
}

// Each line's own id for the bank, as written: the one its bank gave it, so that the bank's file
// and this one name it alike, else one made from the line's id. Both stay the same from one export
// to the next. Two lines may hold one bank id (lines of no account keep those of their deleted
// accounts; a copy imported from an exported file holds the made-up id of the line it copies): the
// first keeps it and the others get one of their own, as a reader takes a second line of the same
// id for the first one again.
std::vector<std::string> fitids(const std::vector<Transaction>& lines) {
    std::vector<std::string> out(lines.size());
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& bankId = lines[i].externalId;
        if (!bankId || bankId->empty()) continue;
        std::string written;
        appendEscaped(written, *bankId);
        if (taken.insert(written).second) out[i] = std::move(written);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!out[i].empty()) continue;
        const std::string own = "MIVELO-" + std::to_string(lines[i].id);
        std::string candidate = own;
        for (int n = 2; !taken.insert(candidate).second; ++n)
            candidate = own + "-" + std::to_string(n);
        out[i] = std::move(candidate);
    }
    return out;
}

void appendLine(std::string& out, const Transaction& line, const std::string& fitid) {
    const std::int64_t cents = signedCents(line);
    out += "<STMTTRN>\n";
    out += "<TRNTYPE>";
    out += line.isTransfer ? "XFER" : cents < 0 ? "DEBIT" : "CREDIT";
    out += "</TRNTYPE>\n";
    appendDateElement(out, "DTPOSTED", line.fields.date);
    appendAmountElement(out, "TRNAMT", cents);
    out += "<FITID>";
    out += fitid;  // already escaped
    out += "</FITID>\n";
    const std::string title = oneLine(line.fields.title);
    const std::string name = firstCharacters(title, kNameLength);
    appendElement(out, "NAME", name);
    if (name != title) appendElement(out, "MEMO", title);
    out += "</STMTTRN>\n";
}

void appendStatement(std::string& out, const ExportData& data, const ExportAccount& account,
                     std::size_t number) {
    out += "<STMTTRNRS>\n<TRNUID>";
    out += std::to_string(number);
    out += "</TRNUID>\n";
    out += kStatusOk;
    out += "<STMTRS>\n<CURDEF>EUR</CURDEF>\n<BANKACCTFROM>\n<BANKID>MIVELO</BANKID>\n";
    appendElement(out, "ACCTID", accountNumber(account));
    out += "<ACCTTYPE>CHECKING</ACCTTYPE>\n</BANKACCTFROM>\n<BANKTRANLIST>\n";
    appendDateElement(out, "DTSTART", data.from);
    appendDateElement(out, "DTEND", data.to);
    const auto ids = fitids(account.lines);
    for (std::size_t i = 0; i < account.lines.size(); ++i)
        appendLine(out, account.lines[i], ids[i]);
    out += "</BANKTRANLIST>\n<LEDGERBAL>\n";
    appendAmountElement(out, "BALAMT", account.closingCents);
    appendDateElement(out, "DTASOF", data.to);
    out += "</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n";
}

}  // namespace

std::string writeOfx(const ExportData& data) {
    std::size_t count = 0;
    for (const auto& account : data.accounts) count += account.lines.size();
    std::string out;
    out.reserve(1024 + data.accounts.size() * 512 + count * 220);
    out += kHeader;
    out += "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n";
    out += kStatusOk;
    appendDateElement(out, "DTSERVER", data.today);
    out += "<LANGUAGE>FRA</LANGUAGE>\n</SONRS>\n</SIGNONMSGSRSV1>\n<BANKMSGSRSV1>\n";
    for (std::size_t i = 0; i < data.accounts.size(); ++i)
        appendStatement(out, data, data.accounts[i], i + 1);
    out += "</BANKMSGSRSV1>\n</OFX>\n";
    return out;
}

}  // namespace mivelo::server::exports
