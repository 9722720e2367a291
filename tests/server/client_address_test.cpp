// SPDX-License-Identifier: GPL-3.0-or-later
// Who a request is attributed to, and which names it may be addressed to.

#include <gtest/gtest.h>

#include "server/common/client_address.h"
#include "server/http/host_check.h"

namespace mivelo::server {
namespace {

// The key is compared as text, so its exact spelling counts: lower case, zeros shortened to "::",
// and the "/64" suffix for IPv6.
struct KeyCase {
    const char* address;
    const char* key;
};

class ThrottleKeyTest : public ::testing::TestWithParam<KeyCase> {};

// One subscriber commonly holds a whole /64, so addresses that differ only in their last 64 bits
// must share a key.
TEST_P(ThrottleKeyTest, IPv6IsKeyedByItsSlash64AndIPv4ByItself) {
    EXPECT_EQ(throttleKey(GetParam().address), GetParam().key);
}

// "2001:DB8:1:2:0:0:0:7" keeps its first four groups and becomes "2001:db8:1:2::/64". A mapped
// IPv4 address must be unwrapped first: its leading 64 bits are all zero, so every such client
// would otherwise share the key "::/64" with "::1". Text that is not an address is its own key.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ThrottleKeyTest,
    ::testing::Values(KeyCase{"203.0.113.9", "203.0.113.9"},
                      KeyCase{"2001:db8:1:2::1", "2001:db8:1:2::/64"},
                      KeyCase{"2001:db8:1:2:ffff:ffff:ffff:ffff",
                              "2001:db8:1:2::/64"},                          // same subscriber
                      KeyCase{"2001:DB8:1:2:0:0:0:7", "2001:db8:1:2::/64"},  // other spelling
                      KeyCase{"2001:db8:1:3::1", "2001:db8:1:3::/64"},       // next /64
                      KeyCase{"::ffff:198.51.100.4", "198.51.100.4"},        // mapped IPv4
                      KeyCase{"::1", "::/64"}, KeyCase{"pas une adresse", "pas une adresse"}));

struct ForwardCase {
    const char* name;
    const char* peer;
    const char* forwardedFor;
    const char* client;
};

class ClientAddressTest : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ClientAddressTest, ForwardedForIsReadOnlyFromTrustedProxies) {
    // One string may hold several blocks separated by commas, and an address without a prefix
    // length covers itself alone.
    const auto proxies = parseAddressBlocks({"10.0.0.0/8, 2001:db8:ff::/48", "192.0.2.7"});
    EXPECT_EQ(clientAddress(GetParam().peer, GetParam().forwardedFor, proxies), GetParam().client);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ClientAddressTest,
    ::testing::Values(
        ForwardCase{"UntrustedPeerIsTheClient", "203.0.113.5", "198.51.100.1", "203.0.113.5"},
        ForwardCase{"TrustedPeerNamesTheClient", "10.1.2.3", "198.51.100.1", "198.51.100.1"},
        ForwardCase{"SingleTrustedAddress", "192.0.2.7", "198.51.100.1", "198.51.100.1"},
        ForwardCase{"NeighbourOfTrustedAddressIsNot", "192.0.2.8", "198.51.100.1", "192.0.2.8"},
        ForwardCase{"TrustedIPv6Block", "2001:db8:ff:12::1", "2001:db8:5::9", "2001:db8:5::9"},
        // The client wrote the left part itself: only the hop our proxy added counts.
        ForwardCase{"ForgedLeftPartIgnored", "10.0.0.1", "1.2.3.4, 198.51.100.1", "198.51.100.1"},
        ForwardCase{"ChainOfTrustedProxies", "10.0.0.1", "198.51.100.1, 10.0.0.2", "198.51.100.1"},
        ForwardCase{"BracketedIPv6", "10.0.0.1", "[2001:db8::5]", "2001:db8::5"},
        ForwardCase{"GarbageKeepsThePeer", "10.0.0.1", "<script>", "10.0.0.1"},
        ForwardCase{"EmptyHeaderKeepsThePeer", "10.0.0.1", "", "10.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressBlockTest, BadBlocksAreRefusedByName) {
    // IPv4 prefixes end at 32 and IPv6 ones at 128, so 33 and 129 are one too many. The
    // exception's message must be the refused text and nothing more.
    for (const char* bad :
         {"10.0.0.0/33", "2001:db8::/129", "10.0.0/8", "nulle-part", "10.0.0.0/"}) {
        try {
            parseAddressBlocks({bad});
            // Reached only if nothing was thrown; without it an accepted block would pass
            // unnoticed.
            ADD_FAILURE() << bad << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), bad);
        }
    }
}

struct HostCase {
    const char* host;
    bool publicOnly;  // checked against the public name, else as a loopback-only server
    bool allowed;
};

class HostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTest, OnlyTheServersOwnNamesPass) {
    const std::vector<std::string> names = {"budget.example.org"};
    const auto& c = GetParam();
    // The two modes exclude each other here: either a public name is set and loopback is off, or
    // the list is empty and loopback is on.
    EXPECT_EQ(hostAllowed(c.host, c.publicOnly ? names : std::vector<std::string>{}, !c.publicOnly),
              c.allowed)
        << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostTest,
    ::testing::Values(
        HostCase{"budget.example.org", true, true}, HostCase{"Budget.Example.ORG:443", true, true},
        HostCase{"budget.example.org.", true, true}, HostCase{"evil.example", true, false},
        HostCase{"budget.example.org.evil.example", true, false}, HostCase{"", true, false},
        HostCase{"127.0.0.1", true, false},  // a public name set: nothing else passes
        HostCase{"127.0.0.1:8750", false, true}, HostCase{"localhost", false, true},
        HostCase{"[::1]:8750", false, true}, HostCase{"127.8.9.10", false, true},
        HostCase{"evil.example:8750", false, false}, HostCase{"192.168.1.10", false, false},
        HostCase{"[::1", false, false}, HostCase{"::1", false, false}));

}  // namespace
}  // namespace mivelo::server
