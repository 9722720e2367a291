// SPDX-License-Identifier: GPL-3.0-or-later
// What the client reads from every endpoint, over real loopback HTTP.

#include <ctime>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// Exercises the HTTP API the way a client does and checks status codes, JSON fields and the side
// effects of each write. Tests that count or order rows first take a fresh user from newUser, so
// sizes such as three transactions are exact and do not depend on other tests. They then create
// accounts or categories, pass the ids that create returns into later bodies, and read the result
// back through list and findById. Error texts are compared word for word, so rewording one on the
// server fails here. todayKey supplies the local calendar date for the test that runs an item due
// today.
std::string todayKey() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The date takes ten characters plus the terminator, for example "2025-03-07", so sixteen
    // bytes leave room to spare.
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

class ContractTest : public ApiTest {};

TEST_F(ContractTest, HealthAndUnknownRoutesAnswerJson) {
    auto health = http().get("/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json()["status"], "ok");
    EXPECT_EQ(health.headers["content-type"], "application/json; charset=utf-8");

    // The request carries a valid token, so the 404 is about the route and not about a missing
    // session.
    auto unknown = http().get("/api/nothing-here", newUser());
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(unknown.json()["error"].is_string());
    auto wrongMethod = http().request("PATCH", "/api/transactions", "{}", newUser());
    // A known path with an unsupported method must answer 405 and list the accepted methods in
    // Allow; adding a method to this route changes the expected header.
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_EQ(wrongMethod.headers["allow"], "GET, POST");
}

TEST_F(ContractTest, RegistrationAndSignInMatchEmailsTrimmedAndWithoutCase) {
    // Capitals and outer spaces are deliberate: the address must read back from /api/me in lower
    // case and trimmed, and the first name must lose its spaces as well.
    auto reg = http().post("/api/auth/register", {{"email", "  Marie.Curie@Example.COM "},
                                                  {"password", "radium-1898"},
                                                  {"first_name", " Marie "}});
    ASSERT_EQ(reg.status, 201) << reg.body;
    ASSERT_TRUE(reg.json()["token"].is_string());
    EXPECT_FALSE(reg.json()["token"].get<std::string>().empty());

    // Only the spelling of the address differs from the first registration, so the 409 shows that
    // uniqueness is checked on the normalised form.
    auto again = http().post(
        "/api/auth/register",
        {{"email", "marie.curie@example.com"}, {"password", "radium-1898"}, {"first_name", "M"}});
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["error"], "Un compte existe déjà avec cette adresse email.");

    auto login = http().post("/api/auth/login",
                             {{"email", "MARIE.curie@example.com  "}, {"password", "radium-1898"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = login.json()["token"];
    // Signing in opens a session with a token of its own instead of handing back the one issued at
    // registration.
    EXPECT_NE(token, reg.json()["token"].get<std::string>());

    auto me = http().get("/api/me", token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["first_name"], "Marie");
    EXPECT_EQ(me.json()["email"], "marie.curie@example.com");
    EXPECT_TRUE(me.json()["id"].is_string());

    auto wrong = http().post("/api/auth/login",
                             {{"email", "marie.curie@example.com"}, {"password", "radium-1899"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.json()["error"], "Adresse email ou mot de passe incorrect.");
    auto unknown = http().post("/api/auth/login",
                               {{"email", "nobody@example.com"}, {"password", "radium-1899"}});
    EXPECT_EQ(unknown.status, 401);
    // Comparing whole bodies, not just the message, ensures that a wrong password and an unknown
    // address cannot be told apart.
    EXPECT_EQ(unknown.body, wrong.body);
}

TEST_F(ContractTest, TransactionsCarryEveryFieldAndComeNewestFirst) {
    const auto token = newUser();
    const auto cats = list("/api/categories", token);
    std::string food;
    // The test does not know the ids of the categories a new user starts with, so it finds one by
    // name. The assertion after the loop stops the test before an empty id could reach a
    // transaction.
    for (const auto& c : cats)
        if (c["name"] == "Alimentation") food = c["id"];
    ASSERT_FALSE(food.empty()) << cats.dump();
    const auto bank =
        create("/api/banks",
               {{"name", "Courant"}, {"bank_name", "Banque"}, {"initial_balance", 0.0}}, token);

    const auto older =
        create("/api/transactions", transaction("Courses", 12.345, "2025-03-07", bank, false, food),
               token);
    const auto newer = create("/api/transactions",
                              transaction("Salaire", 2000.0, "2025-03-28", bank, true), token);
    // Entered last but dated earlier than the salary line. Sorting by entry alone would put it
    // first; sorting by date and then by entry gives newer, sameDay, older, which is the order
    // checked below.
    const auto sameDay =
        create("/api/transactions", transaction("Divers", 5.0, "2025-03-07"), token);

    const auto all = list("/api/transactions", token);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["id"], newer);
    EXPECT_EQ(all[1]["id"], sameDay);  // same date: the later entry first
    EXPECT_EQ(all[2]["id"], older);

    // The oldest line is the one created with both an account and a category, so those fields can
    // be checked against real values while the recurring and transfer ids must be null.
    const auto t = all[2];
    EXPECT_EQ(t["title"], "Courses");
    EXPECT_EQ(t["category_id"], food);
    EXPECT_EQ(t["category_name"], "Alimentation");
    EXPECT_DOUBLE_EQ(t["amount"].get<double>(), 12.35);  // rounded to the cent
    EXPECT_EQ(t["is_income"], false);
    EXPECT_EQ(t["transaction_date"], "2025-03-07");
    EXPECT_TRUE(t["recurring_id"].is_null());
    EXPECT_EQ(t["bank_account_id"], bank);
    EXPECT_EQ(t["is_transfer"], false);
    EXPECT_TRUE(t["transfer_id"].is_null());
    EXPECT_TRUE(t["user_id"].is_string());
    // A line without category keeps a name: incomes under "Revenus", expenses under "Autre".
    EXPECT_EQ(all[0]["category_name"], "Revenus");
    EXPECT_EQ(all[1]["category_name"], "Autre");

    // The update sends a null account for a line that had one. Null must detach the line, not be
    // taken as "leave unchanged".
    auto put = http().put("/api/transactions/" + older,
                          transaction("Marché", 20.0, "2025-03-09", nullptr, false, food), token);
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.json()["title"], "Marché");
    EXPECT_TRUE(put.json()["bank_account_id"].is_null());

    EXPECT_EQ(http().del("/api/transactions/" + sameDay, token).status, 204);
    // Deleting the same line again finds nothing and answers 404, so a repeated delete is reported
    // and not silently accepted.
    EXPECT_EQ(http().del("/api/transactions/" + sameDay, token).status, 404);
    EXPECT_EQ(list("/api/transactions", token).size(), 2u);
}

TEST_F(ContractTest, BalancesFollowLinesAndTransfersAndSurviveDeletions) {
    const auto token = newUser();
    // The two accounts start at 100 and -20.5, so the opening balance must be included in the
    // current balance and may be negative.
    const auto main =
        create("/api/banks",
               {{"name", "Courant"}, {"bank_name", "Banque A"}, {"initial_balance", 100.0}}, token);
    const auto savings = create("/api/banks",
                                {{"name", "Livret"},
                                 {"bank_name", "Banque B"},
                                 {"initial_balance", -20.5},
                                 {"iban", "FR76 3000 6000"}},
                                token);
    create("/api/transactions", transaction("Salaire", 1000.0, "2025-01-31", main, true), token);
    // Without the income argument the helper builds an expense, which is why this amount is
    // subtracted in the balance below.
    create("/api/transactions", transaction("Loyer", 650.25, "2025-02-01", main), token);

    auto transfer = http().post("/api/transfers",
                                {{"transfer_type", "bank_to_bank"},
                                 {"source_bank_account_id", main},
                                 {"destination_bank_account_id", savings},
                                 {"amount", 200.0},
                                 {"transfer_date", "2025-02-02"},
                                 {"description", "  épargne  "}},
                                token);
    ASSERT_EQ(transfer.status, 201) << transfer.body;
    const std::string transferId = transfer.json()["transfer_id"];

    auto banks = list("/api/banks", token);
    ASSERT_EQ(banks.size(), 2u);
    // The current balance is the initial one plus incomes minus expenses, with transfer lines
    // counted: 100 + 1000 - 650.25 - 200 = 249.75. The savings side becomes -20.5 + 200 = 179.5,
    // while initial_balance stays as entered.
    EXPECT_DOUBLE_EQ(findById(banks, main)["current_balance"].get<double>(),
                     100 + 1000 - 650.25 - 200);
    EXPECT_DOUBLE_EQ(findById(banks, main)["initial_balance"].get<double>(), 100.0);
    EXPECT_DOUBLE_EQ(findById(banks, savings)["current_balance"].get<double>(), -20.5 + 200);
    EXPECT_EQ(findById(banks, savings)["iban"], "FR76 3000 6000");
    EXPECT_TRUE(findById(banks, main)["iban"].is_null());
    EXPECT_EQ(findById(banks, main)["bank_name"], "Banque A");

    json lines = json::array();
    // A transfer is stored as two ordinary transactions flagged is_transfer, so they are picked
    // out from the salary and rent lines before being checked.
    for (const auto& t : list("/api/transactions", token))
        if (t["is_transfer"] == true) lines.push_back(t);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["transfer_id"], transferId);
        EXPECT_EQ(line["category_name"], "Transfert bancaire");
        EXPECT_DOUBLE_EQ(line["amount"].get<double>(), 200.0);
        EXPECT_EQ(line["transaction_date"], "2025-02-02");
        // The direction tells the two lines apart: the income belongs to the destination and names
        // the source, the expense belongs to the source and names the destination. The description
        // is trimmed before it goes in parentheses.
        if (line["is_income"] == true) {
            EXPECT_EQ(line["bank_account_id"], savings);
            EXPECT_EQ(line["title"], "Virement de Courant (épargne)");
        } else {
            EXPECT_EQ(line["bank_account_id"], main);
            EXPECT_EQ(line["title"], "Virement vers Livret (épargne)");
        }
    }
    // Deleting the transfer removes both lines.
    EXPECT_EQ(http().del("/api/transfers/" + transferId, token).status, 204);
    for (const auto& t : list("/api/transactions", token)) EXPECT_EQ(t["is_transfer"], false);
    // With the credit line gone the savings account is back at its opening balance, so the figure
    // follows the lines that still exist.
    EXPECT_DOUBLE_EQ(findById(list("/api/banks", token), savings)["current_balance"].get<double>(),
                     -20.5);
    EXPECT_EQ(http().del("/api/transfers/" + transferId, token).status, 404);

    // Deleting an account keeps its lines, detached.
    EXPECT_EQ(http().del("/api/banks/" + main, token).status, 204);
    const auto remaining = list("/api/transactions", token);
    // The salary and rent lines remain after their account is deleted; losing them would erase the
    // user's history along with the account.
    ASSERT_EQ(remaining.size(), 2u);
    for (const auto& t : remaining) EXPECT_TRUE(t["bank_account_id"].is_null()) << t.dump();
    EXPECT_EQ(list("/api/banks", token).size(), 1u);
}

TEST_F(ContractTest, TransferLineDeletedThroughTransactionsTakesItsTwin) {
    const auto token = newUser();
    const auto a =
        create("/api/banks", {{"name", "A"}, {"bank_name", ""}, {"initial_balance", 0.0}}, token);
    const auto b =
        create("/api/banks", {{"name", "B"}, {"bank_name", ""}, {"initial_balance", 0.0}}, token);
    // A null description is accepted and adds no parentheses to the title, which is checked as
    // plain "Virement vers B".
    auto r = http().post("/api/transfers",
                         {{"transfer_type", "bank_to_bank"},
                          {"source_bank_account_id", a},
                          {"destination_bank_account_id", b},
                          {"amount", 10.0},
                          {"transfer_date", "2025-05-05"},
                          {"description", nullptr}},
                         token);
    ASSERT_EQ(r.status, 201);
    // The first transaction in the reply is the source side, as its title shows. Deleting that
    // line through the ordinary route must take the other one with it.
    const std::string lineId = r.json()["transactions"][0]["id"];
    EXPECT_EQ(r.json()["transactions"][0]["title"], "Virement vers B");
    EXPECT_EQ(http().del("/api/transactions/" + lineId, token).status, 204);
    EXPECT_TRUE(list("/api/transactions", token).empty());
    // Had only the debit been removed, B would still show 10.0. Zero on both accounts confirms
    // that the transfer was undone as a whole.
    for (const auto& bank : list("/api/banks", token))
        EXPECT_DOUBLE_EQ(bank["current_balance"].get<double>(), 0.0);
}

TEST_F(ContractTest, CategoriesAreUniquePerNameAndLeaveTheirNameOnLines) {
    const auto token = newUser();
    std::vector<std::string> names;
    for (const auto& c : list("/api/categories", token)) names.push_back(c["name"]);
    // The vectors are compared element by element, so both the starting set of categories and its
    // order are part of the contract.
    EXPECT_EQ(names, (std::vector<std::string>{"Alimentation", "Logement", "Transport",
                                               "Abonnement", "Virement", "Transfert bancaire"}));

    auto created = http().post("/api/categories", {{"name", "  Vacances "}}, token);
    ASSERT_EQ(created.status, 201);
    EXPECT_EQ(created.json()["name"], "Vacances");
    const std::string id = created.json()["id"];
    // A name that differs only in case is not an error: the reply is 200 with the existing id,
    // where a real creation answers 201. A client can therefore post a name without checking for
    // it first.
    auto twin = http().post("/api/categories", {{"name", "vacances"}}, token);
    EXPECT_EQ(twin.status, 200);
    EXPECT_EQ(twin.json()["id"], id);
    EXPECT_EQ(http().post("/api/categories", {{"name", "Transfert bancaire"}}, token).status, 400);
    // "Autre" is the name shown for expenses without a category, so it cannot be created as a
    // category, whatever its case.
    EXPECT_EQ(http().post("/api/categories", {{"name", "AUTRE"}}, token).status, 400);

    const auto line = create("/api/transactions",
                             transaction("Hôtel", 300.0, "2025-07-14", nullptr, false, id), token);
    // The lambda is called on the spot to add category_id to the helper's body before it is
    // posted, leaving no half-built variable in the test.
    const auto item = create(
        "/api/recurring",
        [&] {
            auto body = recurring("Club", "2030-01-01");
            body["category_id"] = id;
            return body;
        }(),
        token);
    EXPECT_EQ(http().del("/api/categories/" + id, token).status, 204);
    const auto t = findById(list("/api/transactions", token), line);
    // Deleting a category clears the id on lines and recurring items but leaves the name, so old
    // entries stay readable while no longer pointing at a removed row.
    EXPECT_TRUE(t["category_id"].is_null());
    EXPECT_EQ(t["category_name"], "Vacances");
    const auto r = findById(list("/api/recurring", token), item);
    EXPECT_TRUE(r["category_id"].is_null());
    EXPECT_EQ(r["category_name"], "Vacances");
    EXPECT_EQ(http().del("/api/categories/" + id, token).status, 404);
}

// An item whose category was deleted comes back with no id and the deleted name; a write that
// sends that name with no id (a suspension, an edit) keeps it, as does the line it books. Without
// a name, or for an income, the fallbacks stay.
TEST_F(ContractTest, RecurringItemKeepsTheNameSentWithoutCategory) {
    const auto token = newUser();
    const std::string sailing = create("/api/categories", {{"name", "Voile"}}, token);
    auto body = recurring("Club", "2030-01-31");
    body["category_id"] = sailing;
    // The body deliberately sends a conflicting name: while category_id is set, the result must be
    // "Voile" and not "Autre".
    body["category_name"] = "Autre";  // a category's own name wins over the one sent
    const std::string item = create("/api/recurring", body, token);
    EXPECT_EQ(findById(list("/api/recurring", token), item)["category_name"], "Voile");
    ASSERT_EQ(http().del("/api/categories/" + sailing, token).status, 204);

    // From here the body looks like what a client sends back after the deletion, a null id with
    // the remembered name. The outer spaces check that the name is trimmed before it is stored.
    body["category_id"] = nullptr;
    body["category_name"] = " Voile ";
    // One update in a sequence: what labels a failure, changes holds the fields merged into the
    // body, and name is the category name expected afterwards.
    struct Step {
        const char* what;
        json changes;
        std::string name;
    };
    // The steps build on each other, so their order matters. The last one changes only is_income
    // and still expects "Voile", because the previous step left that name in the body even though
    // "Revenus" was the answer while the item was an income.
    const std::vector<Step> steps = {
        {"suspended", {{"is_active", false}}, "Voile"},
        {"reactivated", {{"is_active", true}}, "Voile"},
        {"edited", {{"amount", 720.0}}, "Voile"},
        {"no name sent", {{"category_name", nullptr}}, "Autre"},
        {"the name again", {{"category_name", "Voile"}}, "Voile"},
        {"blank name", {{"category_name", "  "}}, "Autre"},
        {"an income", {{"category_name", "Voile"}, {"is_income", true}}, "Revenus"},
        {"an expense again", {{"is_income", false}}, "Voile"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The merge overwrites the listed keys and keeps the rest, so each PUT sends a complete
        // item that carries the effects of earlier steps.
        body.update(step.changes);
        auto put = http().put("/api/recurring/" + item, body, token);
        ASSERT_EQ(put.status, 200) << put.body;
        EXPECT_EQ(put.json()["category_name"], step.name);
        EXPECT_TRUE(put.json()["category_id"].is_null());
        // Reading the list again checks what was stored, not only what the PUT reply echoed.
        EXPECT_EQ(findById(list("/api/recurring", token), item)["category_name"], step.name);
    }
    auto run = http().post("/api/recurring/" + item + "/run", json::object(), token);
    ASSERT_EQ(run.status, 201) << run.body;
    // The last step left the item an expense named "Voile", and the line booked by the run must
    // inherit that name with no category id.
    EXPECT_EQ(run.json()["category_name"], "Voile");
    EXPECT_TRUE(run.json()["category_id"].is_null());

    // A new item may be filed under a name too; never under the transfer category's.
    auto named = recurring("Stage", "2030-01-31");
    named["category_name"] = "Voile";
    EXPECT_EQ(findById(list("/api/recurring", token),
                       create("/api/recurring", named, token))["category_name"],
              "Voile");
    // The second spelling checks that the reserved name is matched without regard to case, on
    // updates and on creations alike.
    for (const char* reserved : {"Transfert bancaire", "transfert BANCAIRE"}) {
        body["category_name"] = reserved;
        auto refused = http().put("/api/recurring/" + item, body, token);
        EXPECT_EQ(refused.status, 400) << reserved;
        EXPECT_EQ(
            refused.json()["error"],
            "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes.");
        named["category_name"] = reserved;
        EXPECT_EQ(http().post("/api/recurring", named, token).status, 400) << reserved;
    }
    // The refused updates must leave the stored item untouched, so it still carries the name from
    // the last accepted step.
    EXPECT_EQ(findById(list("/api/recurring", token), item)["category_name"], "Voile");
}

TEST_F(ContractTest, RecurringItemsRoundTripAndRunToday) {
    const auto token = newUser();
    const auto bank = create(
        "/api/banks", {{"name", "Courant"}, {"bank_name", "B"}, {"initial_balance", 0.0}}, token);
    const std::string today = todayKey();
    // The item is due today and ends far in the future, so the run below is neither early nor past
    // its end date.
    auto body = recurring("Loyer", today, bank, "2099-12-31");
    auto created = http().post("/api/recurring", body, token);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto item = created.json();
    // These fields must come back exactly as sent; the key in the failure message tells which one
    // differed.
    for (const char* key : {"title", "frequency", "day_of_month", "first_run", "next_run",
                            "end_date", "bank_account_id", "is_active", "is_income"})
        EXPECT_EQ(item[key], body[key]) << key;
    EXPECT_DOUBLE_EQ(item["amount"].get<double>(), 700.0);
    EXPECT_EQ(item["category_name"], "Autre");
    const std::string id = item["id"];

    auto run = http().post("/api/recurring/" + id + "/run", json::object(), token);
    ASSERT_EQ(run.status, 201) << run.body;
    EXPECT_EQ(run.json()["transaction_date"], today);
    EXPECT_EQ(run.json()["recurring_id"], id);
    EXPECT_EQ(run.json()["bank_account_id"], bank);
    // It was due today: next_run moved on, and a second run gives the same line.
    const auto after = findById(list("/api/recurring", token), id);
    // Dates in year-month-day form sort as text in calendar order, so a string comparison is
    // enough to show that next_run is later than today.
    EXPECT_GT(after["next_run"].get<std::string>(), today);
    EXPECT_EQ(http().post("/api/recurring/" + id + "/run", json::object(), token).json()["id"],
              run.json()["id"]);
    // A single line after two runs confirms that the second call returned the existing one and did
    // not book the payment twice.
    EXPECT_EQ(list("/api/transactions", token).size(), 1u);

    body["is_active"] = false;
    // A PUT sends the whole item, so the advanced date is copied in first; the body built at the
    // start still holds today's date as next_run.
    body["next_run"] = after["next_run"];
    auto paused = http().put("/api/recurring/" + id, body, token);
    ASSERT_EQ(paused.status, 200) << paused.body;
    EXPECT_EQ(paused.json()["is_active"], false);

    // The end date lies years back, so running the item must be refused with 409. The message
    // checked is the one about the end date, although the item is inactive too.
    auto ended = recurring("Ancien", "2020-01-31", nullptr, "2020-03-31");
    ended["is_active"] = false;
    const auto endedId = create("/api/recurring", ended, token);
    auto refused = http().post("/api/recurring/" + endedId + "/run", json::object(), token);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json()["error"], "La date de fin de ce prélèvement est dépassée.");

    EXPECT_EQ(http().del("/api/recurring/" + id, token).status, 204);
    // Only the ended item remains in the list once the first one is deleted.
    EXPECT_EQ(list("/api/recurring", token).size(), 1u);
    // Its line stays.
    EXPECT_EQ(list("/api/transactions", token).size(), 1u);
}

}  // namespace
}  // namespace mivelo::server::test
