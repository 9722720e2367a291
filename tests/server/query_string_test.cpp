// SPDX-License-Identifier: GPL-3.0-or-later
// Values read out of a query string as browsers and clients encode them.

#include <gtest/gtest.h>

#include "server/http/query_string.h"

namespace mivelo::server {
namespace {

TEST(QueryStringTest, ValuesAreDecodedAndFoundByTheirName) {
    struct Case {
        const char* query;
        const char* name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"title=Boulangerie%20Martin&amount=4.50", "title", "Boulangerie Martin"},
        {"title=Boulangerie%20Martin&amount=4.50", "amount", "4.50"},
        {"title=Caf%C3%A9+cr%c3%a8me", "title", "Café crème"},  // UTF-8, either case of hex
        {"title=a%2Bb%26c%3Dd", "title", "a+b&c=d"},            // signs that are not separators
        {"title=100%", "title", "100%"},                        // a '%' without its digits stays
        {"title=%zz", "title", "%zz"},
        {"amount=1&title=x&title=y", "title", "x"},  // the first of two
        {"subtitle=x", "title", std::nullopt},       // not a prefix match
        {"title", "title", ""},
        {"title=", "title", ""},
        {"", "title", std::nullopt},
        {"&&title=x&", "title", "x"},
        {"t%69tle=x", "title", "x"},  // names are decoded too
    };
    for (const auto& c : cases) EXPECT_EQ(queryValue(c.query, c.name), c.expected) << c.query;
}

}  // namespace
}  // namespace mivelo::server
