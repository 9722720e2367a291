// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mivelo::server {

namespace {

// Finds the address a request counts against and the key it is throttled by. Addresses and blocks
// are parsed into one 16-byte form, with IPv4 behind a fixed prefix, so a single bitwise
// comparison serves both families. clientAddress uses it to walk the forwarded list back through
// the trusted proxies. A bad block in a list throws, while a bad address in a request falls back
// to the text at hand.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

bool IpAddress::isV4() const {
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin());
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // 45 characters is the longest text form of an IPv6 address, with an IPv4 tail. The empty case
    // also covers "[]".
    if (text.empty() || text.size() > 45) return std::nullopt;
    // inet_pton needs a NUL-terminated string, which a string_view does not promise.
    const std::string s(text);
    IpAddress a;
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes.begin());
        std::memcpy(a.bytes.data() + 12, &v4, 4);
        return a;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(a.bytes.data(), &v6, 16);
        return a;
    }
    return std::nullopt;
}

bool AddressBlock::contains(const IpAddress& a) const {
    int bits = prefixBits;
    // A prefix of 0 compares nothing and so contains every address. With 116 bits, bytes 0 to 13
    // are compared whole and byte 14 under the mask 0xf0.
    for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((a.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
    }
    return true;
}

std::optional<AddressBlock> AddressBlock::parse(std::string_view text) {
    text = trimmed(text);
    const auto slash = text.find('/');
    auto address = IpAddress::parse(text.substr(0, slash));
    if (!address) return std::nullopt;
    AddressBlock block{*address, 128};
    if (slash == std::string_view::npos) return block;
    const auto digits = text.substr(slash + 1);
    // Three digits at most also keep the sum below from overflowing.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int bits = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        bits = bits * 10 + (c - '0');
    }
    const int max = address->isV4() ? 32 : 128;
    if (bits > max) return std::nullopt;
    block.prefixBits = address->isV4() ? 96 + bits : bits;
    return block;
}

std::vector<AddressBlock> parseAddressBlocks(const std::vector<std::string>& items) {
    std::vector<AddressBlock> out;
    for (const auto& item : items) {
        std::size_t i = 0;
        while (i <= item.size()) {
            const auto end = item.find_first_of(", ", i);
            const auto piece = std::string_view(item).substr(
                i, (end == std::string::npos ? item.size() : end) - i);
            // Each separator ends a piece, so "a, b" gives an empty one between the comma and the
            // space.
            if (!piece.empty()) {
                auto block = AddressBlock::parse(piece);
                if (!block) throw std::invalid_argument(std::string(piece));
                out.push_back(*block);
            }
            if (end == std::string::npos) break;
            i = end + 1;
        }
    }
    return out;
}

std::string throttleKey(const std::string& address) {
    const auto a = IpAddress::parse(address);
    if (!a) return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->isV4()) {
        ::inet_ntop(AF_INET, a->bytes.data() + 12, text, sizeof text);
        return text;
    }
    in6_addr prefix{};
    // Bytes are in network order, so the first eight are the /64: "2001:db8:1:2:3::4" becomes
    // "2001:db8:1:2::/64".
    std::memcpy(&prefix, a->bytes.data(), 8);  // the /64, the rest zero
    ::inet_ntop(AF_INET6, &prefix, text, sizeof text);
    return std::string(text) + "/64";
}

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<AddressBlock>& trustedProxies) {
    auto trusted = [&](const IpAddress& a) {
        for (const auto& block : trustedProxies)
            if (block.contains(a)) return true;
        return false;
    };
    const auto peerAddress = IpAddress::parse(peer);
    // Any client can send the header, so it counts only when a trusted proxy delivered it.
    if (!peerAddress || !trusted(*peerAddress)) return peer;
    std::string client = peer;
    while (!forwardedFor.empty()) {
        const auto comma = forwardedFor.rfind(',');
        const auto hop =
            comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
        forwardedFor =
            comma == std::string_view::npos ? std::string_view{} : forwardedFor.substr(0, comma);
        const auto address = IpAddress::parse(hop);
        if (!address) break;
        client = std::string(trimmed(hop));
        // The hop has parsed, so an opening bracket here has its closing one.
        if (!client.empty() && client.front() == '[') client = client.substr(1, client.size() - 2);
        // When every hop is trusted, the loop runs out and the leftmost one is returned.
        if (!trusted(*address)) break;
    }
    return client;
}

}  // namespace mivelo::server
