// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/storage/records.h"

namespace mivelo::server {

// Records as the client reads them: ids as strings, amounts in euros, dates "YYYY-MM-DD".
nlohmann::json idJson(const std::optional<Id>& id);
nlohmann::json toJson(const User& user);
nlohmann::json toJson(const Category& category);
nlohmann::json toJson(const BankAccount& account);
nlohmann::json toJson(const Transaction& transaction);
nlohmann::json toJson(const RecurringItem& item);

// The same text as toJson(transaction).dump(), written straight into `out` (long lists are sent
// often and building a JSON tree per line costs ten times more).
void appendJson(std::string& out, const Transaction& transaction);

}  // namespace mivelo::server
