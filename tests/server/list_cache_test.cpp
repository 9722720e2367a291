// SPDX-License-Identifier: GPL-3.0-or-later
// The serialized lists kept per user: good for their own tag only, bounded in bytes with the lists
// used least recently leaving first, and freed for a user at once.

#include <gtest/gtest.h>

#include "server/http/list_cache.h"

#include <zlib.h>

namespace mivelo::server {
namespace {

std::shared_ptr<const CachedList> list(const std::string& tag, std::size_t size) {
    return std::make_shared<const CachedList>(tag, std::string(size, 'x'));
}

TEST(ListCacheTest, AListIsFoundUnderItsOwnTagAndKindOnly) {
    ListCache cache(1 << 20);
    cache.store(1, ListKind::Transactions, list("v1", 100));
    EXPECT_NE(cache.find(1, ListKind::Transactions, "v1"), nullptr);
    EXPECT_EQ(cache.find(1, ListKind::Transactions, "v2"), nullptr);  // the data moved on
    EXPECT_EQ(cache.find(1, ListKind::Banks, "v1"), nullptr);
    EXPECT_EQ(cache.find(2, ListKind::Transactions, "v1"), nullptr);
    // A newer version replaces the older one.
    cache.store(1, ListKind::Transactions, list("v2", 200));
    EXPECT_EQ(cache.find(1, ListKind::Transactions, "v1"), nullptr);
    EXPECT_EQ(cache.find(1, ListKind::Transactions, "v2")->json().size(), 200u);
    EXPECT_EQ(cache.entries(), 1u);
}

TEST(ListCacheTest, StaysWithinItsBytesDroppingTheLeastRecentlyUsed) {
    // Each list of 800 bytes counts 800 + 200 (its gzip form to come) + its tag.
    ListCache cache(3500);
    cache.store(1, ListKind::Transactions, list("a", 800));
    cache.store(2, ListKind::Transactions, list("b", 800));
    cache.store(3, ListKind::Transactions, list("c", 800));
    ASSERT_NE(cache.find(1, ListKind::Transactions, "a"), nullptr);  // 1 is now the most recent
    cache.store(4, ListKind::Transactions, list("d", 800));
    EXPECT_LE(cache.bytes(), 3500u);
    EXPECT_EQ(cache.entries(), 3u);
    EXPECT_EQ(cache.find(2, ListKind::Transactions, "b"), nullptr);
    EXPECT_NE(cache.find(1, ListKind::Transactions, "a"), nullptr);
    EXPECT_NE(cache.find(3, ListKind::Transactions, "c"), nullptr);
    EXPECT_NE(cache.find(4, ListKind::Transactions, "d"), nullptr);
    // A list larger than the whole bound is not kept, and evicts nothing.
    cache.store(5, ListKind::Transactions, list("e", 4000));
    EXPECT_EQ(cache.find(5, ListKind::Transactions, "e"), nullptr);
    EXPECT_EQ(cache.entries(), 3u);
}

TEST(ListCacheTest, DroppingAUserFreesEveryKindOfTheirsAndNothingElse) {
    ListCache cache(1 << 20);
    for (auto kind :
         {ListKind::Transactions, ListKind::Categories, ListKind::Banks, ListKind::Recurring}) {
        cache.store(7, kind, list("v", 50));
        cache.store(8, kind, list("v", 50));
    }
    const auto held = cache.find(7, ListKind::Banks, "v");
    cache.dropUser(7);
    EXPECT_EQ(cache.entries(), 4u);
    EXPECT_EQ(cache.find(7, ListKind::Banks, "v"), nullptr);
    EXPECT_NE(cache.find(8, ListKind::Banks, "v"), nullptr);
    // A reply still being sent keeps its list alive.
    EXPECT_EQ(held->json().size(), 50u);
}

TEST(ListCacheTest, TheGzipFormIsMadeOnceAndReadsBackToTheList) {
    const auto kept = std::make_shared<const CachedList>("v", std::string(5000, 'a') + "fin");
    const std::string& first = kept->gzip();
    EXPECT_LT(first.size(), 200u);
    EXPECT_EQ(&kept->gzip(), &first);
    EXPECT_EQ(static_cast<unsigned char>(first[0]), 0x1f);  // gzip magic
    EXPECT_EQ(static_cast<unsigned char>(first[1]), 0x8b);
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(6000, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
    stream.avail_in = static_cast<uInt>(first.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(out, kept->json());
}

}  // namespace
}  // namespace mivelo::server
