// SPDX-License-Identifier: GPL-3.0-or-later
// Time of a statement import through the API of a running server: a statement of N lines (a CSV
// in the BNP Paribas layout, Windows-1252, or an OFX 2 file with a bank id per line) previewed
// against an empty account, imported, previewed and imported again (every line then already
// there), then undone. Wall time of each request as the client sees it, one run each.
//
//   mivelo_import_http_bench --port 8750 --email bench-import@example.com --lines 50000 --format csv

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/server/support/http_client.h"

using mivelo::server::test::HttpClient;
using mivelo::server::test::HttpResult;
using nlohmann::json;

namespace {

// Looks only at arguments that have another one behind them, so a flag without its value counts as
// not given.
std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

// Three bytes make 24 bits, cut into four groups of six. "Hi" has one byte missing: its bits give
// S, G and k, and the fourth place is filled with =, so the text is "SGk=".
std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) {
        // Bytes past the end count as zero. The step through unsigned char matters for the
        // Windows-1252 labels: where char is signed, \xE9 would widen to a negative number whose
        // high bits spoil the other two bytes of the group.
        return k < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) : 0u;
    };
    for (; i < bytes.size(); i += 3) {
        const unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

struct Day {
    int year, month, day;
};

// Day `n` after 1 July 2024 (civil calendar).
Day dayAfter(int n) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Day d{2024, 7, 1};
    while (n-- > 0) {
        const bool leap = d.year % 4 == 0 && (d.year % 100 != 0 || d.year % 400 == 0);
        const int length = d.month == 2 && leap ? 29 : lengths[d.month - 1];
        if (++d.day > length) {
            d.day = 1;
            if (++d.month > 12) {
                d.month = 1;
                ++d.year;
            }
        }
    }
    return d;
}

// Labels of everyday life, in Windows-1252 for the CSV ("\xE9" is é) and in UTF-8 for the OFX.
const char* kLabels1252[] = {
    "CB CARREFOUR MARKET",       "CB BOULANGERIE DU PORT", "PRLV SEPA \xC9LECTRICIT\xC9",
    "CB PHARMACIE CENTRALE",     "VIR SEPA RECU SALAIRE",  "CB SNCF INTERNET",
    "PRLV SEPA T\xC9L\xC9PHONE", "CB TRAM TICKET",         "RETRAIT DAB",
    "CB LIBRAIRIE \xC9TOILE"};
// The order is that of the list above: both formats use the same index, so line i has the same
// label in either.
const char* kLabelsUtf8[] = {"CB CARREFOUR MARKET",   "CB BOULANGERIE DU PORT",
                             "PRLV SEPA ÉLECTRICITÉ", "CB PHARMACIE CENTRALE",
                             "VIR SEPA RECU SALAIRE", "CB SNCF INTERNET",
                             "PRLV SEPA TÉLÉPHONE",   "CB TRAM TICKET",
                             "RETRAIT DAB",           "CB LIBRAIRIE ÉTOILE"};

// Signed cents of line i: a salary now and then, spending otherwise.
long long centsOf(int i) { return (i * 7) % 10 == 4 ? 180000 + i % 500 : -(100 + (i * 37) % 9000); }

std::string csv(int lines) {
    // Two lines come before the data: one about the account, then the column names. The data lines
    // below follow the order of those five columns.
    std::string out =
        "Compte de ch\xE8ques ****1234;Compte de ch\xE8ques;30004 01234 00012345678;\r\n";
    out +=
        "Date operation;Libelle court;Type operation;Libelle operation;Montant operation en "
        "euro\r\n";
    char buf[160];
    for (int i = lines - 1; i >= 0; --i) {  // newest first, as banks give them
        const Day d = dayAfter(i * 730 / lines);
        const long long c = centsOf(i);
        // The sign is written apart from the digits because the remainder of a negative number is
        // negative: -137 % 100 is -37 and would print a second minus. Here 137 gives 1 and 37,
        // written as "-1,37".
        const long long a = c < 0 ? -c : c;
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d;%s;Carte;%s %d;%s%lld,%02lld\r\n", d.day,
                      d.month, d.year, c < 0 ? "FACTURE CARTE" : "VIR SEPA RECU",
                      kLabels1252[(i * 7) % 10], i % 97, c < 0 ? "-" : "", a / 100, a % 100);
        out += buf;
    }
    return out;
}

// The header and the closing part are fixed text around one STMTTRN element per line. The period
// in the header, 1 July 2024 to 30 June 2026, is the one the lines are spread over, so a change of
// one needs the other.
std::string ofx(int lines) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\" OLDFILEUID=\"NONE\" "
        "NEWFILEUID=\"NONE\"?>\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</CODE><SEVERITY>INFO"
        "</SEVERITY></STATUS><DTSERVER>20260630120000</DTSERVER><LANGUAGE>FRA</LANGUAGE></SONRS>"
        "</SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS><TRNUID>1</TRNUID><STATUS><CODE>0</CODE>"
        "<SEVERITY>INFO</SEVERITY></STATUS><STMTRS><CURDEF>EUR</CURDEF><BANKACCTFROM><BANKID>17515"
        "</BANKID><BRANCHID>90000</BRANCHID><ACCTID>FR7617515900000812345678901</ACCTID><ACCTTYPE>"
        "CHECKING</ACCTTYPE></BANKACCTFROM><BANKTRANLIST><DTSTART>20240701</DTSTART><DTEND>"
        "20260630</DTEND>\n";
    char buf[320];
    // Oldest first, unlike the CSV, with the same days, amounts and labels.
    for (int i = 0; i < lines; ++i) {
        const Day d = dayAfter(i * 730 / lines);
        const long long c = centsOf(i);
        const long long a = c < 0 ? -c : c;
        std::snprintf(
            buf, sizeof buf,
            "<STMTTRN><TRNTYPE>%s</TRNTYPE><DTPOSTED>%04d%02d%02d</DTPOSTED><TRNAMT>%s%lld."
            "%02lld</TRNAMT><FITID>B%08d</FITID><NAME>%s %d</NAME></STMTTRN>\n",
            c < 0 ? "POS" : "CREDIT", d.year, d.month, d.day, c < 0 ? "-" : "", a / 100, a % 100, i,
            kLabelsUtf8[(i * 7) % 10], i % 97);
        out += buf;
    }
    out +=
        "</BANKTRANLIST><LEDGERBAL><BALAMT>0.00</BALAMT><DTASOF>20260630</DTASOF></LEDGERBAL>"
        "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    return out;
}

// The replies are kept through captured variables; parsing them is left until after the clock has
// stopped.
template <class F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

bool expect(const HttpResult& r, int status, const char* what) {
    if (r.status == status) return true;
    // The reply is cut at 300 bytes, enough for an error message without printing a whole preview
    // of thousands of lines.
    std::cerr << what << ": " << r.status << " " << r.body.substr(0, 300) << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = std::atoi(arg(argc, argv, "--port", "8750").c_str());
    const std::string email = arg(argc, argv, "--email", "bench-import@example.com");
    const int lines = std::atoi(arg(argc, argv, "--lines", "50000").c_str());
    const std::string format = arg(argc, argv, "--format", "csv");
    const HttpClient http(port, std::chrono::seconds(120));

    auto reg =
        http.post("/api/auth/register",
                  {{"email", email}, {"password", "bench-password"}, {"first_name", "Banc"}});
    if (!expect(reg, 201, "register")) return 1;
    // Registering also gives the session: this token goes with all the requests that follow.
    const std::string token = reg.json()["token"];
    auto bank =
        http.post("/api/banks",
                  {{"name", "Courant"}, {"bank_name", "Banque"}, {"initial_balance", 0}}, token);
    if (!expect(bank, 201, "bank")) return 1;

    // Every format other than "ofx" gives the CSV, and the file name below follows the same test,
    // so the content and the extension agree.
    const std::string file = format == "ofx" ? ofx(lines) : csv(lines);
    // The body is built once and sent four times unchanged, so neither the base64 nor the JSON
    // encoding is in the timings. Base64 makes the file a third larger: 3 MB become about 4 MB.
    const std::string body = json{
        {"bank_account_id", bank.json()["id"]},
        {"file_name", format == "ofx" ? "releve.ofx" : "releve.csv"},
        {"content_base64", base64(file)},
        {"mapping", nullptr}}.dump();
    HttpResult preview, imported, again, reimported, undone;
    const double previewMs =
        timed([&] { preview = http.request("POST", "/api/imports/preview", body, token); });
    const double importMs =
        timed([&] { imported = http.request("POST", "/api/imports", body, token); });
    const double againMs =
        timed([&] { again = http.request("POST", "/api/imports/preview", body, token); });
    const double reimportMs =
        timed([&] { reimported = http.request("POST", "/api/imports", body, token); });
    // The statuses are checked only once all four requests are done, which keeps the checks out of
    // the timings. The first wrong one is printed and ends the run before any reply is parsed.
    if (!expect(preview, 200, "preview") || !expect(imported, 201, "import") ||
        !expect(again, 200, "preview again") || !expect(reimported, 201, "import again"))
        return 1;
    // The id is that of the first import, since the repeated one should have added no line to
    // undo.
    const auto id = imported.json()["id"].get<long long>();
    const double undoMs =
        timed([&] { undone = http.del("/api/imports/" + std::to_string(id), token); });
    if (!expect(undone, 200, "undo")) return 1;

    const auto p = preview.json();
    std::printf(
        "format %s (%s), %d lines, file %zu bytes, body %zu bytes, preview reply %zu "
        "bytes\n",
        format.c_str(),
        p["layout"].is_null() ? "no layout" : p["layout"].get<std::string>().c_str(), lines,
        file.size(), body.size(), preview.body.size());
    std::printf("shown %zu, added %lld, again: %lld duplicates, %lld added, undo removed %lld\n",
                p["lines"].size(), imported.json()["added"].get<long long>(),
                again.json()["totals"]["duplicate"].get<long long>(),
                reimported.json()["added"].get<long long>(),
                undone.json()["removed"].get<long long>());
    std::printf(
        "preview_ms %.0f\nimport_ms %.0f\npreview_again_ms %.0f\nimport_again_ms %.0f\n"
        "undo_ms %.0f\n",
        previewMs, importMs, againMs, reimportMs, undoMs);
    // Success depends on the counts, not the times: the first import must add every line and the
    // second none. The undo is checked by its status, and the number of lines it removed is only
    // printed.
    return imported.json()["added"] == lines && reimported.json()["added"] == 0 ? 0 : 1;
}
