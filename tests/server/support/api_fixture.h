// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tests/server/support/server_process.h"

namespace mivelo::server::test {

// One server for the whole suite; each test signs up users of its own.
class ApiTest : public ::testing::Test {
protected:
    // All tests of a suite talk to this one process, so rows left by one test are still there for
    // the next. The helpers below dereference server_ unchecked, so they may run only between
    // these two calls.
    static void SetUpTestSuite() { server_ = std::make_unique<ServerProcess>(); }
    static void TearDownTestSuite() { server_.reset(); }

    static ServerProcess& server() { return *server_; }
    static HttpClient http() { return server_->client(); }
    static std::string newEmail() {
        static std::atomic<int> counter{0};
        return "user" + std::to_string(++counter) + "@example.com";
    }
    static std::string newUser() { return server_->registerUser(newEmail()); }

    // Creates a row and gives its id ("" and a test failure otherwise).
    static std::string create(const std::string& path, const nlohmann::json& body,
                              const std::string& token) {
        auto r = http().post(path, body, token);
        // A gtest ASSERT cannot be used in a function that returns a value, so the run goes on
        // after a failure and the return below must cope with an error body.
        EXPECT_TRUE(r.status == 201 || r.status == 200) << path << " " << r.status << " " << r.body;
        auto j = r.json();
        return j.is_object() && j.contains("id") && j["id"].is_string() ? j["id"].get<std::string>()
                                                                        : std::string();
    }
    static nlohmann::json list(const std::string& path, const std::string& token) {
        auto r = http().get(path, token);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        auto j = r.json();
        EXPECT_TRUE(j.is_array()) << r.body;
        // An error reply reads as an empty list, so that a test fails on its checks, not on a throw.
        return j.is_array() ? j : nlohmann::json::array();
    }
    static nlohmann::json findById(const nlohmann::json& items, const std::string& id) {
        // Each item must be an object, since value() throws on any other kind of JSON.
        for (const auto& item : items)
            if (item.value("id", "") == id) return item;
        // Becomes a JSON null, which callers can tell from a row with is_null().
        return nullptr;
    }
    static nlohmann::json transaction(const std::string& title, double amount,
                                      const std::string& date, const nlohmann::json& bank = nullptr,
                                      bool income = false,
                                      const nlohmann::json& category = nullptr) {
        // Each inner pair starts with a string, so nlohmann::json builds an object, not an array.
        // A bank or category left out is sent as null.
        return {{"title", title},      {"category_id", category},  {"amount", amount},
                {"is_income", income}, {"transaction_date", date}, {"bank_account_id", bank}};
    }
    static nlohmann::json recurring(const std::string& title, const std::string& nextRun,
                                    const nlohmann::json& bank = nullptr,
                                    const nlohmann::json& endDate = nullptr) {
        // The one date fills both first_run and next_run, while day_of_month stays 31 whatever day
        // that date falls on.
        return {{"title", title},          {"category_id", nullptr}, {"amount", 700.0},
                {"is_income", false},      {"frequency", "monthly"}, {"day_of_month", 31},
                {"first_run", nextRun},    {"next_run", nextRun},    {"end_date", endDate},
                {"bank_account_id", bank}, {"is_active", true}};
    }

    // Inline, so that every test source including this header shares one definition.
    static inline std::unique_ptr<ServerProcess> server_;
};

}  // namespace mivelo::server::test
