// Seeds a running mivelo-server through its API: one user with accounts, categories, recurring
// items and N transactions spread over several years. Prints the user's token on the last line.
//
//   mivelo_server_seed --port 8750 --email bench@example.com --transactions 10000 --years 5

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/http_client.h"

using mivelo::server::test::HttpClient;
using nlohmann::json;

namespace {

std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

std::string dateKey(int year, int month, int day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = std::atoi(arg(argc, argv, "--port", "8750").c_str());
    const std::string email = arg(argc, argv, "--email", "bench@example.com");
    const std::string password = arg(argc, argv, "--password", "bench-password");
    const int count = std::atoi(arg(argc, argv, "--transactions", "10000").c_str());
    const int years = std::max(1, std::atoi(arg(argc, argv, "--years", "5").c_str()));
    const int threads = std::max(1, std::atoi(arg(argc, argv, "--threads", "4").c_str()));
    const HttpClient http(port, std::chrono::seconds(30));

    auto reg = http.post("/api/auth/register", {{"email", email}, {"password", password}, {"first_name", "Banc"}});
    if (reg.status != 201) reg = http.post("/api/auth/login", {{"email", email}, {"password", password}});
    if (reg.status != 200 && reg.status != 201) {
        std::cerr << "sign-in failed: " << reg.status << " " << reg.body << "\n";
        return 1;
    }
    const std::string token = reg.json()["token"];

    std::vector<std::string> banks;
    for (const char* name : {"Compte courant", "Livret A", "Compte joint"}) {
        auto r = http.post("/api/banks", {{"name", name}, {"bank_name", "Banque"}, {"initial_balance", 1500.0}}, token);
        banks.push_back(r.json()["id"]);
    }
    std::vector<std::string> categories;
    for (const auto& c : http.get("/api/categories", token).json()) categories.push_back(c["id"]);
    for (const char* name : {"Loisirs", "Santé", "Vacances", "Cadeaux", "Animaux"}) {
        auto r = http.post("/api/categories", {{"name", name}}, token);
        categories.push_back(r.json()["id"]);
    }
    for (int i = 0; i < 10; ++i) {
        http.post("/api/recurring",
                  {{"title", "Prélèvement " + std::to_string(i)}, {"category_id", categories[static_cast<std::size_t>(i) % categories.size()]},
                   {"amount", 10.0 + i}, {"is_income", i == 0}, {"frequency", i % 3 == 0 ? "weekly" : "monthly"},
                   {"day_of_month", 1 + (i * 3) % 28}, {"first_run", "2099-01-01"}, {"next_run", "2099-01-01"},
                   {"end_date", nullptr}, {"bank_account_id", banks[static_cast<std::size_t>(i) % banks.size()]},
                   {"is_active", true}},
                  token);
    }

    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> workers;
    const int startYear = 2025 - years + 1;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                const int dayIndex = i % (years * 336);
                const std::string date = dateKey(startYear + dayIndex / 336, 1 + (dayIndex / 28) % 12, 1 + dayIndex % 28);
                const bool income = i % 10 == 0;
                auto r = http.post("/api/transactions",
                                   {{"title", "Opération " + std::to_string(i)},
                                    {"category_id", income ? json(nullptr) : json(categories[static_cast<std::size_t>(i) % categories.size()])},
                                    {"amount", 5.0 + (i % 200) * 1.25}, {"is_income", income}, {"transaction_date", date},
                                    {"bank_account_id", banks[static_cast<std::size_t>(i) % banks.size()]}},
                                   token);
                if (r.status != 201) ++failed;
            }
        });
    }
    for (auto& w : workers) w.join();
    if (failed > 0) {
        std::cerr << failed << " transaction(s) refused while seeding\n";
        return 1;
    }
    std::cerr << "seeded " << count << " transactions for " << email << "\n";
    std::cout << token << "\n";
    return 0;
}
