// SPDX-License-Identifier: GPL-3.0-or-later
// Rules that keep users' money right, against the real server: the recurring job and requests
// racing it, transfers edited from one line, balances, categories, quotas.

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// The server runs in UTC here, so the test's "today" is the same.
std::string utcDay(int daysFromToday = 0) {
    const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(daysFromToday) * 86400;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
    return buf;
}

class MoneyTest : public ApiTest {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--job-interval", "0.2", "--time-zone", "UTC"});
    }
    // Long enough for the job to pass over every item a few times.
    static void letTheJobRun() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

    static std::vector<std::string> lineDatesOf(const std::string& item, const std::string& token) {
        std::vector<std::string> dates;
        for (const auto& t : list("/api/transactions", token))
            if (t["recurring_id"] == item) dates.push_back(t["transaction_date"]);
        return dates;
    }
};

TEST_F(MoneyTest, ReactivatingOrEditingNeverBooksTheDatesThatPassed) {
    const auto token = newUser();
    const std::string today = utcDay();
    struct Case {
        const char* name;
        bool activeBefore;
    };
    for (const Case c : {Case{"reactivated", false}, Case{"edited while active", true}}) {
        SCOPED_TRACE(c.name);
        // Created with a future first run, then set back to a past next run while suspended (as a
        // suspension sends the next run it had).
        auto body = recurring("Loyer", utcDay(40));
        body["day_of_month"] = 1;
        body["frequency"] = "monthly";
        const auto id = create("/api/recurring", body, token);
        body["is_active"] = c.activeBefore;
        body["next_run"] = body["first_run"] = "2025-02-01";
        if (!c.activeBefore) {
            ASSERT_EQ(http().put("/api/recurring/" + id, body, token).status, 200);
        }
        body["is_active"] = true;
        auto r = http().put("/api/recurring/" + id, body, token);
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string next = r.json()["next_run"];
        EXPECT_GE(next, today);
        EXPECT_LE(next, utcDay(31));
        EXPECT_EQ(next.substr(8), "01");
        letTheJobRun();
        EXPECT_TRUE(lineDatesOf(id, token).empty());
        EXPECT_EQ(findById(list("/api/recurring", token), id)["next_run"], next);
    }
}

// Suspensions sent while the job books a large catch-up: a suspension that the server answered
// is never overridden by the job (no line booked after it, its next run stays as sent).
TEST_F(MoneyTest, ASuspensionRacingTheJobWins) {
    const auto token = newUser();
    constexpr int kItems = 24;
    std::vector<std::string> ids(kItems);
    // Weekly since 2000: each item needs several passes of the job, so the passes are long.
    auto body = recurring("Abonnement", "2000-01-03");
    body["frequency"] = "weekly";
    {
        std::vector<std::thread> creators;
        for (int t = 0; t < 4; ++t)
            creators.emplace_back([&, t] {
                for (int i = t; i < kItems; i += 4) ids[i] = create("/api/recurring", body, token);
            });
        for (auto& th : creators) th.join();
    }
    for (const auto& id : ids) ASSERT_FALSE(id.empty());
    // Once the job has been over every item, its next pass reads them all again, still due, and
    // books them one after the other: the suspensions fall in that pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool allStarted = false; !allStarted && std::chrono::steady_clock::now() < deadline;) {
        allStarted = true;
        for (const auto& item : list("/api/recurring", token))
            allStarted = allStarted && item["next_run"] != "2000-01-03";
        if (!allStarted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<json> suspended(kItems);
    std::atomic<int> failures{0};
    {
        std::vector<std::thread> suspenders;
        for (int t = 0; t < 4; ++t)
            suspenders.emplace_back([&, t] {
                for (int i = t; i < kItems; i += 4) {
                    // As the client does: the item as last read, with is_active turned off.
                    auto item = http().get("/api/recurring/" + ids[i], token).json();
                    auto put = body;
                    put["next_run"] = put["first_run"] = item["next_run"];
                    put["is_active"] = false;
                    auto r = http().put("/api/recurring/" + ids[i], put, token);
                    if (r.status != 200) ++failures;
                    suspended[i] = r.json();
                }
            });
        for (auto& th : suspenders) th.join();
    }
    ASSERT_EQ(failures.load(), 0);
    std::map<std::string, std::size_t> linesAfterSuspension;
    for (const auto& t : list("/api/transactions", token))
        if (t["recurring_id"].is_string()) ++linesAfterSuspension[t["recurring_id"]];
    letTheJobRun();
    std::map<std::string, std::size_t> linesLater;
    for (const auto& t : list("/api/transactions", token))
        if (t["recurring_id"].is_string()) ++linesLater[t["recurring_id"]];
    const auto items = list("/api/recurring", token);
    for (int i = 0; i < kItems; ++i) {
        SCOPED_TRACE(ids[i]);
        const auto stored = findById(items, ids[i]);
        EXPECT_EQ(stored["is_active"], false);
        EXPECT_EQ(stored["next_run"], suspended[i]["next_run"]);
        EXPECT_EQ(linesLater[ids[i]], linesAfterSuspension[ids[i]]);
    }
}

TEST_F(MoneyTest, EditingOneLineOfATransferEditsTheWholeTransfer) {
    const auto token = newUser();
    const auto main = create(
        "/api/banks", {{"name", "Courant"}, {"bank_name", "A"}, {"initial_balance", 500.0}}, token);
    const auto savings = create(
        "/api/banks", {{"name", "Livret"}, {"bank_name", "B"}, {"initial_balance", 0.0}}, token);
    const auto third = create(
        "/api/banks", {{"name", "Joint"}, {"bank_name", "C"}, {"initial_balance", 0.0}}, token);
    auto r = http().post("/api/transfers",
                         {{"transfer_type", "bank_to_bank"},
                          {"source_bank_account_id", main},
                          {"destination_bank_account_id", savings},
                          {"amount", 200.0},
                          {"transfer_date", "2025-02-02"},
                          {"description", "épargne"}},
                         token);
    ASSERT_EQ(r.status, 201) << r.body;
    const std::string outgoing = r.json()["transactions"][0]["id"];
    const std::string incoming = r.json()["transactions"][1]["id"];
    // The client files the outgoing line under the transfer category it reads from /categories.
    std::string transferCategory;
    for (const auto& c : list("/api/categories", token))
        if (c["name"] == "Transfert bancaire") transferCategory = c["id"];
    ASSERT_FALSE(transferCategory.empty());

    auto edit = transaction("Virement vers Livret (vacances)", 250.5, "2025-02-03", main, false,
                            transferCategory);
    r = http().put("/api/transactions/" + outgoing, edit, token);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto lines = list("/api/transactions", token);
    const auto out = findById(lines, outgoing), in = findById(lines, incoming);
    EXPECT_EQ(out["title"], "Virement vers Livret (vacances)");
    EXPECT_EQ(in["title"], "Virement de Courant (vacances)");
    for (const auto& line : {out, in}) {
        EXPECT_DOUBLE_EQ(line["amount"].get<double>(), 250.5);
        EXPECT_EQ(line["transaction_date"], "2025-02-03");
        EXPECT_EQ(line["category_name"], "Transfert bancaire");
        EXPECT_EQ(line["is_transfer"], true);
    }
    auto banks = list("/api/banks", token);
    EXPECT_DOUBLE_EQ(findById(banks, main)["current_balance"].get<double>(), 500 - 250.5);
    EXPECT_DOUBLE_EQ(findById(banks, savings)["current_balance"].get<double>(), 250.5);

    // From the incoming line, without a category (an income), the note goes when the title is
    // the bare wording.
    r = http().put("/api/transactions/" + incoming,
                   transaction("Virement de Courant", 10.0, "2025-02-04", savings, true), token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(findById(list("/api/transactions", token), outgoing)["title"],
              "Virement vers Livret");
    EXPECT_DOUBLE_EQ(findById(list("/api/transactions", token), outgoing)["amount"].get<double>(),
                     10.0);

    struct Refused {
        const char* name;
        json body;
        std::string error;
    };
    const std::string advice = " : supprimez le virement puis enregistrez-en un nouveau.";
    const Refused refused[] = {
        {"other account", transaction("x", 10.0, "2025-02-04", third, false, transferCategory),
         "Le compte d’un virement entre vos comptes ne peut pas être changé" + advice},
        {"income", transaction("x", 10.0, "2025-02-04", main, true),
         "Un virement entre vos comptes ne peut pas devenir un revenu" + advice},
        {"other category",
         transaction("x", 10.0, "2025-02-04", main, false, list("/api/categories", token)[0]["id"]),
         "La catégorie d’un virement entre vos comptes ne peut pas être changée" + advice},
    };
    for (const auto& c : refused) {
        r = http().put("/api/transactions/" + outgoing, c.body, token);
        EXPECT_EQ(r.status, 409) << c.name;
        EXPECT_EQ(r.json().value("error", ""), c.error) << c.name;
    }
    EXPECT_EQ(findById(list("/api/transactions", token), outgoing)["title"],
              "Virement vers Livret");
    // An ordinary line cannot take the transfer category.
    r = http().post("/api/transactions",
                    transaction("x", 1.0, "2025-02-04", main, false, transferCategory), token);
    EXPECT_EQ(r.status, 400);
}

TEST_F(MoneyTest, CurrentBalanceCountsLinesUpToToday) {
    const auto token = newUser();
    const auto bank = create("/api/banks",
                             {{"name", "Courant"},
                              {"bank_name", "A"},
                              {"initial_balance", 100.0},
                              {"iban", "FR76-3000 6000-0112"}},
                             token);
    create("/api/transactions", transaction("Hier", 10.0, utcDay(-1), bank), token);
    create("/api/transactions", transaction("Aujourd’hui", 1.0, utcDay(), bank, true), token);
    create("/api/transactions", transaction("Demain", 20.0, utcDay(1), bank), token);
    create("/api/transactions", transaction("Plus tard", 300.0, "2099-12-31", bank, true), token);
    const auto account = findById(list("/api/banks", token), bank);
    EXPECT_DOUBLE_EQ(account["current_balance"].get<double>(), 100 - 10 + 1);
    EXPECT_EQ(account["iban"], "FR76-3000 6000-0112");
}

TEST_F(MoneyTest, TheCategoryListHoldsTheUsersOwnAndIncomesStillFile) {
    const auto token = newUser();
    std::vector<std::string> names;
    for (const auto& c : list("/api/categories", token)) names.push_back(c["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Alimentation", "Logement", "Transport",
                                               "Abonnement", "Virement", "Transfert bancaire"}));
    // An income is filed under "Revenus" by name, as the client sends it (no category id).
    const auto line = create("/api/transactions",
                             transaction("Salaire", 2000.0, "2025-01-31", nullptr, true), token);
    EXPECT_EQ(findById(list("/api/transactions", token), line)["category_name"], "Revenus");
    auto item = recurring("Salaire", "2030-01-31");
    item["is_income"] = true;
    const auto recurringIncome = create("/api/recurring", item, token);
    EXPECT_EQ(findById(list("/api/recurring", token), recurringIncome)["category_name"], "Revenus");
    // A user who makes a "Revenus" category of their own sees it.
    auto made = http().post("/api/categories", {{"name", "Revenus"}}, token);
    EXPECT_EQ(made.status, 201);
    EXPECT_EQ(list("/api/categories", token).back()["name"], "Revenus");
}

TEST_F(MoneyTest, RunNowOnAnOverdueItemCatchesUpThenBooksToday) {
    const auto token = newUser();
    // Two weeks overdue: whether the job or "Générer maintenant" comes first, the missed weeks are
    // booked once each, today once, and the next run lies after today.
    auto body = recurring("Cantine", utcDay(-14));
    body["frequency"] = "weekly";
    const auto id = create("/api/recurring", body, token);
    auto r = http().post("/api/recurring/" + id + "/run", json::object(), token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json()["transaction_date"], utcDay());
    letTheJobRun();
    EXPECT_EQ(lineDatesOf(id, token),
              (std::vector<std::string>{utcDay(), utcDay(-7), utcDay(-14)}));
    EXPECT_EQ(findById(list("/api/recurring", token), id)["next_run"], utcDay(7));
    // Suspended: refused with a reason.
    body["is_active"] = false;
    body["next_run"] = body["first_run"] = utcDay(7);
    ASSERT_EQ(http().put("/api/recurring/" + id, body, token).status, 200);
    r = http().post("/api/recurring/" + id + "/run", json::object(), token);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json().value("error", ""),
              "Ce prélèvement est suspendu : réactivez-le pour générer sa transaction.");
}

// Small quotas, to reach each of them.
class QuotaTest : public ApiTest {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--max-accounts", "2", "--max-categories", "7",
                                     "--max-recurring", "1", "--max-transactions", "3"});
    }
};

TEST_F(QuotaTest, EachQuotaAnswers409WithItsLimit) {
    const auto token = newUser();
    const auto a =
        create("/api/banks", {{"name", "A"}, {"bank_name", ""}, {"initial_balance", 0.0}}, token);
    const auto b =
        create("/api/banks", {{"name", "B"}, {"bank_name", ""}, {"initial_balance", 0.0}}, token);
    create("/api/categories", {{"name", "Vacances"}}, token);  // six starters and this one
    create("/api/recurring", recurring("Loyer", "2030-01-31"), token);
    create("/api/transactions", transaction("Café", 2.0, "2025-01-02"), token);
    create("/api/transactions", transaction("Pain", 1.0, "2025-01-03"), token);
    struct Case {
        const char* path;
        json body;
        std::string error;
    };
    const json transfer = {{"transfer_type", "bank_to_bank"},  {"source_bank_account_id", a},
                           {"destination_bank_account_id", b}, {"amount", 5.0},
                           {"transfer_date", "2025-03-07"},    {"description", nullptr}};
    const Case cases[] = {
        {"/api/banks",
         {{"name", "C"}, {"bank_name", ""}, {"initial_balance", 0.0}},
         "Limite atteinte : vous ne pouvez pas avoir plus de 2 comptes bancaires."},
        {"/api/categories",
         {{"name", "Sport"}},
         "Limite atteinte : vous ne pouvez pas avoir plus de 7 catégories."},
        {"/api/recurring", recurring("Gaz", "2030-01-31"),
         "Limite atteinte : vous ne pouvez pas avoir plus de 1 prélèvements récurrents."},
        {"/api/transfers", nullptr,
         "Limite atteinte : vous ne pouvez pas avoir plus de 3 transactions."},  // two lines
    };
    for (const auto& c : cases) {
        const json body = c.body.is_null() ? transfer : c.body;
        auto r = http().post(c.path, body, token);
        EXPECT_EQ(r.status, 409) << c.path << " " << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(r.json().value("error", ""), c.error) << c.path;
        }
    }
    // A name the user already has is no new category; one more line fits, then no other.
    EXPECT_EQ(http().post("/api/categories", {{"name", "vacances"}}, token).status, 200);
    create("/api/transactions", transaction("Lait", 1.0, "2025-01-03"), token);
    auto r = http().post("/api/transactions", transaction("Beurre", 1.0, "2025-01-03"), token);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json().value("error", ""),
              "Limite atteinte : vous ne pouvez pas avoir plus de 3 transactions.");
    // Another user has quotas of their own.
    EXPECT_EQ(http()
                  .post("/api/transactions", transaction("Beurre", 1.0, "2025-01-03"), newUser())
                  .status,
              201);
}

}  // namespace
}  // namespace mivelo::server::test
