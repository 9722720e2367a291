// SPDX-License-Identifier: GPL-3.0-or-later
// Another user's ids behave as missing rows and change nothing.

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// Gives one user a row of each kind the requests below touch, then replays those ids as a second
// user. Each case must answer 404 with an error body. Serialized lists of the owner's data, taken
// before and after, must be equal, which catches a write that took effect despite its 404. The
// setup must be finished before the first snapshot, since a row added later would show up as a
// difference.
class IsolationTest : public ApiTest {};

TEST_F(IsolationTest, AnotherUsersIdsGive404AndChangeNothing) {
    const auto owner = newUser();
    const auto intruder = newUser();
    const auto bank =
        create("/api/banks", {{"name", "A"}, {"bank_name", "A"}, {"initial_balance", 10.0}}, owner);
    const auto bank2 =
        create("/api/banks", {{"name", "B"}, {"bank_name", "B"}, {"initial_balance", 0.0}}, owner);
    const auto category = create("/api/categories", {{"name", "Privée"}}, owner);
    const auto line =
        create("/api/transactions",
               transaction("Secret", 42.0, "2025-04-01", bank, false, category), owner);
    const auto item = create("/api/recurring", recurring("Loyer", "2030-01-31", bank), owner);
    auto transfer = http().post("/api/transfers",
                                {{"transfer_type", "bank_to_bank"},
                                 {"source_bank_account_id", bank},
                                 {"destination_bank_account_id", bank2},
                                 {"amount", 1.0},
                                 {"transfer_date", "2025-04-02"},
                                 {"description", nullptr}},
                                owner);
    // Stops the test here on failure, because the next line reads transfer_id from this response
    // and the DELETE case needs it.
    ASSERT_EQ(transfer.status, 201);
    const std::string transferId = transfer.json()["transfer_id"];
    // The intruder's own bank and category let a request mix one valid id with one foreign id, so
    // a 404 can be put down to the foreign one.
    const auto intruderBank = create(
        "/api/banks", {{"name", "I"}, {"bank_name", "I"}, {"initial_balance", 0.0}}, intruder);
    const auto budgetBody = [](const std::string& categoryId) {
        return json{{"category_id", categoryId}, {"amount", 50.0}, {"start_month", "2025-04"}};
    };
    const auto budget = create("/api/budgets", budgetBody(category), owner);
    const auto intruderCategory = create("/api/categories", {{"name", "Perso"}}, intruder);

    // Queries the server afresh on each call. The comparison is on text, so it also relies on the
    // lists keeping the same order between calls.
    auto snapshot = [&] {
        return list("/api/transactions", owner).dump() + list("/api/banks", owner).dump() +
               list("/api/recurring", owner).dump() + list("/api/categories", owner).dump() +
               list("/api/budgets", owner).dump();
    };
    const std::string before = snapshot();

    // Names no bank, so the PUT that sends it has only the id in its path belonging to the owner.
    const json tx = transaction("Volé", 1.0, "2025-04-03", nullptr);
    const json bankBody = {{"name", "Pirate"}, {"bank_name", "P"}, {"initial_balance", 0.0}};
    struct Case {
        const char* method;
        std::string path;
        std::string body;
    };
    // Order matters when reading failures: DELETE on the bank precedes the POSTs that name it, so
    // if that delete succeeded, later 404s could come from a row that is really gone. The two
    // transfers put the owner's bank first as source, then as destination, to cover both lookups.
    const std::vector<Case> cases = {
        {"GET", "/api/transactions/" + line, ""},
        {"PUT", "/api/transactions/" + line, tx.dump()},
        {"DELETE", "/api/transactions/" + line, ""},
        {"DELETE", "/api/transfers/" + transferId, ""},
        {"GET", "/api/banks/" + bank, ""},
        {"PUT", "/api/banks/" + bank, bankBody.dump()},
        {"DELETE", "/api/banks/" + bank, ""},
        {"GET", "/api/recurring/" + item, ""},
        {"PUT", "/api/recurring/" + item, recurring("x", "2030-01-31").dump()},
        {"DELETE", "/api/recurring/" + item, ""},
        {"POST", "/api/recurring/" + item + "/run", "{}"},
        {"DELETE", "/api/categories/" + category, ""},
        {"PUT", "/api/budgets/" + budget, budgetBody(intruderCategory).dump()},
        {"DELETE", "/api/budgets/" + budget, ""},
        // the owner's rows named from the intruder's own writes
        {"POST", "/api/transactions", transaction("x", 1.0, "2025-04-03", bank).dump()},
        {"POST", "/api/transactions",
         transaction("x", 1.0, "2025-04-03", nullptr, false, category).dump()},
        {"POST", "/api/recurring", recurring("x", "2030-01-31", bank).dump()},
        {"POST", "/api/budgets", budgetBody(category).dump()},
        {"POST", "/api/transfers",
         json{{"transfer_type", "bank_to_bank"},
              {"source_bank_account_id", bank},
              {"destination_bank_account_id", intruderBank},
              {"amount", 1.0},
              {"transfer_date", "2025-04-02"},
              {"description", nullptr}}
             .dump()},
        {"POST", "/api/transfers",
         json{{"transfer_type", "bank_to_bank"},
              {"source_bank_account_id", intruderBank},
              {"destination_bank_account_id", bank},
              {"amount", 1.0},
              {"transfer_date", "2025-04-02"},
              {"description", nullptr}}
             .dump()},
    };
    for (const auto& c : cases) {
        // A failed expectation does not end the loop, so one run reports every case that breaks.
        auto r = http().request(c.method, c.path, c.body, intruder);
        EXPECT_EQ(r.status, 404) << c.method << " " << c.path << " " << r.body;
        EXPECT_TRUE(r.json().contains("error")) << r.body;
    }
    EXPECT_EQ(snapshot(), before);
    // The intruder's lists hold nothing of the owner.
    EXPECT_TRUE(list("/api/transactions", intruder).empty());
    // The one bank is the intruder's own from the setup.
    EXPECT_EQ(list("/api/banks", intruder).size(), 1u);
    EXPECT_EQ(findById(list("/api/categories", intruder), category), nullptr);
    EXPECT_TRUE(list("/api/budgets", intruder).empty());
}

}  // namespace
}  // namespace mivelo::server::test
