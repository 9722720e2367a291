// SPDX-License-Identifier: GPL-3.0-or-later
// Seeds a running mivelo-server through its API: one user with accounts, categories, recurring
// items and N transactions spread over several years. Prints the user's token on the last line.
//
//   mivelo_server_seed --port 8750 --email bench@example.com --transactions 10000 --years 5
//
// With --demo, seeds instead a year of everyday life ending today (salary, rent, groceries,
// subscriptions, fuel, outings, a transfer to savings each month), to look at the client with.
//
//   mivelo_server_seed --port 8750 --email demo@exemple.fr --password motdepasse --demo

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <map>
#include <tuple>
#include <random>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/http_client.h"

using mivelo::server::test::HttpClient;
using nlohmann::json;

namespace {

// Returns the word after the first occurrence of `name`. The bound `i + 1 < argc` means a flag
// given last, with no value behind it, yields the fallback instead of reading past the arguments.
std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

// Pads with zeros, so 2026, 3, 7 gives "2026-03-07". The buffer has room for those ten characters
// and the terminator.
std::string dateKey(int year, int month, int day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

struct Day {
    int year, month, day;
};

// The day is the UTC one, because the system clock is floored to days without any time zone.
// Around midnight it can differ from the local calendar day.
Day today() {
    const std::chrono::year_month_day ymd{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

// `month` must be 1 to 12, since it indexes the table. A century is a leap year only when
// divisible by 400: February has 29 days in 2000 and 2024, but 28 in 1900.
int daysIn(int year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// Returns the exit status of the process. A refused account stops at once, since the later
// requests need its id; later refusals of transactions, transfers and recurring items are counted
// so that the rest is still sent, and any of them makes the result 1.
int seedDemo(const HttpClient& http, const std::string& token) {
    std::map<std::string, std::string> banks;
    for (auto [name, bank, balance] : {std::tuple{"Compte courant", "Banque Verte", 1850.0},
                                       std::tuple{"Livret A", "Banque Verte", 4200.0},
                                       std::tuple{"Compte joint", "Caisse du Port", 640.0}}) {
        auto r =
            http.post("/api/banks",
                      {{"name", name}, {"bank_name", bank}, {"initial_balance", balance}}, token);
        if (r.status != 201) return 1;
        banks[name] = r.json()["id"];
    }
    std::map<std::string, std::string> categories;
    for (const char* name : {"Loisirs", "Santé", "Shopping"})
        http.post("/api/categories", {{"name", name}}, token);
    // Reading the list back after the posts gives the ids of the categories just created together
    // with those the user already had, so the replies to the posts need not be kept.
    for (const auto& c : http.get("/api/categories", token).json()) categories[c["name"]] = c["id"];

    int refused = 0;
    // Posts one line and counts a refusal. An expense whose category is unknown creates it first
    // and remembers the id, so "Logement" is posted at most once. An income goes out with a null
    // category: the name passed for it, such as "Revenus", is never sent nor added to the map.
    auto add = [&](const std::string& title, const char* category, double amount, bool income,
                   const Day& d, const std::string& bank) {
        if (!income && !categories.count(category)) {
            auto r = http.post("/api/categories", {{"name", category}}, token);
            categories[category] = r.json()["id"];
        }
        auto r = http.post("/api/transactions",
                           {{"title", title},
                            {"category_id", income ? json(nullptr) : json(categories[category])},
                            {"amount", amount},
                            {"is_income", income},
                            {"transaction_date", dateKey(d.year, d.month, d.day)},
                            {"bank_account_id", bank}},
                           token);
        if (r.status != 201) ++refused;
    };

    // The fixed seed repeats the same amounts from one run to the next on the same day with the
    // same standard library. A line skipped in the current month draws no number.
    std::mt19937 random(2026);
    // Rounds to whole cents: a draw of 61.2374 becomes 6123.74, then 6124, then 61.24.
    auto cents = [&](double low, double high) {
        return std::round(std::uniform_real_distribution<double>(low, high)(random) * 100) / 100;
    };
    const Day now = today();
    const std::string current = banks["Compte courant"], joint = banks["Compte joint"];
    // Walks from eleven months ago to the current month, so the lines are created month by month,
    // oldest month first.
    for (int back = 11; back >= 0; --back) {
        // Going back past January borrows a year: in March, `back` = 11 gives -8, which becomes
        // April of the previous year.
        int year = now.year, month = now.month - back;
        while (month < 1) month += 12, --year;
        // The current month ends today, so no line is dated in the future. Past months run to
        // their real last day.
        const int last = back == 0 ? now.day : daysIn(year, month);
        auto on = [&](int day) { return Day{year, month, std::min(day, last)}; };
        // Tells whether the day has been reached. Past months have at least 28 days and the latest
        // day used below is 27, so only the current month can skip lines.
        auto when = [&](int day) { return day <= last; };
        if (when(1)) add("Salaire", "Revenus", 2480.00, true, on(1), current);
        if (when(3)) add("Loyer", "Logement", 820.00, false, on(3), current);
        if (when(5)) add("Électricité", "Logement", cents(48, 95), false, on(5), current);
        if (when(8)) add("Forfait mobile", "Abonnement", 14.99, false, on(8), current);
        if (when(12)) add("Plateforme vidéo", "Abonnement", 13.49, false, on(12), current);
        // Food falls on days 2, 9, 16 and 23, alternating between the two titles, and is the only
        // spending charged to the joint account.
        for (int week = 0; week < 4; ++week) {
            const int day = 2 + week * 7;
            if (when(day))
                add(week % 2 ? "Marché" : "Supermarché", "Alimentation", cents(35, 110), false,
                    on(day), joint);
        }
        if (when(10)) add("Plein d’essence", "Transport", cents(55, 75), false, on(10), current);
        if (when(24)) add("Plein d’essence", "Transport", cents(55, 75), false, on(24), current);
        if (when(15)) add("Pass navigo", "Transport", 86.40, false, on(15), current);
        if (when(18)) add("Restaurant", "Loisirs", cents(28, 72), false, on(18), current);
        // The next three lines vary the months: even ones here, then March, June, September and
        // December, then January, May and September for the refund.
        if (when(21) && month % 2 == 0)
            add("Pharmacie", "Santé", cents(8, 35), false, on(21), current);
        if (when(26) && month % 3 == 0)
            add("Vêtements", "Shopping", cents(40, 140), false, on(26), current);
        if (when(27) && month % 4 == 1)
            add("Remboursement santé", "Revenus", cents(20, 60), true, on(27), current);
        // Moving money between two of the user's own accounts has its own endpoint, so this
        // bypasses `add` and counts its refusal itself.
        if (when(6)) {
            auto r = http.post("/api/transfers",
                               {{"transfer_type", "bank_to_bank"},
                                {"source_bank_account_id", current},
                                {"destination_bank_account_id", banks["Livret A"]},
                                {"amount", 150.0},
                                {"transfer_date", dateKey(year, month, 6)},
                                {"description", "Épargne du mois"}},
                               token);
            if (r.status != 201) ++refused;
        }
    }
    // These repeat the title, amount and day of three charges from the loop above. They must come
    // after it, because `add` is what puts the ids of "Logement" and "Abonnement" in the map.
    for (auto [title, category, amount, day] :
         {std::tuple{"Loyer", "Logement", 820.0, 3},
          std::tuple{"Forfait mobile", "Abonnement", 14.99, 8},
          std::tuple{"Plateforme vidéo", "Abonnement", 13.49, 12}}) {
        // The first run is in the month after the current one, with December rolling over: in
        // December 2026 the rent starts on 2027-01-03.
        const std::string runDate = dateKey(now.month == 12 ? now.year + 1 : now.year,
                                            now.month == 12 ? 1 : now.month + 1, day);
        auto r = http.post("/api/recurring",
                           {{"title", title},
                            {"category_id", categories[category]},
                            {"amount", amount},
                            {"is_income", false},
                            {"frequency", "monthly"},
                            {"day_of_month", day},
                            {"first_run", runDate},
                            {"next_run", runDate},
                            {"end_date", nullptr},
                            {"bank_account_id", current},
                            {"is_active", true}},
                           token);
        if (r.status != 201) ++refused;
    }
    // Messages go to the error stream and the token alone to standard output, where it is written
    // only when no refusal was counted.
    if (refused > 0) {
        std::cerr << refused << " request(s) refused while seeding\n";
        return 1;
    }
    std::cerr << "seeded a year of demo data\n";
    std::cout << token << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = std::atoi(arg(argc, argv, "--port", "8750").c_str());
    const std::string email = arg(argc, argv, "--email", "bench@example.com");
    const std::string password = arg(argc, argv, "--password", "bench-password");
    const int count = std::atoi(arg(argc, argv, "--transactions", "10000").c_str());
    // At least 1, because `years * 336` is a divisor below. Text that is not a number reads as 0
    // and so becomes 1 as well.
    const int years = std::max(1, std::atoi(arg(argc, argv, "--years", "5").c_str()));
    // Without at least one worker no transaction would be sent.
    const int threads = std::max(1, std::atoi(arg(argc, argv, "--threads", "4").c_str()));
    const HttpClient http(port, std::chrono::seconds(30));

    // Registration is tried first and login is the fallback, so a second run with the same email
    // and password adds its data to the existing user. The status test below accepts 200 and 201
    // because the reply can come from either request.
    auto reg = http.post("/api/auth/register",
                         {{"email", email}, {"password", password}, {"first_name", "Banc"}});
    if (reg.status != 201)
        reg = http.post("/api/auth/login", {{"email", email}, {"password", password}});
    if (reg.status != 200 && reg.status != 201) {
        std::cerr << "sign-in failed: " << reg.status << " " << reg.body << "\n";
        return 1;
    }
    const std::string token = reg.json()["token"];
    // `--demo` takes no value, so `arg` would miss it in last place; the whole command line is
    // searched instead. This happens after sign-in because the demo needs the token, and it leaves
    // the transaction, year and thread counts unused.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--demo") return seedDemo(http, token);

    std::vector<std::string> banks;
    for (const char* name : {"Compte courant", "Livret A", "Compte joint"}) {
        auto r = http.post("/api/banks",
                           {{"name", name}, {"bank_name", "Banque"}, {"initial_balance", 1500.0}},
                           token);
        banks.push_back(r.json()["id"]);
    }
    std::vector<std::string> categories;
    // The transfer category files own-account transfer lines only: a plain line naming it is refused.
    for (const auto& c : http.get("/api/categories", token).json())
        if (c["name"] != "Transfert bancaire") categories.push_back(c["id"]);
    for (const char* name : {"Loisirs", "Santé", "Vacances", "Cadeaux", "Animaux"}) {
        auto r = http.post("/api/categories", {{"name", name}}, token);
        categories.push_back(r.json()["id"]);
    }
    // Item 0 is the only income; items 0, 3, 6 and 9 are weekly, the others monthly. The days of
    // the month go 1, 4, 7 up to 28, so they exist in every month. Both run dates lie far ahead.
    for (int i = 0; i < 10; ++i) {
        http.post("/api/recurring",
                  {{"title", "Prélèvement " + std::to_string(i)},
                   {"category_id", categories[static_cast<std::size_t>(i) % categories.size()]},
                   {"amount", 10.0 + i},
                   {"is_income", i == 0},
                   {"frequency", i % 3 == 0 ? "weekly" : "monthly"},
                   {"day_of_month", 1 + (i * 3) % 28},
                   {"first_run", "2099-01-01"},
                   {"next_run", "2099-01-01"},
                   {"end_date", nullptr},
                   {"bank_account_id", banks[static_cast<std::size_t>(i) % banks.size()]},
                   {"is_active", true}},
                  token);
    }

    // Shared by all workers: `next` hands out transaction numbers and `failed` gathers refusals.
    // Both are atomic because the threads change them without a lock.
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> workers;
    // The range ends in 2025 whatever the current date: 5 years cover 2021 to 2025.
    const int startYear = 2025 - years + 1;
    for (int t = 0; t < threads; ++t) {
        // Captures by reference, which holds because every worker is joined before these locals go
        // away.
        workers.emplace_back([&] {
            // Each `next++` gives a number to exactly one worker, so none is sent twice or
            // skipped, and a faster worker simply takes more. The order of arrival at the server
            // is not fixed.
            for (int i = next++; i < count; i = next++) {
                // A year counts as 12 months of 28 days, 336 in all, so every date built is valid.
                // With 5 years the days wrap after 1680 transactions.
                const int dayIndex = i % (years * 336);
                // For 5 years, index 400 gives year 2022, month 1 + 14 % 12 = 3 and day 1 + 8 = 9,
                // so 2022-03-09.
                const std::string date = dateKey(startYear + dayIndex / 336,
                                                 1 + (dayIndex / 28) % 12, 1 + dayIndex % 28);
                const bool income = i % 10 == 0;
                // Everything derives from `i`, so the contents do not depend on the thread count.
                // Amounts climb from 5.00 to 253.75 in steps of 1.25, then start again; accounts
                // and expense categories are taken in rotation.
                auto r = http.post(
                    "/api/transactions",
                    {{"title", "Opération " + std::to_string(i)},
                     {"category_id",
                      income ? json(nullptr)
                             : json(categories[static_cast<std::size_t>(i) % categories.size()])},
                     {"amount", 5.0 + (i % 200) * 1.25},
                     {"is_income", income},
                     {"transaction_date", date},
                     {"bank_account_id", banks[static_cast<std::size_t>(i) % banks.size()]}},
                    token);
                if (r.status != 201) ++failed;
            }
        });
    }
    // All workers must have finished before `failed` is read, or late refusals would be missed.
    for (auto& w : workers) w.join();
    if (failed > 0) {
        std::cerr << failed << " transaction(s) refused while seeding\n";
        return 1;
    }
    std::cerr << "seeded " << count << " transactions for " << email << "\n";
    std::cout << token << "\n";
    return 0;
}
