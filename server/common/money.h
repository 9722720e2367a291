// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace mivelo::server {

// Largest amount accepted anywhere, in cents (one billion euros).
inline constexpr std::int64_t kMaxAmountCents = 100'000'000'000LL;

// Cents of an amount sent as a JSON number. The amount is read in its shortest decimal form (the
// digits the client wrote), then rounded to the cent, halves away from zero: 0.125 gives 13 cents
// and 1.005 gives 101. Not finite, or beyond the maximum: no value.
std::optional<std::int64_t> amountToCents(double amount);
double centsToAmount(std::int64_t cents);

}  // namespace mivelo::server
