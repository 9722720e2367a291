// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo::server {

// An IPv4 or IPv6 address; IPv4 is held in its IPv4-mapped IPv6 form so both compare alike.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};
    bool isV4() const;
    static std::optional<IpAddress> parse(
        std::string_view text);  // also "[::1]" and "::ffff:1.2.3.4"
};

// An address block "192.0.2.0/24", "2001:db8::/32", or a single address.
struct AddressBlock {
    IpAddress base;
    int prefixBits = 128;  // over the 128-bit form
    bool contains(const IpAddress& a) const;
    static std::optional<AddressBlock> parse(std::string_view text);
};

// Comma- or space-separated blocks; throws std::invalid_argument naming the first bad one.
std::vector<AddressBlock> parseAddressBlocks(const std::vector<std::string>& items);

// The key a client is throttled by: the IPv4 address, or the /64 of an IPv6 address (one
// subscriber usually holds a whole /64). Unparsable text is kept as it is.
std::string throttleKey(const std::string& address);

// The address a request is attributed to. X-Forwarded-For is read only when the peer is one of
// `trustedProxies`, from its right end, skipping further trusted proxies: the first address that is
// not a trusted proxy is the client. Anything unparsable stops the walk at the last good address.
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<AddressBlock>& trustedProxies);

}  // namespace mivelo::server
