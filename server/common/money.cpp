// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/money.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace mivelo::server {

// Converts between amounts in euros and whole cents, working on the decimal digits rather than
// multiplying the double, so that binary error cannot tip the rounding.
std::optional<std::int64_t> amountToCents(double amount) {
    if (!std::isfinite(amount)) return std::nullopt;
    // Bounds the digits summed below. The extra 1.0 lets through amounts just over the maximum
    // that still round down to it; the exact test comes last.
    if (std::fabs(amount) > static_cast<double>(kMaxAmountCents) / 100.0 + 1.0) return std::nullopt;
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(amount), std::chars_format::fixed);
    if (res.ec != std::errc{}) return std::nullopt;
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    std::int64_t cents = 0;
    for (char c : whole) cents = cents * 10 + (c - '0');
    // Missing decimals count as zero: 2.5 gives 2, then 25, then 250.
    for (std::size_t i = 0; i < 2; ++i)
        cents = cents * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    if (fraction.size() > 2 && fraction[2] >= '5') ++cents;  // halves and above go away from zero
    if (cents > kMaxAmountCents) return std::nullopt;
    // The digits came from the absolute value, so the sign is put back here.
    return amount < 0 ? -cents : cents;
}

double centsToAmount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace mivelo::server
