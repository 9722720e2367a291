// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/exports/period_export.h"

#include <algorithm>
#include <map>

#include "server/storage/storage.h"

namespace mivelo::server::exports {

// Builds the export in two passes over the same date-ordered lines: the first settles whichever
// ends of the period were not asked for, the second shares the lines out and adds up the closing
// balances. Both ask partOf where a line belongs, so they agree on which lines count. The result
// goes to the writer of the format, under a name made from the settled dates.
std::optional<ExportFile> exportPeriod(Storage& storage, Id userId, const PeriodRequest& request,
                                       const Date& today) {
    std::vector<BankAccount> accounts;
    if (request.accountId) {
        auto account = storage.getBankAccount(userId, *request.accountId, today);
        if (!account) return std::nullopt;
        accounts.push_back(std::move(*account));
    } else {
        accounts = storage.listBankAccounts(userId, today);
    }
    std::vector<Transaction> lines = storage.listTransactions(userId);
    // The first pass relies on this order: its first match is the earliest day, its last match the
    // latest. The id settles lines of the same day.
    std::sort(lines.begin(), lines.end(), [](const Transaction& a, const Transaction& b) {
        if (a.fields.date != b.fields.date) return a.fields.date < b.fields.date;
        return a.id < b.id;
    });

    ExportData data;
    data.today = today;
    data.allAccounts = !request.accountId;
    std::map<Id, std::size_t> byAccount;
    for (const auto& account : accounts) {
        byAccount.emplace(account.id, data.accounts.size());
        data.accounts.push_back(
            ExportAccount{account.id, account.fields.name, account.fields.initialCents, {}});
    }
    // Where a line goes: its account's part, the part of no account (with every account), or
    // nowhere.
    const auto partOf = [&](const Transaction& line) -> std::optional<std::size_t> {
        if (line.fields.bankAccountId) {
            const auto found = byAccount.find(*line.fields.bankAccountId);
            if (found != byAccount.end()) return found->second;
            if (!data.allAccounts) return std::nullopt;
        } else if (!data.allAccounts) {
            return std::nullopt;
        }
        // One past the last account, so data.accounts must not grow before the second pass is
        // over.
        return data.accounts.size();  // the part of no account, made below when needed
    };

    // The period: as asked, else from the first to the last line it holds.
    std::optional<Date> first, last;
    for (const auto& line : lines) {
        if (!partOf(line)) continue;
        const Date& d = line.fields.date;
        if ((request.from && d < *request.from) || (request.to && d > *request.to)) continue;
        if (!first) first = d;
        last = d;
    }
    // With no line found, an end asked for in the past also bounds the start: to = 31 March and
    // today = 10 May give from = 31 March, not 10 May. Likewise a start asked for in the future
    // pulls the missing end up to it.
    data.from = request.from ? *request.from
                : first      ? *first
                : request.to ? std::min(*request.to, today)
                             : today;
    data.to = request.to ? *request.to : last ? *last : std::max(data.from, today);

    ExportAccount noAccount{std::nullopt, {}, 0, {}};
    for (auto& line : lines) {
        const auto part = partOf(line);
        if (!part) continue;
        ExportAccount& account = *part < data.accounts.size() ? data.accounts[*part] : noAccount;
        const Date d = line.fields.date;
        // The balance at the period's end counts every line up to its last day.
        if (d <= data.to) account.closingCents += signedCents(line);
        if (d >= data.from && d <= data.to) account.lines.push_back(std::move(line));
    }
    if (!noAccount.lines.empty()) data.accounts.push_back(std::move(noAccount));

    ExportFile file;
    file.contentType = contentTypeOf(request.format);
    // front() exists: the branch for one account has either added it or returned.
    file.fileName = exportFileName(
        request.accountId ? std::optional<std::string>(accounts.front().fields.name) : std::nullopt,
        data.from, data.to, request.format);
    file.bytes = writeExport(request.format, data);
    return file;
}

}  // namespace mivelo::server::exports
