// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/common/date.h"
#include "server/storage/records.h"

namespace mivelo::server {

// A request body read as a JSON object. Each accessor checks one field and throws a 400 ApiError
// whose French message names the field.
class JsonBody {
public:
    explicit JsonBody(const std::string& text);

    // Trimmed, not empty, at most maxLength characters.
    std::string requiredText(const char* key, std::size_t maxLength) const;
    // Trimmed; missing or null gives `fallback`.
    std::string optionalText(const char* key, const std::string& fallback,
                             std::size_t maxLength) const;
    // Trimmed; missing, null or blank gives no value.
    std::optional<std::string> nullableText(const char* key, std::size_t maxLength) const;
    // A password: a string taken as sent, not trimmed.
    std::string secret(const char* key) const;
    // An id as a string of digits (or an integer); missing, null or "" gives no value.
    std::optional<Id> nullableId(const char* key) const;
    Id requiredId(const char* key) const;
    // Cents of a number greater than zero.
    std::int64_t positiveAmount(const char* key) const;
    // Cents of any finite number within the limits (an account may start overdrawn).
    std::int64_t signedAmount(const char* key, std::int64_t fallback) const;
    bool flag(const char* key, bool fallback) const;
    int integer(const char* key, int min, int max, int fallback) const;
    Date date(const char* key) const;
    std::optional<Date> nullableDate(const char* key) const;
    // "YYYY-MM", a month of the dates a request may carry; missing, null or blank: no value.
    Month month(const char* key) const;
    std::optional<Month> nullableMonth(const char* key) const;
    bool has(const char* key) const;
    // The whole object, for the fields no accessor reads (nested objects, lists).
    const nlohmann::json& json() const { return value_; }

private:
    const nlohmann::json* find(const char* key) const;
    nlohmann::json value_;
};

}  // namespace mivelo::server
