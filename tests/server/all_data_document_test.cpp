// SPDX-License-Identifier: GPL-3.0-or-later
// The all-data document made from the storage the suites run on: the rows read a page at a time
// land under their parents across the pages, the document holds the moment it began whatever is
// written while it is taken, and it reads back into an empty account.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/exports/all_data.h"
#include "server/storage/storage.h"
#include "tests/server/support/test_storage.h"

namespace mivelo::server {
namespace {

using nlohmann::json;

// The whole body of a document, and how many pieces it came in.
std::string wholeBody(BodyStream& body, int* pieces = nullptr) {
    // Each call to next() appends to out and returns whether more is to come, so the loop body
    // runs at least once and the last piece, the one that returns false, is counted too. A body
    // given whole by its first call counts as 1 piece.
    std::string out;
    int n = 0;
    for (bool more = true; more; ++n) more = body.next(out);
    if (pieces) *pieces = n;
    return out;
}

// Gives each test its own database and one user with the single category "Alimentation". The tests
// count on that: the second one expects exactly one category in its document.
class AllDataDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_ = db_.open();
        user_ = storage_->createUser("u@example.com", "Ugo", "hash", {"Alimentation"})->id;
    }
    // Releases the storage before db_, the database it was opened from, is destroyed.
    void TearDown() override { storage_.reset(); }

    test::TestDatabase db_;
    std::unique_ptr<Storage> storage_;
    Id user_ = 0;
};

// Fills one account in a single write, reads its document back whole, then checks each parent's
// children by count and, for keys and links, by order. Parents are matched by position, so this
// also holds the document to giving imports and recurring items in the order they were inserted.
TEST_F(AllDataDocumentTest, RowsReadAPageAtATimeLandUnderTheirParents) {
    // Counts that cross the pages the document reads (of a few hundred rows), with an empty
    // parent between full ones.
    const std::vector<int> keysPerImport = {700, 0, 301};
    const std::vector<int> daysPerItem = {0, 520, 1};
    std::vector<Id> imports, items;
    Id account = 0;
    storage_->write([&](WriteRows& rows) {
        // Emptied first, so a callback run more than once would not leave ids of an earlier run in
        // the lists.
        imports.clear();
        items.clear();
        account = rows.insertBankAccount(user_, BankAccountInput{"Courant", "B", {}, 0});
        for (std::size_t i = 0; i < keysPerImport.size(); ++i) {
            const Id id = rows.insertImportRow(
                user_,
                ImportRecord{0, user_, ImportInput{account, "f.csv", "csv", {}, 100}, 0, 0, 0});
            imports.push_back(id);
            std::vector<std::string> keys;
            // Starting at 10000 keeps every number at five digits, so the keys sort as text in the
            // order they were made: "k0-10000" up to "k0-10699". With bare numbers "k0-10" would
            // sort before "k0-9".
            for (int k = 0; k < keysPerImport[i]; ++k)
                keys.push_back("k" + std::to_string(i) + "-" + std::to_string(10000 + k));
            rows.recordImported(account, id, keys);
        }
        for (std::size_t i = 0; i < daysPerItem.size(); ++i) {
            RecurringInput r;
            r.title = "R" + std::to_string(i);
            r.categoryName = "Autre";
            r.amountCents = 100;
            r.frequency = "weekly";
            r.firstRun = r.nextRun = Date{2090, 1, 1};
            const Id id = rows.insertRecurring(user_, r);
            items.push_back(id);
            for (int d = 0; d < daysPerItem[i]; ++d)
                rows.recordOccurrence(id, addDays(Date{2010, 1, 1}, d));
        }
        // Lines, each linked by the last import.
        std::vector<LineRow> lines;
        for (int i = 0; i < 600; ++i) {
            LineRow row;
            row.userId = user_;
            row.fields.title = "Ligne " + std::to_string(i);
            row.fields.categoryName = "Autre";
            row.fields.amountCents = 100 + i;
            // Scatters the dates so that insertion order is not date order: i = 1 gives day 37, i
            // = 11 gives 407 % 400 = day 7. Since 37 and 400 share no factor, the first 400 lines
            // take each day once and the last 200 repeat days already used, which puts ties in the
            // order as well.
            row.fields.date = addDays(Date{2020, 1, 1}, (i * 37) % 400);
            row.fields.bankAccountId = account;
            lines.push_back(row);
        }
        for (const Id line : rows.insertLineRows(lines))
            rows.insertImportLink(imports.back(), LinkedLine{line, "Avant", Date{2019, 1, 1}});
        return true;
    });

    int pieces = 0;
    const auto doc = json::parse(
        wholeBody(*exports::allDataDocument(storage_->readUserData(user_), 0), &pieces));
    // The count includes the final call, so this asks for at least three pieces.
    EXPECT_GT(pieces, 2);
    ASSERT_EQ(doc["imports"].size(), keysPerImport.size());
    for (std::size_t i = 0; i < keysPerImport.size(); ++i) {
        const auto& keys = doc["imports"][i]["keys"];
        ASSERT_EQ(keys.size(), static_cast<std::size_t>(keysPerImport[i])) << "import " << i;
        for (std::size_t k = 0; k < keys.size(); ++k)
            EXPECT_EQ(keys[k], "k" + std::to_string(i) + "-" + std::to_string(10000 + k));
    }
    EXPECT_TRUE(doc["imports"][0]["links"].empty());
    EXPECT_TRUE(doc["imports"][1]["links"].empty());
    // The links follow their lines' order, which the lines' array gives.
    std::vector<std::string> linked, lines;
    for (const auto& link : doc["imports"][2]["links"]) linked.push_back(link["transaction_id"]);
    for (const auto& line : doc["transactions"]) lines.push_back(line["id"]);
    // Comparing whole lists checks the number of links, their order, and that lines sharing a date
    // come in the same order in both places.
    EXPECT_EQ(linked, lines);
    for (std::size_t k = 1; k < doc["transactions"].size(); ++k)
        EXPECT_LE(doc["transactions"][k - 1]["date"], doc["transactions"][k]["date"]);
    ASSERT_EQ(doc["recurring"].size(), daysPerItem.size());
    for (std::size_t i = 0; i < daysPerItem.size(); ++i)
        EXPECT_EQ(doc["recurring"][i]["occurrences"].size(),
                  static_cast<std::size_t>(daysPerItem[i]))
            << "item " << i;
}

TEST_F(AllDataDocumentTest, TheDocumentHoldsTheMomentItBeganAndReadsBackIntoAnEmptyAccount) {
    Id account = 0;
    storage_->write([&](WriteRows& rows) {
        account = rows.insertBankAccount(user_, BankAccountInput{"Courant", "B", {}, 1000});
        std::vector<LineRow> lines;
        for (int i = 0; i < 2000; ++i) {
            LineRow row;
            row.userId = user_;
            row.fields.title = "Ligne " + std::to_string(i);
            row.fields.categoryName = "Autre";
            row.fields.amountCents = 100;
            row.fields.date = addDays(Date{2020, 1, 1}, i % 300);
            row.fields.bankAccountId = account;
            lines.push_back(row);
        }
        rows.insertLineRows(lines);
        return true;
    });
    auto body = exports::allDataDocument(storage_->readUserData(user_), 0);
    std::string text;
    // More must remain after the first piece. Otherwise the write below would come after the
    // document was finished and the test would prove nothing.
    ASSERT_TRUE(body->next(text));
    // Written while the document is under way: a category, a line under it, and the account
    // deleted. Seen halfway, the new line would name a category the document lacks.
    storage_->write([&](WriteRows& rows) {
        const Id category = rows.insertCategory(user_, "Nouvelle");
        LineRow row;
        row.userId = user_;
        row.fields.title = "Écrite pendant l’export";
        row.fields.categoryId = category;
        row.fields.categoryName = "Nouvelle";
        row.fields.amountCents = 5;
        row.fields.date = Date{2019, 1, 1};
        rows.insertLine(row);
        rows.deleteOwned(Owned::BankAccount, user_, account);
        return true;
    });
    // The remaining pieces are appended to the same text, which is valid JSON only once next() has
    // returned false.
    while (body->next(text)) {}
    const auto doc = json::parse(text);
    EXPECT_EQ(doc["transactions"].size(), 2000u);
    EXPECT_EQ(doc["categories"].size(), 1u);
    ASSERT_EQ(doc["bank_accounts"].size(), 1u);
    // Counted rather than checked line by line, so a failure gives one message instead of up to
    // 2000.
    int detached = 0;
    for (const auto& line : doc["transactions"])
        detached += line["bank_account_id"] != doc["bank_accounts"][0]["id"];
    EXPECT_EQ(detached, 0) << "lines read after their account was deleted";

    const Id other = storage_->createUser("v@example.com", "Val", "hash", {"Alimentation"})->id;
    const auto counts = exports::importAllData(*storage_, other, text, Quotas{});
    EXPECT_EQ(counts.transactions, 2000);
    EXPECT_EQ(counts.bankAccounts, 1);
    const auto again =
        json::parse(wholeBody(*exports::allDataDocument(storage_->readUserData(other), 0)));
    EXPECT_EQ(again["transactions"].size(), 2000u);
    // The opening 1000 less 2000 lines of 100 makes -199000 cents, so both the opening balance and
    // the lines' tie to their account must have come through. The lines end in October 2020, well
    // before the date asked for.
    EXPECT_EQ(storage_->listBankAccounts(other, Date{2030, 1, 1}).at(0).balanceCents,
              1000 - 2000 * 100);
}

}  // namespace
}  // namespace mivelo::server
