// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/import_service.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "server/common/money.h"
#include "server/imports/category_chooser.h"
#include "server/jobs/clock.h"
#include "server/storage/storage.h"

namespace mivelo::server::imports {

namespace {

// Turns the statements read from a bank file into lines of a user's accounts. Statement lines are
// given keys, the keys and a widened date range fetch the account's lines to compare with, and a
// verdict then says whether a line is new, already held, or matches a generated line or a
// transfer. The preview and the import share this path through previewStatements; the import runs
// it again inside its write, so it books by what the account holds then and not by what was
// displayed. The keys recorded by an import let later files recognise its lines, and undo works
// from the import's id. The column mapping of a file travels as JSON and is checked again when it
// is read back.
constexpr const char* kUntitled = "Opération sans libellé";
constexpr const char* kOther = "Autre";
constexpr const char* kIncome = "Revenus";
constexpr const char* kTransfer = "Transfert bancaire";

// The fingerprint of a line without its rank: what identical lines of one day share.
std::string fingerprint(const Date& date, std::int64_t signedCents, const std::string& folded) {
    std::string out = formatDate(date);
    out += ':';
    // The sign is kept, so a payment of -1250 and a refund of 1250 with the same day and label
    // have different fingerprints.
    out += std::to_string(signedCents);
    out += ':';
    out += folded;
    return out;
}

// At most `limit` code points, cut between two of them.
std::string clipUtf8(std::string text, std::size_t limit) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point and are not counted. With a limit of 2,
        // "éab" is cut when "b", at byte 3, becomes the third point, which leaves "éa" in 3 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++points > limit) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// Changes A to Z and leaves other bytes alone, whatever the locale. Accented letters keep their
// case, so names that differ by "É" and "é" give two different keys.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "1 ligne … a été ignorée." or "3 lignes … ont été ignorées."
std::string leftOut(std::size_t count, const std::string& what) {
    // French needs the singular for both the noun and the verb, hence a whole sentence for one
    // line. Callers skip a count of zero.
    if (count == 1) return "1 ligne " + what + " a été ignorée.";
    return std::to_string(count) + " lignes " + what + " ont été ignorées.";
}

// Settles chosen category names against the user's categories, each name looked up once.
class CategorySettler {
public:
    using Lookup = std::function<std::optional<Category>(const std::string& name)>;
    explicit CategorySettler(Lookup lookup) : lookup_(std::move(lookup)) {}

    // None when `name` is neither one of the user's categories nor a name kept without one.
    std::optional<SettledCategory> settle(const std::string& name, bool income) {
        // The cache goes by the lowered name while the lookup receives the name as written, so the
        // first spelling met answers for the others that differ by ASCII case.
        const std::string key = lowerAscii(name);
        auto found = known_.find(key);
        if (found == known_.end()) found = known_.emplace(key, find(name, key)).first;
        const auto& category = found->second;
        if (category) return SettledCategory{category->id, category->name};
        // On the income side "Autre" becomes "Revenus". On the expense side "Revenus" settles to
        // nothing unless it is replaced by the default.
        if (income && (key == "revenus" || key == "autre")) return SettledCategory{{}, kIncome};
        if (!income && key == "autre") return SettledCategory{{}, kOther};
        return std::nullopt;
    }
    // A name that settles to nothing files the line as the server files a line without category.
    SettledCategory settleOrDefault(const std::string& name, bool income) {
        if (auto s = settle(name, income)) return *s;
        return SettledCategory{{}, income ? kIncome : kOther};
    }

private:
    // None from here is not yet a refusal: settle goes on to the names kept without a category, so
    // "autre" still settles, without an id, while the transfer category's name does not.
    std::optional<Category> find(const std::string& name, const std::string& key) {
        // The transfer category files the lines of own-account transfers only; incomes are filed
        // by the name "Revenus", never under a row of that name.
        if (key == lowerAscii(kTransfer) || key == "revenus" || key == "autre") return std::nullopt;
        return lookup_(name);
    }

    Lookup lookup_;
    // Holds the failed lookups too, as empty values, so a name the user does not have is not asked
    // for again on the next line.
    std::unordered_map<std::string, std::optional<Category>> known_;
};

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a status added
// without a name here.
std::string_view statusName(LineStatus status) {
    switch (status) {
        case LineStatus::New:
            return "new";
        case LineStatus::Duplicate:
            return "duplicate";
        case LineStatus::ProbableDuplicate:
            return "probable_duplicate";
        case LineStatus::Recurring:
            return "recurring";
        case LineStatus::Transfer:
            return "transfer";
    }
    return "new";
}

// The result runs parallel to statement.lines: keys[i] belongs to line i, and probeFor and
// classifyLines count on that.
std::vector<LineKeys> lineKeys(const Statement& statement) {
    std::vector<LineKeys> out;
    out.reserve(statement.lines.size());
    std::unordered_map<std::string, int> seen;
    for (const auto& line : statement.lines) {
        LineKeys k;
        k.folded = foldLabel(line.title);
        const std::string print = fingerprint(line.date, line.cents, k.folded);
        // Counts the identical lines that came earlier in this statement. Two equal coffees on one
        // day get ranks 0 and 1, hence two distinct print keys, and reading the same file again
        // gives the same keys.
        k.rank = seen[print]++;
        k.printKey = "f:" + print + ":" + std::to_string(k.rank);
        // The prefixes "x:" and "f:" keep bank ids and fingerprints apart, since both go into one
        // list of recorded keys.
        if (line.externalId) k.idKey = "x:" + *line.externalId;
        out.push_back(std::move(k));
    }
    return out;
}

ImportProbe probeFor(const Statement& statement, const std::vector<LineKeys>& keys) {
    ImportProbe probe;
    // front() needs at least one line, so an empty statement gets a default probe.
    if (statement.lines.empty()) return probe;
    Date first = statement.lines.front().date;
    Date last = first;
    for (const auto& line : statement.lines) {
        first = std::min(first, line.date);
        last = std::max(last, line.date);
        if (line.externalId) probe.externalIds.push_back(*line.externalId);
    }
    // The wider of the two windows used by classifyLines. With less, a line of the account just
    // outside the statement's dates could be missed by a pass that accepts that distance.
    const int margin = std::max(kRecurringDays, kNearbyDays);
    probe.from = addDays(first, -margin);
    probe.to = addDays(last, margin);
    probe.keys.reserve(keys.size() * 2);
    for (const auto& k : keys) {
        probe.keys.push_back(k.printKey);
        if (k.idKey) probe.keys.push_back(*k.idKey);
    }
    return probe;
}

// Works in two stages. Lines already held or recorded are settled first, for the whole statement;
// then three passes look for a near match for the lines still New. The code relies on a verdict
// starting as New without a match.
std::vector<LineVerdict> classifyLines(const Statement& statement,
                                       const std::vector<LineKeys>& keys,
                                       const ImportCandidates& account) {
    const auto& held = account.lines;
    std::vector<LineVerdict> out(statement.lines.size());
    const std::unordered_set<std::string> recorded(account.recordedKeys.begin(),
                                                   account.recordedKeys.end());
    // Marks the account's lines already matched, so the fingerprint search does not offer them as
    // free and the nearest search skips them. The match by bank id does not consult it.
    std::vector<bool> claimed(held.size(), false);
    // Dates as day numbers, worked out once, so that sorting and distances are plain integer work.
    std::vector<std::int64_t> dayOf(held.size());
    for (std::size_t j = 0; j < held.size(); ++j) dayOf[j] = toDayNumber(held[j].date);

    // The account's lines oldest first, then by bank id, by fingerprint and by amount.
    std::vector<std::size_t> byAge(held.size());
    std::iota(byAge.begin(), byAge.end(), std::size_t{0});
    // A smaller id stands for an older line. The groups filled below inherit this order, which is
    // what makes the oldest line win.
    std::sort(byAge.begin(), byAge.end(),
              [&](std::size_t a, std::size_t b) { return held[a].id < held[b].id; });
    std::unordered_map<std::string, std::size_t> byId;
    std::unordered_map<std::string, std::vector<std::size_t>> byPrint;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> byCents;
    for (const std::size_t j : byAge) {
        const auto& line = held[j];
        // emplace keeps the first entry, so if two lines carry one bank id the oldest is the
        // match.
        if (line.externalId) byId.emplace(*line.externalId, j);
        // The title is folded just as lineKeys folds it; otherwise the two sides' fingerprints
        // could not be compared.
        byPrint[fingerprint(line.date, line.signedCents, foldLabel(line.title))].push_back(j);
        byCents[line.signedCents].push_back(j);
    }
    // The binary search in nearest needs day order. The stable sort leaves lines of one day in
    // order of id.
    for (auto& [cents, lines] : byCents)
        std::stable_sort(lines.begin(), lines.end(),
                         [&](std::size_t a, std::size_t b) { return dayOf[a] < dayOf[b]; });

    // Without `j` the status is set but no line is claimed: the statement line is known, yet there
    // is no line of the account to point to.
    const auto take = [&](LineVerdict& verdict, LineStatus status, std::optional<std::size_t> j) {
        verdict.status = status;
        if (!j) return;
        verdict.match = held[*j].id;
        claimed[*j] = true;
    };

    // Lines already in the account (or brought in before and deleted since).
    std::unordered_set<std::string> idsSeen;
    // Bank ids are tried before fingerprints because they tell apart lines that look the same. The
    // first test that succeeds ends the work for the line.
    for (std::size_t i = 0; i < statement.lines.size(); ++i) {
        const auto& line = statement.lines[i];
        const auto& k = keys[i];
        auto& verdict = out[i];
        if (line.externalId) {
            // The same bank id twice in one file is one line of the bank's.
            if (!idsSeen.insert(*line.externalId).second) {
                take(verdict, LineStatus::Duplicate, std::nullopt);
                continue;
            }
            if (const auto found = byId.find(*line.externalId); found != byId.end()) {
                take(verdict, LineStatus::Duplicate, found->second);
                continue;
            }
            // The id was recorded by an import, but none of the lines fetched carries it, so there
            // is no match to give. Reading idKey is valid here because lineKeys sets it whenever
            // the line has a bank id.
            if (recorded.count(*k.idKey)) {
                take(verdict, LineStatus::Duplicate, std::nullopt);
                continue;
            }
        }
        if (const auto group = byPrint.find(fingerprint(line.date, line.cents, k.folded));
            group != byPrint.end()) {
            // A line of the account whose own bank id differs is another line of the bank's.
            int same = 0;
            // The oldest comparable line not yet claimed. It can stay empty for a duplicate when
            // the lines of the group were claimed through their bank ids.
            std::optional<std::size_t> free;
            for (const std::size_t j : group->second) {
                if (line.externalId && held[j].externalId) continue;
                ++same;
                if (!free && !claimed[j]) free = j;
            }
            // Claimed lines count in `same`, as the rank also counts the earlier identical lines.
            // If the account holds two equal coffees and the file has three, ranks 0 and 1 are
            // below 2 and are duplicates, while rank 2 goes on as a possible new line.
            if (same > k.rank) {
                take(verdict, LineStatus::Duplicate, free);
                continue;
            }
        }
        // With a bank id, the id tests above have already answered for recorded lines; a shared
        // fingerprint could come from another line of the bank's, so the recorded print key is not
        // used.
        if (!line.externalId && recorded.count(k.printKey))
            take(verdict, LineStatus::Duplicate, std::nullopt);
    }

    // The nearest line of the account, not yet matched, of the same signed amount within `days`
    // and accepted by `fits`; the oldest of the nearest.
    const auto nearest = [&](std::size_t i, int days, auto fits) -> std::optional<std::size_t> {
        const auto& line = statement.lines[i];
        const auto group = byCents.find(line.cents);
        if (group == byCents.end()) return std::nullopt;
        const std::int64_t day = toDayNumber(line.date);
        const auto& lines = group->second;
        // The window includes both ends. For day 100 and 3 days, the search starts at the first
        // line dated 97 or later and the loop stops after 103.
        auto it = std::lower_bound(lines.begin(), lines.end(), day - days,
                                   [&](std::size_t j, std::int64_t d) { return dayOf[j] < d; });
        std::optional<std::size_t> best;
        std::int64_t bestDistance = 0;
        for (; it != lines.end() && dayOf[*it] <= day + days; ++it) {
            const std::size_t j = *it;
            if (claimed[j] || !fits(held[j])) continue;
            const std::int64_t distance = std::llabs(dayOf[j] - day);
            if (!best || distance < bestDistance ||
                (distance == bestDistance && held[j].id < held[*best].id)) {
                best = j;
                bestDistance = distance;
            }
        }
        return best;
    };
    // Lines choose in file order and a match is claimed at once, so an earlier line has first
    // pick. Testing for New keeps the verdicts of the first stage and of the passes before this
    // one.
    const auto pass = [&](LineStatus status, int days, auto fits) {
        for (std::size_t i = 0; i < statement.lines.size(); ++i) {
            if (out[i].status != LineStatus::New) continue;
            if (const auto j = nearest(
                    i, days, [&](const AccountLine& l) { return fits(statement.lines[i], l); }))
                take(out[i], status, j);
        }
    };
    // A generated line, or a transfer's side, that a bank line already claimed holds its bank id;
    // a generated line an import matched is that bank line, whether it had an id or not.
    pass(LineStatus::Recurring, kRecurringDays, [](const StatementLine&, const AccountLine& l) {
        return l.generated && !l.externalId && !l.linked;
    });
    pass(LineStatus::Transfer, kNearbyDays,
         [](const StatementLine&, const AccountLine& l) { return l.isTransfer && !l.externalId; });
    // Two bank ids at this point are different ones, since equal ids were settled as duplicates in
    // the first stage, so the pair cannot be one line of the bank's.
    pass(LineStatus::ProbableDuplicate, kNearbyDays,
         [](const StatementLine& s, const AccountLine& l) {
             return !(s.externalId && l.externalId);
         });
    return out;
}

// Storage is reached only through readAccount, which lets the preview and the import each supply
// their own reader. A statement is compared with its account alone; the lines of the file's other
// statements play no part in its verdicts.
Preview previewStatements(const ReadResult& read, const std::vector<std::optional<Id>>& accounts,
                          const AccountReader& readAccount, const CategoryChoice& choose) {
    Preview preview;
    preview.warnings = read.warnings;
    std::size_t noAmount = 0, tooLarge = 0, outOfRange = 0;
    for (std::size_t s = 0; s < read.statements.size(); ++s) {
        Statement usable;
        usable.accountNumber = read.statements[s].accountNumber;
        for (const auto& line : read.statements[s].lines) {
            // The three tests run in this order and a line is counted under the first that
            // applies, so it appears in one warning at most.
            if (line.cents == 0) {
                ++noAmount;
                continue;
            }
            // Both signs are compared with the limit instead of taking an absolute value, which
            // would overflow for the smallest 64-bit number. An amount equal to the limit is kept.
            if (line.cents > kMaxAmountCents || line.cents < -kMaxAmountCents) {
                ++tooLarge;
                continue;
            }
            if (!isAcceptedDate(line.date)) {
                ++outOfRange;
                continue;
            }
            usable.lines.push_back(line);
            // The title takes its final form before the keys are made. The import stores this same
            // clipped text, so fingerprints worked out later from the stored title can agree with
            // those of the file.
            auto& title = usable.lines.back().title;
            title = clipUtf8(std::move(title), kMaxTitleLength);
            if (title.empty()) title = kUntitled;
        }
        // A list shorter than the statements means no account for the rest; their lines are still
        // previewed, with default verdicts.
        const std::optional<Id> account = s < accounts.size() ? accounts[s] : std::nullopt;
        auto keys = lineKeys(usable);
        std::vector<LineVerdict> verdicts(usable.lines.size());
        if (account && !usable.lines.empty())
            verdicts = classifyLines(usable, keys, readAccount(*account, probeFor(usable, keys)));
        // Added even when no usable line is left, because PreviewLine refers to its statement by
        // position in this list.
        preview.statements.push_back(
            StatementTarget{usable.accountNumber, account, usable.lines.size()});
        for (std::size_t i = 0; i < usable.lines.size(); ++i) {
            auto& line = usable.lines[i];
            // The category is chosen before the line is moved into the preview, as the choice
            // reads its title and bank category.
            std::string category = choose(line.title, line.cents, line.bankCategory);
            preview.lines.push_back(PreviewLine{static_cast<int>(s), std::move(line),
                                                std::move(keys[i]), verdicts[i],
                                                std::move(category)});
        }
    }
    if (noAmount) preview.warnings.push_back(leftOut(noAmount, "sans montant"));
    if (tooLarge)
        preview.warnings.push_back(leftOut(tooLarge, "d’un montant de plus d’un milliard d’euros"));
    if (outOfRange)
        preview.warnings.push_back(leftOut(outOfRange, "datée d’avant 2000 ou d’après 2100"));
    return preview;
}

// ---- the service ----

ImportService::ImportService(Storage& storage, const Clock& clock, std::int64_t lineLimit)
    : storage_(storage), clock_(clock), lineLimit_(lineLimit) {}

CategoryChoice ImportService::categoryChoice(Id userId) {
    // The returned function shares ownership of the chooser, so the chooser outlives this call and
    // is built once for a whole file, with one value of today. Copies of the function use the same
    // chooser.
    auto chooser = std::make_shared<const CategoryChooser>(storage_, userId, clock_.today());
    return [chooser](std::string_view title, std::int64_t cents,
                     const std::optional<std::string>& bankCategory) {
        return chooser->choose(title, cents, bankCategory);
    };
}

// An empty result means that an account named in the request is not the user's. An empty entry
// inside the list means that no account is known for that statement, whose lines are then shown
// but not booked.
std::optional<std::vector<std::optional<Id>>> ImportService::targets(Id userId,
                                                                     const ReadResult& read,
                                                                     const ImportRequest& request) {
    const Date today = clock_.today();
    const auto own = [&](Id id) { return storage_.getBankAccount(userId, id, today).has_value(); };
    if (!own(request.accountId)) return std::nullopt;
    // Every account in the request is checked, even one given for a statement number the file does
    // not have.
    for (const auto& [statement, account] : request.accounts)
        if (!own(account)) return std::nullopt;
    // A file of several statements that Mivelo exported names each account by its own number
    // ("MIVELO-<id>"): such a statement goes back to that account of the person's, not into the
    // one the import was started from. A file of one statement always goes where the person says.
    const auto ownNumbered = [&](const std::string& number) -> std::optional<Id> {
        constexpr std::string_view kPrefix = "MIVELO-";
        if (read.statements.size() < 2 || !number.starts_with(kPrefix)) return std::nullopt;
        Id id = 0;
        const char* first = number.data() + kPrefix.size();
        const char* last = number.data() + number.size();
        // The whole rest of the number must be a positive id: "12" gives 12, while "12b", "0", an
        // empty rest or a number too big for Id gives none.
        const auto [end, error] = std::from_chars(first, last, id);
        if (error != std::errc() || end != last || first == last || id <= 0 || !own(id))
            return std::nullopt;
        return id;
    };
    std::vector<std::optional<Id>> out;
    for (std::size_t s = 0; s < read.statements.size(); ++s) {
        // An account picked in the request comes first, but not for statement 0, whose place in
        // the request is accountId.
        if (const auto named = request.accounts.find(static_cast<int>(s));
            s > 0 && named != request.accounts.end()) {
            out.push_back(named->second);
            continue;
        }
        // Tested before the rule for statement 0, so in a file of several statements the first one
        // too can go back to its own account.
        if (const auto numbered = ownNumbered(read.statements[s].accountNumber)) {
            out.push_back(numbered);
            continue;
        }
        if (s == 0) {
            out.push_back(request.accountId);
            continue;
        }
        const auto& number = read.statements[s].accountNumber;
        std::optional<Id> chosen;
        // Uses the account that an earlier import saved for this number. An empty number
        // identifies nothing, so it is not looked up.
        if (!number.empty()) chosen = storage_.statementAccount(userId, number);
        out.push_back(chosen);
    }
    return out;
}

PreviewResult ImportService::preview(Id userId, const ReadResult& read,
                                     const ImportRequest& request) {
    PreviewResult result;
    const auto accounts = targets(userId, read, request);
    if (!accounts) {
        result.status = ImportStatus::UnknownAccount;
        return result;
    }
    // Reads through storage_ and writes nothing, so these verdicts can change before the import,
    // which works them out again.
    result.preview = previewStatements(
        read, *accounts,
        [&](Id account, const ImportProbe& probe) {
            return storage_.importCandidates(userId, account, probe);
        },
        categoryChoice(userId));
    // Shown as it will be filed.
    std::unordered_map<std::string, Category> byName;
    // The categories are loaded once and then served from memory. Where two names differ by ASCII
    // case alone, the first in the list is kept.
    for (auto& c : storage_.listCategories(userId)) byName.emplace(lowerAscii(c.name), c);
    CategorySettler settler([&](const std::string& name) -> std::optional<Category> {
        const auto found = byName.find(lowerAscii(name));
        if (found == byName.end()) return std::nullopt;
        return found->second;
    });
    for (auto& line : result.preview.lines)
        line.category = settler.settleOrDefault(line.category, line.line.cents > 0).name;
    return result;
}

// Books the lines in one write. A false return from the callback goes with a status that says why,
// and the checks that can refuse the import come before the first insert.
ImportResult ImportService::import(Id userId, const ReadResult& read,
                                   const ImportRequest& request) {
    ImportResult result;
    const auto accounts = targets(userId, read, request);
    if (!accounts) {
        result.status = ImportStatus::UnknownAccount;
        return result;
    }
    const CategoryChoice choose = categoryChoice(userId);
    const std::int64_t now = clock_.nowSeconds();
    // Keyed by statement and row. The pointers refer into `request`, which outlives the call; if a
    // line is listed twice, the later choice replaces the earlier one.
    std::map<std::pair<int, int>, const LineChoice*> chosen;
    if (request.lines)
        for (const auto& c : *request.lines) chosen[{c.statement, c.row}] = &c;

    storage_.write([&](WriteRows& rows) {
        // Starts from a blank result, so a second run of the callback would not keep the status or
        // counts of the first.
        result = ImportResult{};
        // Read first: on PostgreSQL this locks the user's count to the commit, so that every other
        // write of the user's lines waits, and the lines compared below are the lines booked.
        const std::int64_t held = rows.count(Counted::Lines, userId);
        // The targets were resolved before this write began, so an account may have gone in the
        // meantime.
        for (const auto& account : *accounts) {
            if (account && !rows.hasBankAccount(userId, *account)) {
                result.status = ImportStatus::UnknownAccount;
                return false;
            }
        }
        const Preview preview = previewStatements(
            read, *accounts,
            [&](Id account, const ImportProbe& probe) {
                return rows.importCandidates(userId, account, probe);
            },
            choose);
        // The lines that passed the filters of previewStatements. A choice for a row dropped
        // there, such as one with a zero amount, is refused as unknown and `problem` gives its row
        // number.
        std::set<std::pair<int, int>> present;
        for (const auto& line : preview.lines) present.insert({line.statement, line.line.row});
        for (const auto& [key, choice] : chosen) {
            if (!present.count(key)) {
                result.status = ImportStatus::UnknownLine;
                result.problem = std::to_string(key.second);
                return false;
            }
        }

        CategorySettler settler(
            [&](const std::string& name) { return rows.categoryNamed(userId, name); });
        std::vector<LineRow> added;
        std::vector<LineLink> links;
        // Grouped by account, so two statements sent to one account record their keys in a single
        // call.
        std::map<Id, std::vector<std::string>> recorded;
        // Bank ids are unique per bank account: two statements sent to one account may share one.
        std::set<std::pair<Id, std::string>> idsBooked;
        for (const auto& l : preview.lines) {
            const auto& account =
                preview.statements[static_cast<std::size_t>(l.statement)].accountId;
            // A line without an account is not booked and ends up in the skipped count.
            if (!account) continue;
            const auto choice = chosen.find({l.statement, l.line.row});
            // An explicit choice decides either way, whatever the verdict. Without one, only new
            // lines are taken; a recurring or transfer match waits for the person's consent.
            const bool include = choice != chosen.end() ? choice->second->include
                                                        : l.verdict.status == LineStatus::New;
            if (!include) continue;
            auto& keys = recorded[*account];
            // Recorded for linked lines as well as added ones, so a later import knows the line
            // even after it was deleted. A line left out records nothing here.
            keys.push_back(l.keys.printKey);
            if (l.keys.idKey) keys.push_back(*l.keys.idKey);
            // The account already has this line as a generated one, so it is linked and not added
            // a second time. A category chosen for it is not read, and so cannot stop the import.
            if (l.verdict.status == LineStatus::Recurring && l.verdict.match) {
                links.push_back(
                    LineLink{*l.verdict.match, l.line.title, l.line.date, l.line.externalId});
                continue;
            }
            const bool income = l.line.cents > 0;
            SettledCategory category;
            if (choice != chosen.end() && choice->second->category) {
                // A category the person picked must exist, or the whole import is refused with its
                // name. One proposed by the chooser falls back to the default instead.
                const auto settled = settler.settle(*choice->second->category, income);
                if (!settled) {
                    result.status = ImportStatus::UnknownCategory;
                    result.problem = *choice->second->category;
                    return false;
                }
                category = *settled;
            } else {
                category = settler.settleOrDefault(l.category, income);
            }
            LineRow row;
            row.userId = userId;
            row.fields.title = l.line.title;
            row.fields.categoryId = category.id;
            row.fields.categoryName = category.name;
            // Stored without its sign, which isIncome carries: -1250 becomes 1250 with isIncome
            // false. The limit applied in previewStatements keeps the negation from overflowing.
            row.fields.amountCents = income ? l.line.cents : -l.line.cents;
            row.fields.isIncome = income;
            row.fields.date = l.line.date;
            row.fields.bankAccountId = account;
            // A line the account already holds, booked again on purpose, is a copy: the bank's id
            // stays with the first.
            if (l.verdict.status != LineStatus::Duplicate && l.line.externalId &&
                idsBooked.emplace(*account, *l.line.externalId).second)
                row.externalId = l.line.externalId;
            added.push_back(std::move(row));
        }
        // Linked lines add no row and are not counted. With 98 lines held and a limit of 100, two
        // more pass and three are refused.
        if (held + static_cast<std::int64_t>(added.size()) > lineLimit_) {
            result.status = ImportStatus::QuotaReached;
            return false;
        }
        // Inserted before the lines because its id marks the rows added, the links and the
        // recorded keys, and undo finds them by it.
        const Id importId = rows.insertImport(
            userId, ImportInput{request.accountId, request.fileName,
                                std::string(formatName(read.format)), read.layout, now});
        for (auto& row : added) row.importId = importId;
        rows.insertLines(added);
        for (const auto& link : links) rows.linkLine(userId, importId, link);
        for (const auto& [account, keys] : recorded) rows.recordImported(account, importId, keys);
        result.id = importId;
        result.added = static_cast<std::int64_t>(added.size());
        result.linked = static_cast<std::int64_t>(links.size());
        // What was neither added nor linked: of 10 previewed lines with 6 added and 1 linked, 3
        // are skipped. Lines dropped for their amount or date are not among them; they appear in
        // the warnings.
        result.skipped =
            static_cast<std::int64_t>(preview.lines.size()) - result.added - result.linked;
        rows.setImportCounts(importId, result.added, result.linked, result.skipped);
        // Kept under the account the import was started from, even if some statements went to
        // others, as rememberedMapping is asked by account.
        if (request.mapping)
            rows.saveImportMapping(request.accountId, mappingToJson(*request.mapping).dump());
        // Remembers where this account number goes, for targets to use next time. It is saved even
        // if none of the statement's lines was booked.
        for (const auto& statement : preview.statements)
            if (statement.accountId && !statement.accountNumber.empty())
                rows.saveStatementAccount(userId, statement.accountNumber, *statement.accountId);
        return true;
    });
    return result;
}

// None means the user has no such import. Otherwise the number comes from the deletion of the
// import's lines; linked lines put back are not part of it.
std::optional<std::int64_t> ImportService::undo(Id userId, Id importId) {
    std::optional<std::int64_t> removed;
    storage_.write([&](WriteRows& rows) {
        removed.reset();
        rows.count(Counted::Lines, userId);  // takes turns with the user's other line writers
        if (!rows.importRecord(userId, importId)) return false;
        // Linked lines were in the account before the import, so they are restored and not
        // deleted. This is done while the import and its links are still there to be read.
        for (const auto& line : rows.linkedLines(importId)) rows.restoreLinkedLine(userId, line);
        removed = rows.deleteImportLines(userId, importId);
        rows.deleteImport(userId, importId);
        return true;
    });
    return removed;
}

std::optional<ColumnMapping> ImportService::rememberedMapping(Id userId, Id accountId) {
    const auto text = storage_.importMapping(userId, accountId);
    if (!text) return std::nullopt;
    // Parsing without exceptions turns malformed text into a discarded value, which is not an
    // object, so mappingFromJson refuses it and the result is as if nothing were remembered.
    const auto value = nlohmann::json::parse(*text, nullptr, false);
    std::string problem;
    return mappingFromJson(value, &problem);
}

std::string tooLargeMessage(std::size_t maxBytes) {
    const std::size_t mib = 1024 * 1024;
    // Whole mebibytes are shown as such, anything else in bytes: 10485760 gives "10 Mio" and
    // 1500000 gives "1500000 octets".
    const std::string size = maxBytes % mib == 0 ? std::to_string(maxBytes / mib) + " Mio"
                                                 : std::to_string(maxBytes) + " octets";
    return "Le fichier envoyé dépasse la taille permise (" + size + ").";
}

// ---- mappings ----

nlohmann::json mappingToJson(const ColumnMapping& m) {
    // The two characters are written as strings of length one, the form mappingFromJson asks for.
    nlohmann::json out = {{"delimiter", std::string(1, m.delimiter)},
                          {"decimal", std::string(1, m.decimal)},
                          {"date_format", m.dateFormat},
                          {"header_row", m.headerRow},
                          {"date_column", m.dateColumn},
                          {"label_column", m.labelColumn}};
    // A column that is not set is left out, and reading takes a missing key as no column, so the
    // mapping survives the round trip.
    if (m.amountColumn) out["amount_column"] = *m.amountColumn;
    if (m.debitColumn) out["debit_column"] = *m.debitColumn;
    if (m.creditColumn) out["credit_column"] = *m.creditColumn;
    return out;
}

// Returns at the first rule broken. `problem` may be null and is written only on a refusal.
std::optional<ColumnMapping> mappingFromJson(const nlohmann::json& value, std::string* problem) {
    const auto refuse = [&](const std::string& why) -> std::optional<ColumnMapping> {
        if (problem) *problem = "Correspondance des colonnes invalide : " + why;
        return std::nullopt;
    };
    if (!value.is_object()) return refuse("un objet est attendu.");
    const auto character = [&](const char* key, char fallback, char* out) {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null()) {
            *out = fallback;
            return true;
        }
        if (!it->is_string()) return false;
        const auto& text = it->get_ref<const std::string&>();
        // One ASCII byte exactly: "é" takes two bytes in UTF-8 and is refused, as is an empty
        // string.
        if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80) return false;
        *out = text[0];
        return true;
    };
    // A column number, or none when the key is missing or null; false when it is something else.
    const auto column = [&](const char* key, int max, std::optional<int>* out) {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null()) return true;
        if (!it->is_number_integer()) return false;
        const auto n = it->get<std::int64_t>();
        // The range is checked on the 64-bit value, before it is narrowed to int. Both 0 and `max`
        // are accepted.
        if (n < 0 || n > max) return false;
        *out = static_cast<int>(n);
        return true;
    };
    const auto field = [](const char* key) { return std::string("« ") + key + " »"; };
    ColumnMapping m;
    // A missing key takes the default and goes through the same test as a given one.
    if (!character("delimiter", ';', &m.delimiter) ||
        std::string_view(";,\t|").find(m.delimiter) == std::string_view::npos)
        return refuse(field("delimiter") + " doit être « ; », « , », « | » ou une tabulation.");
    if (!character("decimal", ',', &m.decimal) || (m.decimal != ',' && m.decimal != '.'))
        return refuse(field("decimal") + " doit être « , » ou « . ».");
    if (const auto it = value.find("date_format"); it != value.end() && !it->is_null()) {
        // Checks the type and the length alone; whether the text is a usable date form is not
        // decided here.
        if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
            it->get_ref<const std::string&>().size() > 20)
            return refuse(field("date_format") + " doit être une forme de date (dd/MM/yyyy…).");
        m.dateFormat = it->get<std::string>();
    }
    constexpr int kMaxColumn = 255;
    // Optional, so that a missing key can be told from column 0. The -1 for no header row is
    // tested apart because `column` refuses negative numbers.
    std::optional<int> header, date, label;
    // -1: the file has no header row.
    if (const auto it = value.find("header_row");
        it != value.end() && it->is_number_integer() && it->get<std::int64_t>() == -1)
        header = -1;
    else if (!column("header_row", 10000, &header))
        return refuse(field("header_row") + " doit être un numéro de ligne.");
    m.headerRow = header.value_or(0);
    // The last three targets are fields of `m` itself, filled directly; the date and label go
    // through local values because they are required.
    for (const auto& [key, out] :
         {std::pair{"date_column", &date}, std::pair{"label_column", &label},
          std::pair{"amount_column", &m.amountColumn}, std::pair{"debit_column", &m.debitColumn},
          std::pair{"credit_column", &m.creditColumn}})
        if (!column(key, kMaxColumn, out))
            return refuse(field(key) + " doit être un numéro de colonne.");
    if (!date) return refuse(field("date_column") + " est obligatoire.");
    if (!label) return refuse(field("label_column") + " est obligatoire.");
    m.dateColumn = *date;
    m.labelColumn = *label;
    // A single signed column and the debit and credit pair exclude each other. For the second
    // form, one of its two columns is enough to pass.
    if (m.amountColumn && (m.debitColumn || m.creditColumn))
        return refuse("donnez « amount_column » ou bien « debit_column » et « credit_column ».");
    if (!m.amountColumn && !m.debitColumn && !m.creditColumn)
        return refuse(
            "la colonne du montant (« amount_column », ou « debit_column » et "
            "« credit_column ») est obligatoire.");
    return m;
}

}  // namespace mivelo::server::imports
