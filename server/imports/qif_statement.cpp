// SPDX-License-Identifier: GPL-3.0-or-later
// QIF statements: "!Type:Bank" (and cash, card, other asset or liability) entries of D, T, P, M, L
// fields each ended by "^", in one or several "!Account" blocks (one statement each).
#include "server/imports/readers.h"
#include "server/imports/statement_values.h"

namespace mivelo::server::imports {

namespace {

enum class Block { Bank, Investment, Other, Account };

struct Entry {
    int row = 0;
    std::string date;
    std::string amount;
    std::string payee;
    std::string memo;
    std::string category;
    bool empty() const {
        return date.empty() && amount.empty() && payee.empty() && memo.empty() && category.empty();
    }
};

struct PendingStatement {
    std::string accountNumber;
    std::vector<Entry> entries;
};

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

Block blockOf(std::string_view type) {
    std::string kind;
    for (char c : upper(type))
        if (c != ' ') kind.push_back(c);
    if (kind == "BANK" || kind == "CASH" || kind == "CCARD" || kind == "OTHA" || kind == "OTHL")
        return Block::Bank;
    if (kind == "INVST") return Block::Investment;
    return Block::Other;  // category and class lists, memorised payees, prices...
}

// The person's own category in the file: its top level ("Alimentation:Courses"), not a transfer
// to another account ("[Livret A]").
std::optional<std::string> categoryOf(std::string_view text) {
    auto category = cleanTitle(text);
    if (category.empty() || category.front() == '[') return std::nullopt;
    const auto cut = category.find_first_of(":/");
    if (cut != std::string::npos) category = cleanTitle(category.substr(0, cut));
    if (category.empty()) return std::nullopt;
    return category;
}

}  // namespace

ReadResult readQifStatement(const SourceText& source, const ReadLimits& limits) {
    ReadResult result;
    result.format = StatementFormat::Qif;
    const DecodedText decoded = decodeSource(source, TextEncoding::Windows1252);
    result.encoding = std::string(encodingName(decoded.encoding));
    const std::string_view text = decoded.text;

    std::vector<PendingStatement> statements;
    Block block = Block::Bank;  // entries before any "!Type" line are a bank account's
    std::string accountName;    // of the "!Account" block being read
    std::string currentAccount;
    bool accountChanged = true;
    std::size_t current = 0;  // the statement entries go to
    bool investmentSeen = false;
    std::size_t entryCount = 0;
    Entry entry;

    const auto finishEntry = [&] {
        if (!entry.empty()) {
            if (block == Block::Bank) {
                if (++entryCount > limits.maxLines) throwTooManyLines(limits);
                if (accountChanged || statements.empty()) {
                    // An account met again (its list, then its entries) keeps one statement.
                    current = statements.size();
                    for (std::size_t k = 0; k < statements.size(); ++k)
                        if (statements[k].accountNumber == currentAccount) current = k;
                    if (current == statements.size()) statements.push_back({currentAccount, {}});
                    accountChanged = false;
                }
                statements[current].entries.push_back(std::move(entry));
            } else if (block == Block::Investment) {
                investmentSeen = true;
            }
        }
        entry = Entry{};
    };

    int lineNumber = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto end = text.find_first_of("\r\n", i);
        std::string_view line =
            text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && text[end] == '\r' && i < text.size() &&
            text[i] == '\n')
            ++i;
        ++lineNumber;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty()) continue;

        if (line.front() == '!') {
            finishEntry();
            const auto header = upper(line);
            if (header.rfind("!TYPE:", 0) == 0) {
                block = blockOf(line.substr(6));
            } else if (header.rfind("!ACCOUNT", 0) == 0) {
                block = Block::Account;
                accountName.clear();
            }
            // "!Option:AutoSwitch", "!Clear:AutoSwitch": nothing to read.
            continue;
        }
        if (block == Block::Account) {
            if (line.front() == '^') {
                // The account's entries follow, under their own "!Type" line.
                if (accountName != currentAccount || statements.empty()) accountChanged = true;
                currentAccount = accountName;
                block = Block::Other;
            } else if (line.front() == 'N') {
                accountName = cleanTitle(line.substr(1));
            }
            continue;
        }
        if (line.front() == '^') {
            finishEntry();
            continue;
        }
        if (entry.empty()) entry.row = lineNumber;
        const std::string_view value = line.substr(1);
        switch (line.front()) {
            case 'D':
                entry.date = std::string(value);
                break;
            case 'T':
                entry.amount = std::string(value);
                break;
            case 'U':  // the same amount again, in newer files
                if (entry.amount.empty()) entry.amount = std::string(value);
                break;
            case 'P':
                entry.payee = std::string(value);
                break;
            case 'M':
                entry.memo = std::string(value);
                break;
            case 'L':
                entry.category = std::string(value);
                break;
            default:
                break;  // cheque number, cleared flag, address, splits: not part of the line
        }
    }
    finishEntry();

    // The order of day and month, decided once for the whole file: a date that can only be read
    // one way decides; when none can, the day comes first, as in France.
    bool dayFirstSeen = false;
    bool monthFirstSeen = false;
    for (const auto& statement : statements)
        for (const auto& e : statement.entries) {
            const bool dayFirst = parseDateInOrder(e.date, DateOrder::DayMonthYear).has_value();
            const bool monthFirst = parseDateInOrder(e.date, DateOrder::MonthDayYear).has_value();
            if (dayFirst && !monthFirst) dayFirstSeen = true;
            if (monthFirst && !dayFirst) monthFirstSeen = true;
        }
    const DateOrder order =
        monthFirstSeen && !dayFirstSeen ? DateOrder::MonthDayYear : DateOrder::DayMonthYear;

    SkippedLines skipped;
    for (const auto& pending : statements) {
        Statement statement{pending.accountNumber, {}};
        for (const auto& e : pending.entries) {
            auto date = parseDateInOrder(e.date, order);
            if (!date) date = parseDateInOrder(e.date, DateOrder::YearMonthDay);
            if (!date) {
                skipped.noDate(e.row);
                continue;
            }
            const auto cents = parseCents(e.amount, 0);
            if (!cents) {
                skipped.noAmount(e.row);
                continue;
            }
            if (*cents == 0) {
                skipped.zeroAmount(e.row);
                continue;
            }
            StatementLine line;
            line.row = e.row;
            line.date = *date;
            line.cents = *cents;
            line.title = combineLabels(e.payee, e.memo);
            if (line.title.empty()) line.title = kUntitled;
            line.bankCategory = categoryOf(e.category);
            statement.lines.push_back(std::move(line));
        }
        if (!statement.lines.empty()) result.statements.push_back(std::move(statement));
    }
    skipped.appendWarnings(result.warnings);
    if (investmentSeen)
        result.warnings.push_back(
            "Les opérations de placement de ce fichier ont été laissées de côté.");
    if (result.statements.empty()) throw StatementError(kNoLines);
    return result;
}

}  // namespace mivelo::server::imports
