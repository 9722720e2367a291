// SPDX-License-Identifier: GPL-3.0-or-later
// The list writer gives the same text as the JSON library for every kind of value.

#include <gtest/gtest.h>

#include "server/http/json_output.h"

namespace mivelo::server {
namespace {

TEST(JsonOutputTest, DirectWriterMatchesTheLibrary) {
    Transaction base;
    base.id = 12;
    base.userId = 3;
    base.fields.title = "Courses";
    base.fields.categoryName = "Alimentation";
    base.fields.amountCents = 1235;
    base.fields.date = Date{2025, 3, 7};

    std::vector<Transaction> cases(7, base);
    cases[1].fields.title = "Guillemets \" et \\ barre, tab\t, ligne\n, nul\x01, « accents » €";
    cases[1].fields.categoryId = 7;
    cases[1].fields.bankAccountId = 9;
    cases[2].fields.amountCents = 100;  // 1.0
    cases[2].fields.isIncome = true;
    cases[3].fields.amountCents = 100'000'000'000;  // one billion
    cases[3].isTransfer = true;
    cases[3].transferId = 4;
    cases[3].recurringId = 5;
    cases[4].fields.amountCents = 1;
    cases[5].fields.amountCents = 33333;
    cases[5].fields.title = "";
    cases[6].importId = 21;
    cases[6].externalId = "FIT \"1\"\\é";  // a bank's id is the bank's text
    for (const auto& t : cases) {
        std::string direct;
        appendJson(direct, t);
        const auto parsed = nlohmann::json::parse(direct);
        EXPECT_EQ(parsed, toJson(t)) << direct;
        EXPECT_EQ(direct, toJson(t).dump());
    }
}

}  // namespace
}  // namespace mivelo::server
