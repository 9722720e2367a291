// SPDX-License-Identifier: GPL-3.0-or-later
// Category rules through the API: their fields and order, the bodies refused, the live count of
// the lines a rule matches, the category proposed for a title, other users, and the quota.

#include <ctime>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// A day shortly before today, well within the months lines are learned from.
std::string recentDay(int daysAgo) {
    const std::time_t at = std::time(nullptr) - static_cast<std::time_t>(daysAgo) * 86400;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
    return buf;
}

json ruleBody(const std::string& match, const std::string& text, const std::string& category,
              const json& min = nullptr, const json& max = nullptr) {
    return {{"match", match},
            {"text", text},
            {"category", category},
            {"amount_min", min},
            {"amount_max", max}};
}

class RuleRoutesTest : public ApiTest {
protected:
    static std::vector<std::string> ruleIds(const std::string& token) {
        std::vector<std::string> ids;
        int expected = 0;
        for (const auto& r : list("/api/rules", token)) {
            EXPECT_EQ(r["position"], expected++);
            ids.push_back(r["id"]);
        }
        return ids;
    }
    static std::string categoryId(const std::string& name, const std::string& token) {
        for (const auto& c : list("/api/categories", token))
            if (c["name"] == name) return c["id"];
        return create("/api/categories", {{"name", name}}, token);
    }
    static json suggestion(const std::string& query, const std::string& token) {
        auto r = http().get("/api/categories/suggestion?" + query, token);
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
        return r.json().is_object() ? r.json().value("category", json()) : json("no reply");
    }
};

TEST_F(RuleRoutesTest, RulesRoundTripInTheirOrder) {
    const auto token = newUser();
    auto created = http().post("/api/rules",
                               ruleBody("contains", "  Primeur ", "alimentation", 10.5, 80), token);
    ASSERT_EQ(created.status, 201) << created.body;
    const json first = created.json();
    EXPECT_EQ(first["match"], "contains");
    EXPECT_EQ(first["text"], "Primeur");
    EXPECT_EQ(first["category"], "Alimentation");  // the user's spelling
    EXPECT_EQ(first["amount_min"], 10.5);
    EXPECT_EQ(first["amount_max"], 80.0);
    EXPECT_EQ(first["position"], 0);
    const std::string a = first["id"];
    const auto b =
        create("/api/rules", ruleBody("regex", "^PRLV (SEPA )?FORFAIT", "Abonnement"), token);
    auto atTop = ruleBody("equals", "Loyer", "Logement");
    atTop["position"] = 0;
    const auto c = create("/api/rules", atTop, token);
    EXPECT_EQ(ruleIds(token), (std::vector<std::string>{c, a, b}));

    auto edited = http().put("/api/rules/" + a, ruleBody("starts_with", "CB", "Transport"), token);
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(edited.json()["match"], "starts_with");
    EXPECT_TRUE(edited.json()["amount_min"].is_null());
    EXPECT_EQ(edited.json()["position"], 1);  // kept its place

    auto order =
        http().put("/api/rules/order", {{"ids", json::array({b, std::stoll(c), a})}}, token);
    ASSERT_EQ(order.status, 200) << order.body;
    ASSERT_TRUE(order.json().is_array());
    EXPECT_EQ(order.json()[0]["id"], b);
    EXPECT_EQ(ruleIds(token), (std::vector<std::string>{b, c, a}));

    EXPECT_EQ(http().del("/api/rules/" + c, token).status, 204);
    EXPECT_EQ(http().del("/api/rules/" + c, token).status, 404);
    EXPECT_EQ(http().put("/api/rules/" + c, ruleBody("contains", "x", "Transport"), token).status,
              404);
    EXPECT_EQ(ruleIds(token), (std::vector<std::string>{b, a}));

    // A category deleted takes its rules.
    EXPECT_EQ(http().del("/api/categories/" + categoryId("Transport", token), token).status, 204);
    EXPECT_EQ(ruleIds(token), (std::vector<std::string>{b}));
}

TEST_F(RuleRoutesTest, BadRulesAreRefusedWithTheirReason) {
    const auto token = newUser();
    struct Case {
        const char* name;
        json body;
        int status;
        std::string error;  // the start of the message
    };
    const Case cases[] = {
        {"unknown kind", ruleBody("like", "x", "Alimentation"), 400,
         "Le champ « match » doit valoir « contains », « starts_with », « equals » ou « regex »."},
        {"no text", ruleBody("contains", "  ", "Alimentation"), 400,
         "Le champ « text » ne peut pas être vide."},
        {"signs alone", ruleBody("contains", "** -", "Alimentation"), 400,
         "Le champ « text » doit contenir au moins une lettre ou un chiffre."},
        {"text too long", ruleBody("contains", std::string(201, 'a'), "Alimentation"), 400,
         "Le champ « text » est trop long"},
        {"invalid expression", ruleBody("regex", "(carte", "Alimentation"), 400,
         "Expression régulière invalide : missing )"},
        {"back-reference", ruleBody("regex", "(a)\\1", "Alimentation"), 400,
         "Expression régulière invalide : invalid escape sequence"},
        {"negative bound", ruleBody("contains", "x", "Alimentation", -1.0), 400,
         "Le montant du champ « amount_min » ne peut pas être négatif"},
        {"bounds crossed", ruleBody("contains", "x", "Alimentation", 50, 10), 400,
         "Le montant minimal ne peut pas dépasser le montant maximal."},
        {"no category", json{{"match", "contains"}, {"text", "x"}}, 400,
         "Le champ « category » est obligatoire."},
        {"transfer category", ruleBody("contains", "x", "Transfert bancaire"), 400,
         "La catégorie « Transfert bancaire » est réservée aux virements entre vos comptes."},
        {"unknown category", ruleBody("contains", "x", "Inconnue"), 404, "Catégorie introuvable."},
    };
    for (const auto& c : cases) {
        auto r = http().post("/api/rules", c.body, token);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        EXPECT_EQ(r.json().value("error", "").rfind(c.error, 0), 0u) << c.name << " " << r.body;
        // The live count reads the same fields.
        if (c.status == 400 && c.body.contains("category") &&
            c.body["category"] != "Transfert bancaire") {
            EXPECT_EQ(http().post("/api/rules/count", c.body, token).status, 400) << c.name;
        }
    }
    EXPECT_TRUE(list("/api/rules", token).empty());
    const struct {
        json body;
        int status;
    } orders[] = {{json::object(), 400},
                  {{{"ids", "1,2"}}, 400},
                  {{{"ids", json::array({"abc"})}}, 400},
                  {{{"ids", json::array({999999})}}, 404}};
    for (const auto& o : orders)
        EXPECT_EQ(http().put("/api/rules/order", o.body, token).status, o.status) << o.body;
}

TEST_F(RuleRoutesTest, TheCountIsOfTheUsersLinesTheRuleMatches) {
    const auto token = newUser();
    const auto other = newUser();
    for (const auto& [title, amount] :
         std::vector<std::pair<std::string, double>>{{"CB PRIMEUR MARKET", 12.4},
                                                     {"CB Primeur City", 55.0},
                                                     {"CB PRIMEUR MARKET", 12.4},
                                                     {"PRLV FORFAIT MOBILE", 19.99},
                                                     {"Crédit Régional", 3.0}})
        create("/api/transactions", transaction(title, amount, recentDay(3)), token);
    create("/api/transactions", transaction("CB PRIMEUR", 10.0, recentDay(3)), other);
    struct Case {
        json body;
        int count;
    };
    const Case cases[] = {
        {{{"match", "contains"}, {"text", "primeur"}}, 3},
        {{{"match", "contains"}, {"text", "primeur"}, {"amount_max", 20}}, 2},
        {{{"match", "contains"}, {"text", "primeur"}, {"amount_min", 12.41}}, 1},
        {{{"match", "starts_with"}, {"text", "CB PRIMEUR M"}}, 2},
        {{{"match", "equals"}, {"text", "credit regional"}}, 1},
        {{{"match", "regex"}, {"text", "^PRLV|city$"}}, 2},
        {{{"match", "regex"}, {"text", "credit"}}, 0},  // on the label as written
        {{{"match", "contains"}, {"text", "marche"}, {"category", "Alimentation"}}, 0},
    };
    for (const auto& c : cases) {
        auto r = http().post("/api/rules/count", c.body, token);
        ASSERT_EQ(r.status, 200) << c.body << " " << r.body;
        EXPECT_EQ(r.json()["count"], c.count) << c.body;
    }
}

TEST_F(RuleRoutesTest, TheSuggestionIsTheFirstRuleElseTheLearnedCategory) {
    const auto token = newUser();
    const auto loisirs = categoryId("Loisirs", token);
    const auto food = categoryId("Alimentation", token);
    for (int i = 0; i < 2; ++i)
        create("/api/transactions",
               transaction("Boulangerie Martin", 4.5, recentDay(2 + i), nullptr, false, food),
               token);
    create("/api/transactions",
           transaction("BOULANGERIE MARTIN", 4.5, recentDay(1), nullptr, false, loisirs), token);
    create("/api/rules", ruleBody("contains", "librairie", "Loisirs", 10, 50), token);
    create("/api/rules", ruleBody("regex", "^PRLV ", "Abonnement"), token);
    create("/api/rules", ruleBody("contains", "taxi", "Transport", nullptr, 30), token);

    struct Case {
        std::string query;
        json expected;
    };
    const Case cases[] = {
        {"title=boulangerie%20martin&amount=4.50&is_income=false", "Alimentation"},
        {"title=Boulangerie+Martin", "Alimentation"},  // no amount yet
        {"title=LIBRAIRIE&amount=20&is_income=false", "Loisirs"},
        {"title=LIBRAIRIE&amount=60", nullptr},  // beyond the rule's bound
        {"title=LIBRAIRIE", nullptr},            // the bound cannot be told yet
        {"title=TAXI&amount=12", "Transport"},
        {"title=TAXI&amount=0", nullptr},  // zero: nothing typed yet, not an amount under 30 €
        {"title=Boulangerie%20Martin&amount=0&is_income=false", "Alimentation"},
        {"title=PRLV%20ENERGIE", "Abonnement"},
        {"title=Boulangerie%20Martin&is_income=true", nullptr},  // learned from expenses
        {"title=", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(suggestion(c.query, token), c.expected) << c.query;
    // Another user learned nothing from these lines.
    EXPECT_EQ(suggestion("title=Boulangerie%20Martin", newUser()), nullptr);

    const char* bad[] = {"title=x&amount=abc", "title=x&amount=-3", "title=x&is_income=oui",
                         "title=" /* 201 letters */};
    for (const char* query : bad) {
        std::string q = query;
        if (q == "title=") q += std::string(201, 'a');
        EXPECT_EQ(http().get("/api/categories/suggestion?" + q, token).status, 400) << q;
    }
}

TEST_F(RuleRoutesTest, AnotherUsersRulesGive404AndChangeNothing) {
    const auto owner = newUser();
    const auto intruder = newUser();
    const auto id = create("/api/rules", ruleBody("contains", "secret", "Alimentation"), owner);
    const auto before = list("/api/rules", owner).dump();
    EXPECT_EQ(
        http().put("/api/rules/" + id, ruleBody("contains", "x", "Alimentation"), intruder).status,
        404);
    EXPECT_EQ(http().del("/api/rules/" + id, intruder).status, 404);
    EXPECT_EQ(http().put("/api/rules/order", {{"ids", json::array({id})}}, intruder).status, 404);
    EXPECT_TRUE(list("/api/rules", intruder).empty());
    EXPECT_EQ(list("/api/rules", owner).dump(), before);
    // The owner's category name is no category of the intruder's.
    categoryId("Jardin", owner);
    EXPECT_EQ(http().post("/api/rules", ruleBody("contains", "x", "Jardin"), intruder).status, 404);
    // Nor do the owner's rules file the intruder's titles.
    EXPECT_EQ(suggestion("title=secret", intruder), nullptr);
    EXPECT_EQ(suggestion("title=secret", owner), "Alimentation");
    // Signed out: refused.
    EXPECT_EQ(http().get("/api/rules").status, 401);
    EXPECT_EQ(http().get("/api/categories/suggestion?title=secret").status, 401);
}

class RuleQuotaTest : public ApiTest {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--max-rules", "2"});
    }
};

TEST_F(RuleQuotaTest, TheRuleQuotaAnswers409WithItsLimit) {
    const auto token = newUser();
    create("/api/rules", ruleBody("contains", "a", "Alimentation"), token);
    const auto second = create("/api/rules", ruleBody("contains", "b", "Alimentation"), token);
    auto r = http().post("/api/rules", ruleBody("contains", "c", "Alimentation"), token);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json().value("error", ""),
              "Limite atteinte : vous ne pouvez pas avoir plus de 2 règles.");
    EXPECT_EQ(list("/api/rules", token).size(), 2u);
    // Editing stays possible at the limit; a deletion makes room.
    EXPECT_EQ(
        http().put("/api/rules/" + second, ruleBody("contains", "c", "Logement"), token).status,
        200);
    EXPECT_EQ(http().del("/api/rules/" + second, token).status, 204);
    EXPECT_EQ(http().post("/api/rules", ruleBody("contains", "c", "Alimentation"), token).status,
              201);
    // Another user's quota is their own.
    EXPECT_EQ(
        http().post("/api/rules", ruleBody("contains", "c", "Alimentation"), newUser()).status,
        201);
}

}  // namespace
}  // namespace mivelo::server::test
