// SPDX-License-Identifier: GPL-3.0-or-later
// List replies: tagged with the version of the user's data, answered 304 without a body while the
// client's copy is current, compressed when the client accepts it, and kept in memory between
// requests without ever going out stale, also when another server on the same database writes.

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// Each of these lists is expected to get a new tag after any of the user's writes, even one that
// leaves its own content alone: a new category also changes the tag of /api/banks.
const std::vector<std::string> kListPaths = {"/api/transactions", "/api/categories", "/api/banks",
                                             "/api/recurring"};

// Returns a marker text instead of failing the test itself, so a bad body shows up in the caller's
// comparison with the plain one. Input cut short ends there too: once inflate can make no progress
// it returns Z_BUF_ERROR, which stops the loop without Z_STREAM_END.
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // 15 is zlib's largest window and the added 16 makes it accept a gzip wrapper only, so a bare
    // zlib stream is reported as not gzip.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<inflateInit2 failed>";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left over, so the difference is what this round produced: with
        // 16000 bytes left of 16384, 384 are appended.
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "<not gzip>";
}

// An absent header reads as an empty string, which is how the tests check that a header was not
// sent.
std::string header(const HttpResult& r, const std::string& name) {
    const auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string() : it->second;
}

class ListReplyTest : public ApiTest {
protected:
    // The value goes out as written, so a caller can pass several tags, a bare star or a malformed
    // tag.
    static HttpResult getIfNoneMatch(const std::string& path, const std::string& token,
                                     const std::string& tags) {
        return http().withHeader("If-None-Match", tags).get(path, token);
    }
    // Fills the user's lists with something to see: an account, lines, an item, a category.
    static void fill(const std::string& token, int lines) {
        // The account comes first because its id goes into the lines and the recurring item.
        const auto bank = create(
            "/api/banks", {{"name", "Courant"}, {"bank_name", "Banque"}, {"initial_balance", 10.0}},
            token);
        // Titles and amounts differ from line to line: three lines cost 12.5, 13.5 and 14.5.
        for (int i = 0; i < lines; ++i)
            create("/api/transactions",
                   transaction("Courses n°" + std::to_string(i), 12.5 + i, "2025-03-01", bank),
                   token);
        create("/api/recurring", recurring("Loyer", "2030-01-31", bank), token);
    }
};

// Nothing is written after fill, so each answer must carry the tag of the first read, whether the
// status is 200 or 304.
TEST_F(ListReplyTest, AnUnchangedListIsAnsweredWithoutABodyAndAStaleTagGetsTheList) {
    const auto token = newUser();
    fill(token, 3);
    for (const auto& path : kListPaths) {
        SCOPED_TRACE(path);
        const auto first = http().get(path, token);
        ASSERT_EQ(first.status, 200) << first.body;
        const std::string tag = header(first, "etag");
        // The cases below cut the tag by position, so its shape has to be certain before they are
        // built.
        ASSERT_TRUE(tag.starts_with("W/\"") && tag.ends_with("\"")) << tag;
        EXPECT_EQ(header(first, "cache-control"), "private, no-cache");
        // Vary tells caches to keep the compressed and plain forms apart. Searching the value
        // leaves room for other header names in it.
        EXPECT_NE(header(first, "vary").find("Accept-Encoding"), std::string::npos);
        ASSERT_TRUE(first.json().is_array());

        struct Case {
            std::string ifNoneMatch;
            int status;
        };
        const std::string opaque = tag.substr(2);  // the same tag, written strong
        // If-None-Match compares weakly, so the W/ prefix does not count, and one match in a list
        // is enough. For a tag W/"abc" the strong form is "abc"; the last two cases send ""abc"",
        // with its quotes doubled, and W/"ab", one character short, and neither may match.
        const std::vector<Case> cases = {
            {tag, 304},
            {opaque, 304},
            {"\"autre\", " + tag, 304},
            {"*", 304},
            {"W/\"1-1-0\"", 200},
            {"\"" + opaque + "\"", 200},
            {tag.substr(0, tag.size() - 2) + "\"", 200},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ifNoneMatch);
            const auto again = getIfNoneMatch(path, token, c.ifNoneMatch);
            EXPECT_EQ(again.status, c.status);
            EXPECT_EQ(header(again, "etag"), tag);
            if (c.status == 304) {
                EXPECT_TRUE(again.body.empty()) << again.body;
                // With no body there is no type to announce.
                EXPECT_EQ(header(again, "content-type"), "");
            } else {
                EXPECT_EQ(again.body, first.body);
            }
        }
    }
}

// The writes run in the order listed and build on each other's data. The deletions stay last
// because earlier entries still edit the line and run the item by their ids.
TEST_F(ListReplyTest, EachWriteChangesTheTagsAndTheListSentAfterIt) {
    const auto token = newUser();
    fill(token, 2);
    const auto lines = list("/api/transactions", token);
    ASSERT_EQ(lines.size(), 2u);
    const std::string lineId = lines[0]["id"];
    const auto accounts = list("/api/banks", token);
    ASSERT_EQ(accounts.size(), 1u);
    const std::string bankId = accounts[0]["id"];
    const std::string itemId = list("/api/recurring", token)[0]["id"];

    // The run functions capture the token and ids by reference, so those locals must be declared
    // before the list of writes and outlive it.
    struct Write {
        const char* name;
        std::string shows;  // the list where the write shows
        std::function<void()> run;
    };
    const std::vector<Write> writes = {
        {"new line", "/api/transactions",
         [&] {
             create("/api/transactions", transaction("Pain", 2.0, "2025-03-02", bankId), token);
         }},
        {"edited line", "/api/banks",
         [&] {
             // The line's amount becomes 40.0, which moves the balance of its account; that is why
             // this write is looked for in /api/banks and not only among the transactions.
             EXPECT_EQ(http()
                           .put("/api/transactions/" + lineId,
                                transaction("Marché", 40.0, "2025-03-01", bankId), token)
                           .status,
                       200);
         }},
        {"new category", "/api/categories",
         [&] {
             create("/api/categories", {{"name", "Sport"}}, token);
         }},
        {"edited account", "/api/banks",
         [&] {
             EXPECT_EQ(
                 http()
                     .put("/api/banks/" + bankId,
                          {{"name", "Joint"}, {"bank_name", "Banque"}, {"initial_balance", 10.0}},
                          token)
                     .status,
                 200);
         }},
        {"item run now", "/api/transactions",
         [&] {
             // Running the item books a line at once, so the change is expected among the
             // transactions.
             EXPECT_EQ(
                 http().post("/api/recurring/" + itemId + "/run", json::object(), token).status,
                 201);
         }},
        {"deleted line", "/api/transactions",
         [&] { EXPECT_EQ(http().del("/api/transactions/" + lineId, token).status, 204); }},
        {"deleted item", "/api/recurring",
         [&] { EXPECT_EQ(http().del("/api/recurring/" + itemId, token).status, 204); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        std::map<std::string, HttpResult> before;
        // Reading all four lists just before the write also gives the server fresh copies to keep.
        // One that outlived the write would show below as a 304 or as an old body.
        for (const auto& path : kListPaths) before[path] = http().get(path, token);
        write.run();
        for (const auto& path : kListPaths) {
            SCOPED_TRACE(path);
            const auto after = getIfNoneMatch(path, token, header(before[path], "etag"));
            ASSERT_EQ(after.status, 200);
            EXPECT_NE(header(after, "etag"), header(before[path], "etag"));
            // Only this list must differ in content. The others may hold the same bytes under a
            // new tag.
            if (path == write.shows) {
                EXPECT_NE(after.body, before[path].body);
            }
            // And the new list is what a fresh read gives.
            EXPECT_EQ(after.body, http().get(path, token).body);
        }
    }
}

// Both users start from the same writes, then only the second one adds a line. The first user's
// tag must survive that, and must not match when the second user sends it.
TEST_F(ListReplyTest, AnotherUsersWritesAndTagsAreNotOurs) {
    const auto mine = newUser();
    const auto theirs = newUser();
    fill(mine, 1);
    fill(theirs, 1);
    const auto first = http().get("/api/transactions", mine);
    const std::string tag = header(first, "etag");
    create("/api/transactions", transaction("Autre", 5.0, "2025-03-03"), theirs);
    EXPECT_EQ(getIfNoneMatch("/api/transactions", mine, tag).status, 304);
    // My tag names my list, never theirs, even should our data versions meet.
    const auto other = getIfNoneMatch("/api/transactions", theirs, tag);
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(other.body, first.body);
}

// The uncompressed reply is the reference: every variant must carry its tag and, once unpacked
// where needed, its exact body.
TEST_F(ListReplyTest, LargeRepliesAreCompressedWhenTheClientAcceptsGzip) {
    const auto token = newUser();
    fill(token, 40);
    const auto plain = http().get("/api/transactions", token);
    ASSERT_EQ(plain.status, 200);
    // Guards the cases below: the list must be well past the size under which replies are sent as
    // they are.
    ASSERT_GT(plain.body.size(), 1024u);
    struct Case {
        const char* acceptEncoding;
        bool gzip;
    };
    // Names are matched without regard to case, a star covers gzip, and a weight of zero refuses
    // it. In "gzip; q=0.000, *" the explicit refusal outranks the star.
    const std::vector<Case> cases = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"deflate, GZIP;q=0.5", true},
        {"*", true},
        {"identity", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000, *", false},
        {"br", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acceptEncoding);
        // Twice: the second one comes from the list kept since the first.
        for (int round = 0; round < 2; ++round) {
            const auto r = http()
                               .withHeader("Accept-Encoding", c.acceptEncoding)
                               .get("/api/transactions", token);
            ASSERT_EQ(r.status, 200);
            // A weak tag promises the same content, not the same bytes, so both forms can share
            // it.
            EXPECT_EQ(header(r, "etag"), header(plain, "etag"));
            if (c.gzip) {
                EXPECT_EQ(header(r, "content-encoding"), "gzip");
                EXPECT_LT(r.body.size(), plain.body.size() / 3);
                EXPECT_EQ(gunzip(r.body), plain.body);
            } else {
                EXPECT_EQ(header(r, "content-encoding"), "");
                EXPECT_EQ(r.body, plain.body);
            }
        }
    }
    // Short replies go out as they are; a 304 carries no body either way.
    const auto small = http().withHeader("Accept-Encoding", "gzip").get("/api/categories", token);
    ASSERT_LT(small.body.size(), 1024u);
    EXPECT_EQ(header(small, "content-encoding"), "");
    EXPECT_TRUE(small.json().is_array());
    // The tag came with the uncompressed reply, yet it is valid for a client that asks for gzip.
    const auto unchanged = http()
                               .withHeader("Accept-Encoding", "gzip")
                               .withHeader("If-None-Match", header(plain, "etag"))
                               .get("/api/transactions", token);
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.empty());
}

// The first server keeps a list in memory while the second one writes, so only a check against the
// shared database can tell it that its copy is old.
TEST_F(ListReplyTest, TwoServersOnOneDatabaseNeverServeAListTheOtherChanged) {
    // The fixture's database is named by a URI or, when that is empty, by a file path; the second
    // server must open the same one.
    const std::string database =
        server().databaseUri().empty() ? server().databasePath().string() : server().databaseUri();
    ServerProcess second({"--database", database});
    const auto token = newUser();  // sessions live in the database: valid on both
    fill(token, 2);
    HttpClient here = http();
    HttpClient there = second.client();

    const auto first = here.get("/api/transactions", token);  // now kept by the first server
    ASSERT_EQ(first.status, 200);
    const std::string tag = header(first, "etag");
    // The second server has not sent this list before, yet it recognises the tag, so tags cannot
    // depend on one process's memory.
    EXPECT_EQ(there.withHeader("If-None-Match", tag).get("/api/transactions", token).status, 304);

    create("/api/transactions", transaction("Ailleurs", 3.0, "2025-03-05"),
           token);  // through the first...
    const auto line = there.post("/api/transactions", transaction("Là-bas", 4.0, "2025-03-06"),
                                 token);  // ...and the second
    ASSERT_EQ(line.status, 201) << line.body;

    // The last write went through the other server, so this one has to notice a change it did not
    // make.
    const auto after = here.withHeader("If-None-Match", tag).get("/api/transactions", token);
    ASSERT_EQ(after.status, 200);
    EXPECT_NE(after.body.find("Là-bas"), std::string::npos);
    // Two lines from fill plus one written through each server.
    EXPECT_EQ(after.json().size(), 4u);
    const auto fromSecond = there.get("/api/transactions", token);
    EXPECT_EQ(header(fromSecond, "etag"), header(after, "etag"));
    EXPECT_EQ(fromSecond.body, after.body);
}

}  // namespace
}  // namespace mivelo::server::test
