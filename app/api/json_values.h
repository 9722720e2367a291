// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace mivelo {

using Json = nlohmann::json;  // a decoded reply value
using JsonBody =
    nlohmann::ordered_json;  // a request body: keys keep the order they were inserted in

// Text form of a JSON value: a string unchanged, an integer in decimal digits, a floating number
// as shortestDoubleText writes it ("12.0"), "true"/"false", "null" for null, and the compact JSON
// text for arrays and objects (empty for one nested more than 512 levels deep, which cannot be
// written safely).
QString jsonTextForm(const Json& value);

// Shortest text that reads back to the same double. From 1e-6 up to (but excluding) 1e21 in size it
// is plain decimal notation with at least one decimal ("12.0", "0.000001", "100000000000000000000.0");
// outside that range it is the digits with an exponent ("1e+21", "1.5e-7"), so that a value far from
// the amounts of a budget never turns into hundreds of digits. NaN and the infinities are written
// "NaN", "Infinity" and "-Infinity".
QString shortestDoubleText(double value);

}  // namespace mivelo
