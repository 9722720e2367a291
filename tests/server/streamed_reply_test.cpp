// SPDX-License-Identifier: GPL-3.0-or-later
// Replies whose body is made while it is sent, through the real HTTP front in this process, by a
// body that counts its pieces: they arrive whole however slowly they are read, the making waits for
// the client, stops when the client goes, and a failure before the first byte is an error reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/auth/auth_service.h"
#include "server/auth/password_hasher.h"
#include "server/common/api_error.h"
#include "server/http/http_server.h"
#include "server/http/query_string.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"
#include "server/jobs/recurring_job.h"
#include "server/mail/mailer.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "tests/server/support/http_client.h"

namespace mivelo::server::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the body of the current request did.
struct Probe {
    std::atomic<int> made{0};  // calls of next()
    std::atomic<bool> ended{false};
};

// `pieces` pieces of `bytes` bytes, the k-th made of the letter 'a' + k % 26; throws instead of
// making piece `failAt` (an ApiError 409 when `refuse`).
class CountingBody final : public BodyStream {
public:
    CountingBody(std::shared_ptr<Probe> probe, int pieces, std::size_t bytes, int failAt,
                 bool refuse)
        : probe_(std::move(probe)),
          pieces_(pieces),
          bytes_(bytes),
          failAt_(failAt),
          refuse_(refuse) {}
    ~CountingBody() override { probe_->ended = true; }

    bool next(std::string& out) override {
        ++probe_->made;
        const int k = next_++;
        if (k >= pieces_) return false;
        if (k == failAt_) {
            if (refuse_) throw ApiError(409, "Refusé.");
            throw std::runtime_error("the rows went away");
        }
        out.append(bytes_, static_cast<char>('a' + k % 26));
        return k + 1 < pieces_;
    }

private:
    std::shared_ptr<Probe> probe_;
    int pieces_;
    std::size_t bytes_;
    int failAt_;
    bool refuse_;
    int next_ = 0;
};

std::string expectedBody(int pieces, std::size_t bytes) {
    std::string out;
    for (int k = 0; k < pieces; ++k) out.append(bytes, static_cast<char>('a' + k % 26));
    return out;
}

int queryNumber(const std::string& query, const char* name, int fallback) {
    const auto value = queryValue(query, name);
    return value ? std::stoi(*value) : fallback;
}

// A whole server but its storage's data: the HTTP front on a port of its own, with a route
// GET /api/stream?pieces=N&bytes=B&fail=K&refuse=1 that answers with a CountingBody.
class StreamServer {
public:
    explicit StreamServer(std::chrono::milliseconds writeTimeout, int workers = 4)
        : dir_(makeDir()),
          storage_((dir_ / "db.sqlite3").string()),
          hasher_(PasswordHashCost::minimum()),
          mail_(std::make_unique<OutboxMailer>(dir_ / "outbox", "test@example.com")),
          clock_(TimeZone()),
          auth_(storage_, hasher_, mail_, clock_, ThrottleSettings{}, "key"),
          recurring_(storage_, clock_),
          services_{storage_, auth_, recurring_, clock_, Quotas{}},
          router_(services_) {
        router_.add(
            "GET", "/stream",
            [this](RouteContext& ctx) {
                const auto& q = ctx.request.query;
                HttpResponse reply;
                reply.contentType = "text/plain";
                reply.stream = std::make_shared<CountingBody>(
                    probe, queryNumber(q, "pieces", 1), queryNumber(q, "bytes", 10),
                    queryNumber(q, "fail", -1), queryNumber(q, "refuse", 0) != 0);
                return reply;
            },
            false);
        router_.add(
            "GET", "/plain", [](RouteContext&) { return jsonReply(200, R"({"ok":true})"); }, false);
        HttpServerSettings settings;
        settings.port = 0;
        settings.portFile = (dir_ / "port").string();
        settings.workers = workers;
        settings.writeTimeout = writeTimeout;
        settings.readTimeout = 5s;
        http_ = std::make_unique<HttpServer>(settings, router_);
        thread_ = std::thread([this] { http_->run(); });
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::ifstream in(dir_ / "port");
            if (!(in >> port_)) std::this_thread::sleep_for(10ms);
        }
        if (port_ == 0) throw std::runtime_error("the HTTP server did not start");
    }
    ~StreamServer() {
        http_->stop();
        thread_.join();
        http_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    int port() const { return port_; }
    // What the streams asked of this server did (one stream per test, but for the keep-alive one).
    const std::shared_ptr<Probe> probe = std::make_shared<Probe>();

private:
    static fs::path makeDir() {
        std::string pattern = (fs::temp_directory_path() / "mivelo-stream-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    fs::path dir_;
    sqlite::SqliteStorage storage_;
    PasswordHasher hasher_;
    MailQueue mail_;
    SystemClock clock_;
    AuthService auth_;
    RecurringJob recurring_;
    Services services_;
    Router router_;
    std::unique_ptr<HttpServer> http_;
    std::thread thread_;
    int port_ = 0;
};

// Waits at most `limit` for `condition`.
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string get(const std::string& target, const std::string& extra = {},
                const char* version = "HTTP/1.1") {
    return "GET " + target + " " + version + "\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// One reply read off a connection, and whether it came whole.
struct Reply {
    int status = 0;
    std::string headers;  // as sent, lower case
    std::string body;
    bool complete = false;
};

Reply readReply(int fd, std::string& buffer, std::size_t chunk = 1 << 16,
                std::chrono::microseconds pause = 0us) {
    Reply reply;
    const HttpResult r = test::readReply(fd, buffer, &reply.complete, chunk, pause);
    reply.status = r.status;
    for (const auto& [name, value] : r.headers) reply.headers += name + ": " + value + "\n";
    reply.body = r.body;
    return reply;
}

std::string gunzip(const std::string& data) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : std::string("(not a whole gzip member)");
}

// A loopback connection whose receive buffer is small (set before connecting, so that the window
// it announces is small too): what it does not read stays in the server.
int smallBufferConnection(int port, int bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(StreamedReplyTest, ASlowReaderGetsEveryPieceWhileTheMakingWaitsForIt) {
    // One worker: a stream waiting on its client must hold none.
    StreamServer server(30s, 1);
    const int pieces = 128;
    const std::size_t bytes = 256 * 1024;  // 32 MiB in all: far past the sockets' buffers
    const int client = smallBufferConnection(server.port(), 16 * 1024);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendAll(client, get("/api/stream?pieces=" + std::to_string(pieces) +
                                    "&bytes=" + std::to_string(bytes))));
    // Some of it read, then nothing for a while: the making stops where the buffers are full.
    std::string buffer;
    char scratch[4096];
    const auto first = ::recv(client, scratch, sizeof scratch, 0);
    ASSERT_GT(first, 0);
    buffer.append(scratch, static_cast<std::size_t>(first));
    ASSERT_TRUE(waitFor([&] { return server.probe->made > 1; }));
    std::this_thread::sleep_for(500ms);
    const int stalled = server.probe->made;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.probe->made, stalled) << "pieces made while the client read nothing";
    EXPECT_LT(stalled, pieces / 2);
    // Meanwhile the one worker serves others.
    auto other = HttpClient(server.port()).get("/api/plain");
    EXPECT_EQ(other.status, 200) << other.body;

    // Then read slowly to the end, on from the bytes already read.
    const Reply reply = readReply(client, buffer, 8192, 50us);
    ::close(client);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.complete);
    EXPECT_NE(reply.headers.find("content-type: text/plain"), std::string::npos);
    EXPECT_EQ(reply.body.size(), pieces * bytes);
    EXPECT_TRUE(reply.body == expectedBody(pieces, bytes)) << "the pieces came out changed";
    EXPECT_TRUE(waitFor([&] { return server.probe->ended.load(); }));
}

TEST(StreamedReplyTest, AClientGoneMidwayStopsTheMaking) {
    StreamServer server(30s);
    const int pieces = 200;
    const int client = connectLoopback(server.port(), 10s);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(
        sendAll(client, get("/api/stream?pieces=" + std::to_string(pieces) + "&bytes=262144")));
    std::string got(1 << 20, '\0');
    std::size_t read = 0;
    while (read < got.size()) {
        const auto n = ::recv(client, got.data() + read, got.size() - read, 0);
        ASSERT_GT(n, 0);
        read += static_cast<std::size_t>(n);
    }
    // Gone at once, unread bytes and all (a reset rather than an orderly close).
    linger abort{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(client);
    ASSERT_TRUE(waitFor([&] { return server.probe->ended.load(); })) << "the body was never let go";
    const int made = server.probe->made;
    EXPECT_LT(made, pieces);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.probe->made, made);
    EXPECT_EQ(HttpClient(server.port()).get("/api/plain").status, 200);
}

TEST(StreamedReplyTest, AClientThatStopsReadingIsDroppedAtTheWriteTimeout) {
    StreamServer server(300ms);
    const int client = connectLoopback(server.port(), 10s);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendAll(client, get("/api/stream?pieces=400&bytes=262144")));
    char scratch[4096];
    ASSERT_GT(::recv(client, scratch, sizeof scratch, 0), 0);
    // The client holds its end open and reads nothing more.
    EXPECT_TRUE(waitFor([&] { return server.probe->ended.load(); }))
        << "a stalled client held its reply past the write timeout";
    EXPECT_LT(server.probe->made, 400);
    ::close(client);
}

struct FailureCase {
    const char* name;
    const char* query;
    int status;
    bool complete;      // the reply arrives whole
    const char* error;  // the error reply's message, when it is one
};

class StreamFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StreamFailureTest, AFailureBeforeTheFirstByteIsAnErrorReplyAndAfterItCutsTheBody) {
    const auto& c = GetParam();
    StreamServer server(5s);
    const int client = connectLoopback(server.port(), 10s);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendAll(client, get(std::string("/api/stream?") + c.query)));
    std::string buffer;
    const Reply reply = readReply(client, buffer);
    EXPECT_EQ(reply.status, c.status) << reply.headers;
    EXPECT_EQ(reply.complete, c.complete);
    if (c.error) {
        const auto body = nlohmann::json::parse(reply.body, nullptr, false);
        EXPECT_EQ(body.is_object() ? body.value("error", "") : "", c.error) << reply.body;
        // An error reply leaves the connection as any other reply does.
        ASSERT_TRUE(sendAll(client, get("/api/plain")));
        EXPECT_EQ(readReply(client, buffer).status, 200);
    } else {
        // Cut: the connection closes after what was made.
        char scratch[16];
        EXPECT_EQ(::recv(client, scratch, sizeof scratch, 0), 0);
    }
    ::close(client);
    EXPECT_TRUE(waitFor([&] { return server.probe->ended.load(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StreamFailureTest,
    ::testing::Values(
        FailureCase{"RefusedAtOnce", "pieces=5&bytes=100000&fail=0&refuse=1", 409, true, "Refusé."},
        FailureCase{"BrokenAtOnce", "pieces=5&bytes=100000&fail=0", 500, true,
                    "Erreur interne du serveur. Veuillez réessayer plus tard."},
        FailureCase{"BrokenMidway", "pieces=5&bytes=100000&fail=3", 200, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamedReplyTest, AStreamedReplyKeepsTheConnectionAndIsCompressedWhenAccepted) {
    StreamServer server(5s);
    const int client = connectLoopback(server.port(), 10s);
    ASSERT_GE(client, 0);
    std::string buffer;
    // Plain, then gzip, then a plain reply, all on one connection.
    ASSERT_TRUE(sendAll(client, get("/api/stream?pieces=6&bytes=50000")));
    const Reply plain = readReply(client, buffer);
    EXPECT_TRUE(plain.complete);
    EXPECT_TRUE(plain.body == expectedBody(6, 50000)) << plain.body.size() << " bytes";
    EXPECT_EQ(plain.headers.find("content-encoding"), std::string::npos);

    ASSERT_TRUE(
        sendAll(client, get("/api/stream?pieces=6&bytes=50000", "Accept-Encoding: gzip\r\n")));
    const Reply zipped = readReply(client, buffer);
    EXPECT_TRUE(zipped.complete);
    EXPECT_NE(zipped.headers.find("content-encoding: gzip"), std::string::npos);
    EXPECT_LT(zipped.body.size(), 6u * 50000 / 10);
    EXPECT_TRUE(gunzip(zipped.body) == expectedBody(6, 50000))
        << zipped.headers << " / " << zipped.body.size() << " bytes";

    ASSERT_TRUE(sendAll(client, get("/api/plain")));
    EXPECT_EQ(readReply(client, buffer).status, 200);
    ::close(client);

    // HTTP/1.0 knows no chunks: the body runs to the end of the connection.
    const int old = connectLoopback(server.port(), 10s);
    ASSERT_GE(old, 0);
    ASSERT_TRUE(sendAll(old, get("/api/stream?pieces=3&bytes=70000", {}, "HTTP/1.0")));
    std::string oldBuffer;
    const Reply whole = readReply(old, oldBuffer);
    ::close(old);
    EXPECT_EQ(whole.headers.find("chunked"), std::string::npos);
    EXPECT_TRUE(whole.body == expectedBody(3, 70000)) << whole.body.size() << " bytes";
}

}  // namespace
}  // namespace mivelo::server::test
