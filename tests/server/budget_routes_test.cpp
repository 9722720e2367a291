// SPDX-License-Identifier: GPL-3.0-or-later
// Budgets per category through the API: the replies as the client reads them, the months a
// written budget takes from the others, the bodies refused, other users, categories deleted and
// the quota.

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// Drives the budget endpoints over HTTP and compares statuses, JSON replies and French error
// messages as a client gets them. Tests look up a category id by name, send a body built here or
// altered by one key, then read the list back, because a write can shorten or split budgets other
// than the one it names. Steps within a test build on one another, so their order matters. Each
// test makes its own users, which keeps its lists apart from those of other tests, and the quota
// test runs against a server process started with a limit of two.
json budgetBody(const std::string& category, const json& amount, const std::string& start,
                const json& end = nullptr, const json& rollover = false) {
    // The amount, end and rollover arguments are json values, so a test can pass an integer, a
    // null or a field taken straight from a reply. An end left out is sent as an explicit null,
    // which means a budget without an end.
    return {{"category_id", category},
            {"amount", amount},
            {"rollover", rollover},
            {"start_month", start},
            {"end_month", end}};
}

class BudgetRoutesTest : public ApiTest {
protected:
    // Compares names exactly, case and accents included, and creates the category when no name
    // matches. Budgets refer to categories by id, and ids travel as strings in the JSON.
    static std::string categoryId(const std::string& name, const std::string& token) {
        for (const auto& c : list("/api/categories", token))
            if (c["name"] == name) return c["id"];
        return create("/api/categories", {{"name", name}}, token);
    }
    // "<category> <start>..<end> <amount>" of each budget, in the list's order.
    static std::vector<std::string> budgets(const std::string& token) {
        std::vector<std::string> out;
        // An open end prints as nothing after the dots. The amount is dumped as JSON, so a budget
        // posted as the integer 60 reads "60.0" here, since the server replies with a decimal
        // number.
        for (const auto& b : list("/api/budgets", token))
            out.push_back(b["category"].get<std::string>() + " " +
                          b["start_month"].get<std::string>() + ".." +
                          (b["end_month"].is_null() ? "" : b["end_month"].get<std::string>()) +
                          " " + b["amount"].dump());
        return out;
    }
};

// Follows one user's budgets through creation, trimming, splitting, deletion and the removal of a
// category. Each expected list depends on every write before it.
TEST_F(BudgetRoutesTest, BudgetsRoundTripAndTakeTheirMonthsFromTheOthers) {
    const auto token = newUser();
    const auto food = categoryId("Alimentation", token);
    // Leaves out rollover and end_month and puts spaces around the month: the reply must show
    // false, null and the trimmed "2027-01".
    auto created = http().post(
        "/api/budgets", {{"category_id", food}, {"amount", 300.0}, {"start_month", " 2027-01 "}},
        token);
    // Stops the test here on failure, because the id is read from the reply next.
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string id = created.json()["id"];
    // The whole object is compared, so a missing or an additional key fails as well as a wrong
    // value. Key order does not count.
    EXPECT_EQ(created.json(), (json{{"id", id},
                                    {"category_id", food},
                                    {"category", "Alimentation"},
                                    {"amount", 300.0},
                                    {"rollover", false},
                                    {"start_month", "2027-01"},
                                    {"end_month", nullptr}}));
    // The list gives a budget in the same form as the reply to its creation.
    EXPECT_EQ(http().get("/api/budgets", token).json(), json::array({created.json()}));

    // 300 € from January, then 400 € from March: January and February stay at 300 €.
    auto march =
        http().post("/api/budgets", budgetBody(food, 400.0, "2027-03", nullptr, true), token);
    ASSERT_EQ(march.status, 201) << march.body;
    EXPECT_EQ(march.json()["rollover"], true);
    // Ordered by category name as read (accents and case aside), then start month.
    const auto sante = categoryId("santé", token);
    const auto loisirs = categoryId("Loisirs", token);
    // These three are created out of category and month order, so the expected list cannot come
    // from insertion order.
    create("/api/budgets", budgetBody(sante, 45.5, "2026-12", "2027-02"), token);
    create("/api/budgets", budgetBody(loisirs, 80.25, "2027-02"), token);
    // Ends in January, just before the other Loisirs budget starts in February, so neither takes a
    // month from the other.
    create("/api/budgets", budgetBody(loisirs, 60, "2026-11", "2027-01"), token);
    // The first budget was open; the one from March has given it the end 2027-02.
    EXPECT_EQ(budgets(token), (std::vector<std::string>{
                                  "Alimentation 2027-01..2027-02 300.0",
                                  "Alimentation 2027-03.. 400.0",
                                  "Loisirs 2026-11..2027-01 60.0",
                                  "Loisirs 2027-02.. 80.25",
                                  "santé 2026-12..2027-02 45.5",
                              }));

    // Every field rewritten; over April and May, March's budget is split in two.
    auto edited =
        http().put("/api/budgets/" + id, budgetBody(food, 250.0, "2027-04", "2027-05"), token);
    // The id stays the same although every other field but the category changes.
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(edited.json(), (json{{"id", id},
                                   {"category_id", food},
                                   {"category", "Alimentation"},
                                   {"amount", 250.0},
                                   {"rollover", false},
                                   {"start_month", "2027-04"},
                                   {"end_month", "2027-05"}}));
    // The edited budget has left January and February, and no other budget grows to fill them.
    // March's budget keeps its single month before the edit's range and continues from June after
    // it, both parts at 400.
    EXPECT_EQ(budgets(token), (std::vector<std::string>{
                                  "Alimentation 2027-03..2027-03 400.0",
                                  "Alimentation 2027-04..2027-05 250.0",
                                  "Alimentation 2027-06.. 400.0",
                                  "Loisirs 2026-11..2027-01 60.0",
                                  "Loisirs 2027-02.. 80.25",
                                  "santé 2026-12..2027-02 45.5",
                              }));

    // Deleting the April to May budget does not join the two parts around it again: the last list
    // of this test still shows the gap.
    auto removed = http().del("/api/budgets/" + id, token);
    EXPECT_EQ(removed.status, 204);
    EXPECT_TRUE(removed.body.empty());
    // A second deletion finds nothing and says so, and the edit after it shows that PUT does not
    // recreate a deleted budget.
    auto again = http().del("/api/budgets/" + id, token);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json(), (json{{"error", "Budget introuvable."}}));
    EXPECT_EQ(http().put("/api/budgets/" + id, budgetBody(food, 1, "2027-01"), token).status, 404);

    // A category deleted takes its budgets.
    EXPECT_EQ(http().del("/api/categories/" + loisirs, token).status, 204);
    // Both Loisirs budgets are gone with their category, while the budgets of the other categories
    // keep their months.
    EXPECT_EQ(budgets(token), (std::vector<std::string>{
                                  "Alimentation 2027-03..2027-03 400.0",
                                  "Alimentation 2027-06.. 400.0",
                                  "santé 2026-12..2027-02 45.5",
                              }));
}

// Sends each bad body twice, as a creation and as an edit, and expects the same status and the
// same message from both.
TEST_F(BudgetRoutesTest, BadBudgetsAreRefusedWithTheirReason) {
    const auto token = newUser();
    const auto food = categoryId("Alimentation", token);
    const auto transfer = categoryId("Transfert bancaire", token);
    // Has the same name as this user's category but belongs to a second user, so only ownership
    // can be the reason for the refusal.
    const auto foreign = categoryId("Alimentation", newUser());
    const json ok = budgetBody(food, 300.0, "2027-01");
    // Changes one key of a copy of the valid body, so the refusal can only come from that key.
    const auto with = [&](const std::string& key, const json& value) {
        json body = ok;
        body[key] = value;
        return body;
    };
    // Removes the key altogether, which is not the same as sending null: a null end_month is
    // valid.
    const auto without = [&](const std::string& key) {
        json body = ok;
        body.erase(key);
        return body;
    };
    // Empty details mean that the reply must have no "details" key at all, not an empty one.
    struct Case {
        const char* name;
        json body;
        int status;
        std::string error;
        std::string details;
    };
    // Several values sit just past a bound: 0.004 is positive but less than one cent, so it counts
    // as zero; 1999-12 is one month before the first accepted and 2100-02 one month after the
    // last. An unknown category and another user's get the same 404, so the reply does not tell
    // them apart.
    const Case cases[] = {
        {"no category", without("category_id"), 400, "Le champ « category_id » est obligatoire.",
         ""},
        {"bad category id", with("category_id", "trois"), 400,
         "Le champ « category_id » n’est pas un identifiant valide.", ""},
        {"unknown category", with("category_id", "999999"), 404, "Catégorie introuvable.",
         "Champ « category_id »"},
        {"another user's category", with("category_id", foreign), 404, "Catégorie introuvable.",
         "Champ « category_id »"},
        {"transfer category", with("category_id", transfer), 400,
         "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes.",
         "Champ « category_id »"},
        {"no amount", without("amount"), 400, "Le champ « amount » est obligatoire.", ""},
        {"amount as text", with("amount", "300"), 400, "Le champ « amount » doit être un nombre.",
         ""},
        {"zero", with("amount", 0), 400,
         "Le montant du champ « amount » doit être supérieur à zéro.", ""},
        {"negative", with("amount", -5.0), 400,
         "Le montant du champ « amount » doit être supérieur à zéro.", ""},
        {"under a cent", with("amount", 0.004), 400,
         "Le montant du champ « amount » doit être supérieur à zéro.", ""},
        {"too large", with("amount", 1e12), 400, "Le montant du champ « amount » est trop grand.",
         ""},
        {"rollover not a boolean", with("rollover", "oui"), 400,
         "Le champ « rollover » doit valoir true ou false.", ""},
        {"rollover as a number", with("rollover", 1), 400,
         "Le champ « rollover » doit valoir true ou false.", ""},
        {"no start", without("start_month"), 400, "Le champ « start_month » est obligatoire.", ""},
        {"blank start", with("start_month", " "), 400, "Le champ « start_month » est obligatoire.",
         ""},
        {"a day for a month", with("start_month", "2027-01-01"), 400,
         "Le champ « start_month » doit être un mois valide au format AAAA-MM.", ""},
        {"month 13", with("start_month", "2027-13"), 400,
         "Le champ « start_month » doit être un mois valide au format AAAA-MM.", ""},
        {"month as a number", with("start_month", 202701), 400,
         "Le champ « start_month » doit être un mois valide au format AAAA-MM.", ""},
        {"start too early", with("start_month", "1999-12"), 400,
         "Le champ « start_month » doit être un mois compris entre 2000-01 et 2100-01.", ""},
        {"bad end", with("end_month", "2027/03"), 400,
         "Le champ « end_month » doit être un mois valide au format AAAA-MM.", ""},
        {"end too late", with("end_month", "2100-02"), 400,
         "Le champ « end_month » doit être un mois compris entre 2000-01 et 2100-01.", ""},
        {"end before start", with("end_month", "2026-12"), 400,
         "Le mois de fin ne peut pas précéder le mois de début.", "Champ « end_month »"},
    };
    // The edits need a budget that exists, otherwise they would answer 404 for the id before
    // showing what is wrong with the body.
    const std::string kept = create("/api/budgets", ok, token);  // the one the edits aim at
    for (const auto& c : cases) {
        json expected = {{"error", c.error}};
        if (!c.details.empty()) expected["details"] = c.details;
        // The first element is spelt as a std::string so that both have one type, which the braced
        // list needs.
        for (const std::string& path : {std::string("/api/budgets"), "/api/budgets/" + kept}) {
            const char* method = path == "/api/budgets" ? "POST" : "PUT";
            auto r = http().request(method, path, c.body.dump(), token);
            EXPECT_EQ(r.status, c.status) << c.name << " " << method << " " << r.body;
            EXPECT_EQ(r.json(), expected) << c.name << " " << method;
        }
    }
    // Nothing of it was written: the one budget made for the edits is as it was.
    EXPECT_EQ(budgets(token), (std::vector<std::string>{"Alimentation 2027-01.. 300.0"}));
    // A single-month budget, and the last months accepted, pass.
    EXPECT_EQ(http().post("/api/budgets", with("end_month", "2027-01"), token).status, 201);
    // An amount of 1e9 passes where 1e12 is refused above, and 2100-01 is accepted both as start
    // and as end.
    EXPECT_EQ(
        http().post("/api/budgets", budgetBody(food, 1e9, "2100-01", "2100-01"), token).status,
        201);
    // An id that is not a number, a zero and an id nobody has get the same answer, even with a
    // valid body.
    for (const char* path : {"/api/budgets/abc", "/api/budgets/0", "/api/budgets/999999"}) {
        EXPECT_EQ(http().put(path, ok, token).json().value("error", ""), "Budget introuvable.")
            << path;
        EXPECT_EQ(http().del(path, token).status, 404) << path;
    }
    // The path exists but does not serve this method, so the reply names the methods it does
    // serve.
    EXPECT_EQ(http().request("PATCH", "/api/budgets", "{}", token).headers["allow"], "GET, POST");
}

// Whatever a write leaves, each budget listed can be sent back as it is: a write ending on the last
// month a request may name leaves no budget after it that no request could name.
TEST_F(BudgetRoutesTest, EveryListedBudgetCanBeWrittenBackAsListed) {
    const auto token = newUser();
    const auto food = categoryId("Alimentation", token);
    create("/api/budgets", budgetBody(food, 300.0, "2027-01"), token);
    // Cuts the open budget at 2099-12. A remainder from 2100-02 could not be sent back, since the
    // month check refuses that start.
    create("/api/budgets", budgetBody(food, 50.0, "2100-01", "2100-01"), token);
    const auto listed = list("/api/budgets", token);
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(listed.empty());
    // The fields go back as the json values read, so a null end stays null and an amount keeps its
    // form.
    for (const auto& b : listed) {
        const auto r = http().put(
            "/api/budgets/" + b["id"].get<std::string>(),
            budgetBody(food, b["amount"], b["start_month"], b["end_month"], b["rollover"]), token);
        EXPECT_EQ(r.status, 200) << b.dump() << " " << r.body;
    }
    // Rewriting a budget over its own months takes nothing from its neighbours, so ids, months and
    // amounts are all as before.
    EXPECT_EQ(list("/api/budgets", token), listed);
}

TEST_F(BudgetRoutesTest, AnotherUsersBudgetsGive404AndChangeNothing) {
    const auto owner = newUser();
    const auto intruder = newUser();
    const auto food = categoryId("Alimentation", owner);
    const auto id = create("/api/budgets", budgetBody(food, 300.0, "2027-01"), owner);
    // Kept as text, to show at the end that none of the refused requests changed anything for the
    // owner.
    const auto before = list("/api/budgets", owner).dump();
    // The intruder sends a category of their own, so the 404 comes from the budget's id and not
    // from the category.
    const auto ownFood = categoryId("Alimentation", intruder);
    EXPECT_EQ(http().put("/api/budgets/" + id, budgetBody(ownFood, 1, "2027-01"), intruder).status,
              404);
    EXPECT_EQ(http().del("/api/budgets/" + id, intruder).status, 404);
    // The reverse case: a creation by the intruder that names the owner's category is refused too.
    EXPECT_EQ(http().post("/api/budgets", budgetBody(food, 1, "2027-03"), intruder).status, 404);
    EXPECT_TRUE(list("/api/budgets", intruder).empty());
    EXPECT_EQ(list("/api/budgets", owner).dump(), before);
    // Signed out: refused.
    EXPECT_EQ(http().get("/api/budgets").status, 401);
    EXPECT_EQ(http().post("/api/budgets", budgetBody(food, 1, "2027-03")).status, 401);
}

class BudgetQuotaTest : public ApiTest {
protected:
    // GoogleTest runs this once before the suite's first test, so server_ is already the process
    // with the low limit when requests start. Two budgets are enough to fill it.
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--max-budgets", "2"});
    }
};

TEST_F(BudgetQuotaTest, TheBudgetQuotaAnswers409WithItsLimit) {
    const auto token = newUser();
    std::string food;
    for (const auto& c : list("/api/categories", token))
        if (c["name"] == "Alimentation") food = c["id"];
    // The second budget cuts the first to 2027-01..2027-05. That makes two rows, exactly the
    // limit.
    const auto first = create("/api/budgets", budgetBody(food, 100, "2027-01"), token);
    const auto second = create("/api/budgets", budgetBody(food, 200, "2027-06"), token);
    const std::string limit = "Limite atteinte : vous ne pouvez pas avoir plus de 2 budgets.";
    // Would cut the second budget at 2027-12 and add a third row.
    auto r = http().post("/api/budgets", budgetBody(food, 300, "2028-01"), token);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json().value("error", ""), limit);
    // An edit that would split one in two passes the limit as well.
    r = http().put("/api/budgets/" + second, budgetBody(food, 150, "2027-02", "2027-03"), token);
    // Moving the second budget to February and March would leave the first as January alone plus
    // April to May: three rows in all, although the request creates no budget itself.
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json().value("error", ""), limit);
    EXPECT_EQ(list("/api/budgets", token).size(), 2u);
    // Replacing one stays possible at the limit; a deletion makes room.
    EXPECT_EQ(http().post("/api/budgets", budgetBody(food, 250, "2027-06"), token).status, 201);
    // The creation from 2027-06 took the place of the budget with the same start, so this deletion
    // leaves one row and the next creation fits.
    EXPECT_EQ(http().del("/api/budgets/" + first, token).status, 204);
    EXPECT_EQ(http().post("/api/budgets", budgetBody(food, 300, "2028-01"), token).status, 201);
    // Another user's quota is their own.
    std::string theirs;
    const auto other = newUser();
    for (const auto& c : list("/api/categories", other))
        if (c["name"] == "Alimentation") theirs = c["id"];
    // The first user is at the limit at this point, so success here shows that budgets are counted
    // per user.
    EXPECT_EQ(http().post("/api/budgets", budgetBody(theirs, 1, "2027-01"), other).status, 201);
}

}  // namespace
}  // namespace mivelo::server::test
