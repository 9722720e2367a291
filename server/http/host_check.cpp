// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/host_check.h"

#include <cctype>

#include "server/common/client_address.h"

namespace mivelo::server {

namespace {

// Reduces a Host header to a bare lowercase name, then matches it against the configured public
// hosts or, when there are none, against loopback names and addresses. A header that is empty or
// malformed is refused whenever either restriction is on.
std::string_view trimmedHeader(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool hostAllowed(std::string_view header, const std::vector<std::string>& publicHosts,
                 bool loopbackOnly) {
    if (publicHosts.empty() && !loopbackOnly) return true;
    header = trimmedHeader(header);
    std::string_view name;
    if (!header.empty() && header.front() == '[') {
        // "[::1]:8080" has its bracket at 4, so the name is "::1" and the rest ":8080"; anything
        // but a colon after the bracket is refused.
        const auto close = header.find(']');
        if (close == std::string_view::npos) return false;
        name = header.substr(1, close - 1);
        const auto rest = header.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
    } else {
        const auto colon = header.find(':');
        name = header.substr(0, colon);
        // A second colon means an IPv6 address without brackets, where the port can't be told
        // apart.
        if (colon != std::string_view::npos &&
            header.find(':', colon + 1) != std::string_view::npos)
            return false;
    }
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty()) return false;
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!publicHosts.empty()) {
        // Entries are compared as they stand, so they must be lowercase without a final dot. With
        // a list set, localhost passes only if listed.
        for (const auto& host : publicHosts)
            if (host == lower) return true;
        return false;
    }
    if (lower == "localhost") return true;
    const auto address = IpAddress::parse(lower);
    if (!address) return false;
    static const auto v4Loopback = AddressBlock::parse("127.0.0.0/8");
    static const auto v6Loopback = AddressBlock::parse("::1");
    return v4Loopback->contains(*address) || v6Loopback->contains(*address);
}

}  // namespace mivelo::server
