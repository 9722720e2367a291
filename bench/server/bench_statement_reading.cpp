// SPDX-License-Identifier: GPL-3.0-or-later
// Reading long statements: 50,000 lines of CSV (a bank's layout in Windows-1252, another's in
// UTF-8 with thirteen columns), OFX (SGML, CHARSET:1252, decimal commas) and QIF, each generated
// here and read by readStatement as the preview reads it. The reference in the same run: the CSV
// decoded from Windows-1252 and nothing else.
#include "server/imports/statement.h"
#include "server/imports/text_decoding.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace mivelo::server::imports;

constexpr int kLines = 50'000;

std::string day(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", i % 28 + 1, i / 28 % 12 + 1,
                  2020 + i / 336 % 6);
    return text;
}

std::string amount(int i, char decimal) {
    const int cents = (i * 7919) % 250'000 + 1;
    const int euros = cents / 100;
    std::string text(i % 9 == 0 ? "" : "-");
    if (euros >= 1000) {
        text += std::to_string(euros / 1000);
        text += ' ';  // thousands spaced
        // Adding 1000 and dropping the first digit keeps the leading zeros: 1005 euros leave 5,
        // which becomes "1005" and then "005", so the text is "1 005".
        const std::string rest = std::to_string(1000 + euros % 1000);
        text.append(rest, 1, 3);
    } else {
        text += std::to_string(euros);
    }
    text += decimal;
    // The two digits are written one by one so that 5 cents give "05".
    text += static_cast<char>('0' + cents % 100 / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

// BNP Paribas' layout, Windows-1252 (é is 0xE9, € 0x80, ’ 0x92).
std::string bnpCsv() {
    std::string out =
        "Compte de ch\xE8ques ****1234;Compte de ch\xE8ques;30004 01234 00012345678;\n"
        "Date operation;Libelle court;Type operation;Libelle operation;Montant operation en euro\n";
    // A \x escape takes in every hexadecimal digit after it. These texts work because the next
    // character is not one, as the P after \xC9; a label with a letter from A to F there would
    // need its string split.
    for (int i = 0; i < kLines; ++i)
        out += day(i) + ";FACTURE CARTE;Carte;DU " + std::to_string(i % 1000) +
               " L\x92\xC9PICERIE DU MARCH\xC9 N\xB0" + std::to_string(i) + " \x80;" +
               amount(i, ',') + "\n";
    return out;
}

// Caisse d'Épargne's layout, UTF-8, debits and credits apart, a category.
std::string caisseEpargneCsv() {
    std::string out =
        "Date de comptabilisation;Libelle simplifie;Libelle operation;Reference;Informations "
        "complementaires;Type operation;Categorie;Sous categorie;Debit;Credit;Date operation;Date "
        "de valeur;Pointage operation\n";
    for (int i = 0; i < kLines; ++i) {
        const std::string value = amount(i, ',');
        // The sign picks the column: a debit keeps its minus in Debit, a credit gets a plus in
        // Credit, and the other column stays empty. Both ways the line has thirteen fields, as the
        // heading does.
        const bool debit = value.front() == '-';
        out += day(i) + ";BOULANGERIE " + std::to_string(i % 300) +
               ";CB BOULANGERIE DU PORT FACT " + std::to_string(i) + ";" +
               std::to_string(260000000 + i) + ";;Carte bancaire;Alimentation;Boulangerie;" +
               (debit ? value : "") + ";" +
               (debit ? std::string() : std::string(1, '+').append(value)) + ";" + day(i) + ";" +
               day(i) + ";0\n";
    }
    return out;
}

std::string ofx() {
    std::string out =
        "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\n"
        "CHARSET:1252\r\nCOMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX>\r\n"
        "<SIGNONMSGSRSV1>\r\n<SONRS>\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>\r\n"
        "<DTSERVER>20260203\r\n<LANGUAGE>FRA\r\n</SONRS>\r\n</SIGNONMSGSRSV1>\r\n<BANKMSGSRSV1>\r\n"
        "<STMTTRNRS>\r\n<TRNUID>1\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>\r\n"
        "<STMTRS>\r\n<CURDEF>EUR\r\n<BANKACCTFROM>\r\n<BANKID>30004\r\n<BRANCHID>01234\r\n"
        "<ACCTID>00012345678\r\n<ACCTTYPE>CHECKING\r\n</BANKACCTFROM>\r\n<BANKTRANLIST>\r\n"
        "<DTSTART>20200101\r\n<DTEND>20260203\r\n";
    for (int i = 0; i < kLines; ++i) {
        std::string value = amount(i, ',');
        // The amounts come with their thousands spaced, as in the CSV files; here the space is
        // taken out and the decimal comma kept.
        value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
        const std::string d = day(i);
        // The day is cut up and put back year first: "09/03/2021" becomes 20210309.
        out += "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>" + d.substr(6, 4) + d.substr(3, 2) +
               d.substr(0, 2) + "\r\n<TRNAMT>" + value + "\r\n<FITID>" +
               std::to_string(900000 + i) + "\r\n<NAME>CARTE " + std::to_string(i % 1000) +
               " L\x92\xC9PICERIE\r\n<MEMO>CARTE " + std::to_string(i % 1000) +
               " L\x92\xC9PICERIE DU MARCH\xC9\r\n</STMTTRN>\r\n";
    }
    out +=
        "</BANKTRANLIST>\r\n<LEDGERBAL>\r\n<BALAMT>100,00\r\n<DTASOF>20260203\r\n</LEDGERBAL>\r\n"
        "</STMTRS>\r\n</STMTTRNRS>\r\n</BANKMSGSRSV1>\r\n</OFX>\r\n";
    return out;
}

std::string qif() {
    std::string out = "!Type:Bank\r\n";
    // Each record has a date, an amount, a payee, a memo and a category, one per line behind its
    // letter, and ends with ^.
    for (int i = 0; i < kLines; ++i) {
        out += 'D';
        out += day(i);
        out += "\r\nT" + amount(i, ',') + "\r\nPCARTE " + std::to_string(i % 1000) +
               "\r\nMBOULANGERIE DU MARCH\xC9\r\nLAlimentation\r\n^\r\n";
    }
    return out;
}

void readAll(benchmark::State& state, const std::string& file, const char* name) {
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto result = readStatement(file, name, std::nullopt, ReadLimits{});
        // The count starts again at each iteration, so at the end it is that of one reading and
        // not a sum that depends on the number of iterations.
        lines = 0;
        for (const auto& statement : result.statements) lines += statement.lines.size();
        benchmark::DoNotOptimize(lines);
    }
    // A reader that gave up early would look fast, so fewer than 49,500 lines out of 50,000 turn
    // the result into an error.
    if (lines < kLines * 99 / 100) state.SkipWithError("lines missing");
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_CsvWindows1252(benchmark::State& state) {
    // The static file is generated on the first call, before the timed loop, and reused when the
    // library calls the function again to settle the number of iterations.
    static const std::string file = bnpCsv();
    readAll(state, file, "releve.csv");
}

void BM_CsvUtf8ThirteenColumns(benchmark::State& state) {
    static const std::string file = caisseEpargneCsv();
    readAll(state, file, "releve.csv");
}

void BM_Ofx(benchmark::State& state) {
    static const std::string file = ofx();
    readAll(state, file, "releve.ofx");
}

void BM_Qif(benchmark::State& state) {
    static const std::string file = qif();
    readAll(state, file, "releve.qif");
}

// The reference: the first CSV's bytes decoded, nothing read.
void BM_DecodingOnly(benchmark::State& state) {
    static const std::string file = bnpCsv();
    // The bytes are the same as those read by BM_CsvWindows1252, since the generator has no
    // randomness. The difference between the two times is thus about what finding the layout and
    // reading the lines cost.
    for (auto _ : state) benchmark::DoNotOptimize(toUtf8(file, TextEncoding::Windows1252));
}

// All five are shown in milliseconds, so the reference can be compared directly with the rows
// below it.
BENCHMARK(BM_DecodingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvUtf8ThirteenColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ofx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
