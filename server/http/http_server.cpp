// SPDX-License-Identifier: GPL-3.0-or-later
#include <utility>

#include "server/http/http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "server/common/log_format.h"
#include "server/http/compression.h"
#include "server/http/host_check.h"
#include "server/http/router.h"

namespace mivelo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A worker pool with a bound on the requests queued or running in it.
struct BoundedPool {
    asio::thread_pool threads;
    std::size_t limit;
    std::atomic<std::size_t> pending{0};
    BoundedPool(int size, std::size_t bound)
        : threads(static_cast<std::size_t>(size)), limit(bound) {}
};

// What the shutdown needs to know of an open connection; touched on the connection's strand only.
struct OpenConnection {
    asio::any_io_executor executor;
    std::function<void()> cancel;  // cancels the connection's pending read; empty once it has ended
    bool reading = false;          // waiting for (the rest of) a request: nothing in flight
};

struct HttpServer::Impl {
    HttpServerSettings settings;
    const Router& router;
    // Declared before the I/O context so that they outlive it: destroying the context destroys the
    // coroutine frames of the connections still open, which give back their slot, leave the
    // registry and may hold a TLS stream.
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> largeBodies{0};  // large bodies being read or handled
    // The TLS context new connections start with; replaced whole when the certificate is reloaded,
    // while each open connection keeps the one it began with.
    std::mutex tlsMutex;
    std::shared_ptr<asio::ssl::context> tls;
    std::mutex openMutex;
    std::list<std::shared_ptr<OpenConnection>> open;
    std::atomic<bool> draining{false};
    asio::io_context ioc;
    BoundedPool database;
    BoundedPool hashing;

    Impl(HttpServerSettings s, const Router& r)
        : settings(std::move(s)),
          router(r),
          ioc(settings.ioThreads),
          database(settings.workers, settings.workerQueue),
          hashing(settings.hashWorkers, settings.hashQueue) {}
};

namespace {

HttpResponse busyReply() {
    auto reply = errorReply(
        503, "Le serveur est très sollicité. Veuillez réessayer dans quelques instants.");
    reply.retryAfterSeconds = 2;
    return reply;
}

// Runs `task` on the pool and resumes the calling coroutine with its result (or what it threw).
// The caller has counted the task in the pool's pending ones; it is uncounted once done.
template <class Task, class Result = std::invoke_result_t<Task&>>
asio::awaitable<Result> onPool(BoundedPool& pool, Task task) {
    auto initiate = [&pool, task = std::move(task)](auto handler) mutable {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(pool.threads, [&pool, task = std::move(task), handler = std::move(handler),
                                  work = std::move(work)]() mutable {
            std::exception_ptr error;
            Result result;
            try {
                result = task();
            } catch (...) {
                error = std::current_exception();
            }
            --pool.pending;
            auto executor = work.get_executor();
            asio::post(executor,
                       [handler = std::move(handler), error, result = std::move(result)]() mutable {
                           handler(error, std::move(result));
                       });
        });
    };
    Result result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                  void(std::exception_ptr, Result)>(
        std::move(initiate), asio::use_awaitable);
    co_return result;
}

// The same for a request: answers 503 at once when the pool already holds its bound of them.
template <class Task>
asio::awaitable<HttpResponse> onWorkers(BoundedPool& pool, Task task) {
    if (pool.pending.fetch_add(1) >= pool.limit) {
        --pool.pending;
        co_return busyReply();
    }
    // Made apart from the co_await: GCC destroys a temporary of a co_await expression twice.
    auto run = onPool(pool, std::move(task));
    co_return co_await std::move(run);
}

// A streamed body in gzip form, compressed on the worker that makes each piece.
class GzippedBody final : public BodyStream {
public:
    explicit GzippedBody(std::shared_ptr<BodyStream> source) : source_(std::move(source)) {}

    bool next(std::string& out) override {
        // Pieces are pulled until some compressed bytes come out: an empty chunk would end the
        // reply.
        while (source_) {
            raw_.clear();
            const bool more = source_->next(raw_);
            gzip_.add(raw_, !more, out);
            if (!more) source_.reset();  // what the source holds (a database snapshot) goes now
            if (!out.empty()) break;
        }
        return source_ != nullptr;
    }

private:
    std::shared_ptr<BodyStream> source_;
    GzipStream gzip_;
    std::string raw_;
};

// One piece of a streamed body, and whether more follows.
struct Piece {
    std::string data;
    bool more = false;
};

// The next piece of `body`, made with the request's log fields.
Piece nextPiece(BodyStream& body, const HttpRequest& request, std::string buffer) {
    LogRequestFields fields{request.method, request.path, request.clientAddress};
    LogRequestScope scope(fields);
    buffer.clear();
    const bool more = body.next(buffer);
    return Piece{std::move(buffer), more};
}

class ConnectionSlot {
public:
    explicit ConnectionSlot(std::atomic<std::size_t>& counter) : counter_(counter) {}
    ~ConnectionSlot() { --counter_; }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::atomic<std::size_t>& counter_;
};

// The reply's body is not copied: it stays in `r` (or in the list it shares), which outlives the write.
using Reply = http::response<http::span_body<const char>>;

// Every header of a reply but those of its body's length.
template <class Body>
void setHeaders(http::response<Body>& res, const HttpResponse& r, bool overTls) {
    res.set(http::field::server, "mivelo-server");
    // A tagged list may be kept by the client, which asks again with its tag each time; nothing
    // else is kept anywhere.
    res.set(http::field::cache_control, r.etag.empty() ? "no-store" : "private, no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    // Browsers that reached this server over HTTPS once never try it over plain HTTP again.
    if (overTls) res.set(http::field::strict_transport_security, "max-age=31536000");
    res.set(http::field::vary, "Accept-Encoding");
    if (!r.etag.empty()) res.set(http::field::etag, r.etag);
    if (r.status != 204 && r.status != 304) {
        res.set(http::field::content_type,
                r.contentType.empty() ? "application/json; charset=utf-8" : r.contentType);
        if (!r.contentDisposition.empty())
            res.set(http::field::content_disposition, r.contentDisposition);
        if (r.gzipped) res.set(http::field::content_encoding, "gzip");
    }
    if (!r.allow.empty()) res.set(http::field::allow, r.allow);
    if (r.retryAfterSeconds > 0)
        res.set(http::field::retry_after, std::to_string(r.retryAfterSeconds));
}

Reply makeResponse(const HttpResponse& r, unsigned version, bool keepAlive, bool overTls) {
    Reply res{static_cast<http::status>(r.status), version};
    setHeaders(res, r, overTls);
    if (r.status != 204 && r.status != 304) {
        const std::string& payload = r.payload();
        res.body() = {payload.data(), payload.size()};
    }
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
}

// A reply whose body is made while it is sent: its header and first piece (made with the answer),
// then each further piece, made on the workers only once the one before is written, so that a slow
// client holds back the making rather than the server's memory filling up. Each write has the
// write timeout. True when the connection may serve another request. A client gone, or a body that
// could not be finished, closes the connection: the client then sees the body cut short (no last
// chunk, or fewer bytes than asked for).
template <class Stream>
asio::awaitable<bool> sendStreamed(Stream& stream, HttpServer::Impl& impl, HttpResponse response,
                                   const HttpRequest& request, unsigned version, bool keepAlive,
                                   bool overTls) {
    // HTTP/1.0 has no chunks: the body ends where the connection does.
    const bool chunked = version >= 11;
    http::response<http::empty_body> header{static_cast<http::status>(response.status), version};
    setHeaders(header, response, overTls);
    header.keep_alive(keepAlive && chunked);
    if (chunked) header.chunked(true);
    http::response_serializer<http::empty_body> serializer(header);
    auto& socket = beast::get_lowest_layer(stream);
    beast::error_code ec;
    socket.expires_after(impl.settings.writeTimeout);
    co_await http::async_write_header(stream, serializer,
                                      asio::redirect_error(asio::use_awaitable, ec));
    std::string piece = std::move(response.body);
    std::uint64_t sent = 0;
    bool more = true;
    while (!ec) {
        if (!piece.empty()) {
            socket.expires_after(impl.settings.writeTimeout);
            if (chunked)
                co_await asio::async_write(stream, http::make_chunk(asio::buffer(piece)),
                                           asio::redirect_error(asio::use_awaitable, ec));
            else
                co_await asio::async_write(stream, asio::buffer(piece),
                                           asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            sent += piece.size();
        }
        if (!more) break;
        socket.expires_never();
        // Admitted with the request: a reply under way is not refused halfway for a busy pool.
        ++impl.database.pending;
        auto make = [body = response.stream, &request, buffer = std::move(piece)]() mutable {
            return nextPiece(*body, request, std::move(buffer));
        };
        auto run = onPool(impl.database, std::move(make));
        try {
            auto next = co_await std::move(run);
            piece = std::move(next.data);
            more = next.more;
        } catch (const std::exception& e) {
            spdlog::error("{} {} : réponse interrompue après {} octets : {}", request.method,
                          request.path, sent, e.what());
            co_return false;
        }
    }
    if (ec) {
        spdlog::info("{} {} : réponse interrompue après {} octets, le client ne lit plus : {}",
                     request.method, request.path, sent, ec.message());
        co_return false;
    }
    response.stream.reset();
    if (!chunked) co_return false;
    socket.expires_after(impl.settings.writeTimeout);
    co_await asio::async_write(stream, http::make_chunk_last(),
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec && keepAlive;
}

bool isJsonMediaType(beast::string_view value) {
    const auto semicolon = value.find(';');
    auto type = value.substr(0, semicolon);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return beast::iequals(type, "application/json");
}

// Registers a connection for the shutdown for as long as it lives.
class OpenRegistration {
public:
    OpenRegistration(HttpServer::Impl& impl, std::shared_ptr<OpenConnection> connection)
        : impl_(impl), connection_(std::move(connection)) {
        std::lock_guard lock(impl_.openMutex);
        position_ = impl_.open.insert(impl_.open.end(), connection_);
    }
    ~OpenRegistration() {
        connection_->cancel = nullptr;
        std::lock_guard lock(impl_.openMutex);
        impl_.open.erase(position_);
    }
    OpenRegistration(const OpenRegistration&) = delete;
    OpenRegistration& operator=(const OpenRegistration&) = delete;
    OpenConnection& operator*() { return *connection_; }

private:
    HttpServer::Impl& impl_;
    std::shared_ptr<OpenConnection> connection_;
    std::list<std::shared_ptr<OpenConnection>>::iterator position_;
};

// Answers one parsed request: the checks every request passes, then its route on its pool.
asio::awaitable<HttpResponse> answer(HttpServer::Impl& impl,
                                     const http::request<http::string_body>& req,
                                     HttpRequest request) {
    const bool probe =
        request.method == "GET" && (request.path == "/api/health" || request.path == "/api/ready");
    // A page in a browser can send forms and plain text anywhere, but not JSON without the server's
    // leave: requiring the JSON type keeps other sites from posting to the API with a visitor's browser.
    if (!request.body.empty() && !isJsonMediaType(req[http::field::content_type]))
        co_return errorReply(
            415, "Le corps de la requête doit être du JSON (Content-Type: application/json).");
    // A page whose name was made to point here (DNS rebinding) still sends its own name as Host.
    if (!probe &&
        !hostAllowed(std::string_view(req[http::field::host].data(), req[http::field::host].size()),
                     impl.settings.publicHosts, impl.settings.loopbackHostsOnly))
        co_return errorReply(421, "Nom d’hôte inconnu de ce serveur.");
    if (request.path == "/api/health" && request.method == "GET")
        co_return jsonReply(200, R"({"status":"ok"})");
    if (request.path == "/api/ready" && request.method == "GET" && impl.draining) {
        auto reply = errorReply(503, "Le serveur s’arrête.");
        reply.retryAfterSeconds = 5;
        co_return reply;
    }
    BoundedPool& pool =
        impl.router.poolFor(request) == Pool::PasswordHash ? impl.hashing : impl.database;
    auto shared = std::make_shared<HttpRequest>(std::move(request));
    for (;;) {
        const Router* router = &impl.router;
        auto task = [router, shared] {
            HttpResponse reply = router->handle(*shared);
            if (reply.stream) {
                if (shared->acceptsGzip && !reply.gzipped) {
                    reply.stream = std::make_shared<GzippedBody>(std::move(reply.stream));
                    reply.gzipped = true;
                }
                // The first piece is made here, before anything is sent: should it fail, the
                // reply is still an error of its own. A body that fits in it goes out whole.
                try {
                    Piece first = nextPiece(*reply.stream, *shared, std::move(reply.body));
                    reply.body = std::move(first.data);
                    if (!first.more) reply.stream.reset();
                } catch (...) {
                    reply = failureReply(*shared, std::current_exception());
                }
                return reply;
            }
            // Compressed here, on the worker, never on an I/O thread. Tagged lists come compressed
            // from where they are kept.
            if (shared->acceptsGzip && !reply.gzipped && !reply.sharedBody && reply.status != 204 &&
                reply.body.size() >= kGzipMinimum) {
                reply.body = gzipCompress(reply.body);
                reply.gzipped = true;
            }
            return reply;
        };
        HttpResponse response = co_await onWorkers(pool, std::move(task));
        if (response.holdFor.count() <= 0 || shared->heldBack) co_return response;
        // Held without a thread, then handled again.
        asio::steady_timer hold(co_await asio::this_coro::executor, response.holdFor);
        beast::error_code ec;
        co_await hold.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        shared->heldBack = true;
    }
}

// The route of its own limit that the request line names, if any.
const HttpServerSettings::LargeBody* largeBodyOf(const HttpServerSettings& settings,
                                                 const http::request<http::string_body>& req) {
    if (settings.largeBodies.empty()) return nullptr;
    const auto target = std::string_view(req.target().data(), req.target().size());
    const auto path = target.substr(0, target.find('?'));
    const auto method = std::string_view(req.method_string().data(), req.method_string().size());
    for (const auto& large : settings.largeBodies)
        if (large.method == method && large.path == path) return &large;
    return nullptr;
}

// Request after request on one connection until it closes, times out, breaks a limit or the
// server stops.
template <class Stream>
asio::awaitable<void> serveRequests(Stream& stream, HttpServer::Impl& impl, OpenConnection& open,
                                    std::string peer, bool overTls) {
    beast::flat_buffer buffer;
    std::size_t largest = impl.settings.bodyLimit;
    for (const auto& large : impl.settings.largeBodies) largest = std::max(largest, large.limit);
    for (;;) {
        // Held from a large body's read until its reply is sent.
        struct LargeBodySlot {
            std::atomic<std::size_t>* taken = nullptr;
            ~LargeBodySlot() {
                if (taken) taken->fetch_sub(1);
            }
        } largeSlot;
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(impl.settings.headerLimit));
        // The parser checks a declared length against its limit as soon as the header is in:
        // it starts at the largest, and the route's own is applied once the header names it.
        parser.body_limit(largest);
        beast::error_code ec;
        open.reading = true;
        if (impl.draining) co_return;
        beast::get_lowest_layer(stream).expires_after(impl.settings.readTimeout);
        co_await http::async_read_header(stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        // A declared length beyond even the largest limit stops the header read with the request
        // line already parsed.
        const HttpServerSettings::LargeBody* large = !ec || ec == http::error::body_limit
                                                         ? largeBodyOf(impl.settings, parser.get())
                                                         : nullptr;
        if (!ec) {
            const std::size_t limit = large ? large->limit : impl.settings.bodyLimit;
            const bool mayPassTheUsualLimit =
                large &&
                (!parser.content_length() || *parser.content_length() > impl.settings.bodyLimit);
            if (parser.content_length() && *parser.content_length() > limit) {
                ec = http::error::body_limit;
            } else if (mayPassTheUsualLimit &&
                       impl.largeBodies.fetch_add(1) >= impl.settings.largeBodiesAtOnce) {
                impl.largeBodies.fetch_sub(1);
                open.reading = false;
                const HttpResponse busy = busyReply();  // the reply's body refers to it
                auto res = makeResponse(busy, 11, false, overTls);
                beast::get_lowest_layer(stream).expires_after(impl.settings.writeTimeout);
                co_await http::async_write(stream, res,
                                           asio::redirect_error(asio::use_awaitable, ec));
                co_return;
            } else {
                if (mayPassTheUsualLimit) largeSlot.taken = &impl.largeBodies;
                parser.body_limit(limit);
                co_await http::async_read(stream, buffer, parser,
                                          asio::redirect_error(asio::use_awaitable, ec));
            }
        }
        open.reading = false;
        if (ec) {
            HttpResponse refusal;
            if (ec == http::error::body_limit)
                refusal = errorReply(
                    413, large ? large->refusal : "Le corps de la requête dépasse 1 Mio.");
            else if (ec == http::error::header_limit)
                refusal = errorReply(431, "En-têtes de la requête trop volumineux.");
            else if (ec.category() == beast::error_code(http::error::end_of_stream).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message)
                refusal = errorReply(400, "Requête HTTP invalide.");
            else
                co_return;  // closed, timed out, broken or cut by the shutdown: nothing to answer
            auto res = makeResponse(refusal, 11, false, overTls);
            beast::get_lowest_layer(stream).expires_after(impl.settings.writeTimeout);
            co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        auto& req = parser.get();
        HttpRequest request;
        request.method = std::string(req.method_string());
        const std::string target(req.target());
        const auto question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos) request.query = target.substr(question + 1);
        request.authorization = std::string(req[http::field::authorization]);
        // A proxy may add its own X-Forwarded-For line after the client's: read every line, in order,
        // as one list, so that the right-hand end is always what the proxies wrote.
        std::string forwarded;
        for (auto [field, end] = req.equal_range("X-Forwarded-For"); field != end; ++field) {
            if (!forwarded.empty()) forwarded += ", ";
            forwarded.append(field->value().data(), field->value().size());
        }
        request.clientAddress = clientAddress(peer, forwarded, impl.settings.trustedProxies);
        request.body = std::move(req.body());
        request.ifNoneMatch = std::string(req[http::field::if_none_match]);
        for (auto [field, end] = req.equal_range(http::field::accept_encoding); field != end;
             ++field)
            if (acceptsGzip(std::string_view(field->value().data(), field->value().size())))
                request.acceptsGzip = true;

        // No read timer runs while the request is handled: it is in flight until answered.
        beast::get_lowest_layer(stream).expires_never();
        // What a streamed reply's later pieces are made and logged with.
        HttpRequest named;
        named.method = request.method;
        named.path = request.path;
        named.clientAddress = request.clientAddress;
        HttpResponse response = co_await answer(impl, req, std::move(request));
        // Once the server is stopping, each connection ends after its reply.
        const bool keepAlive = req.keep_alive() && !impl.draining;
        if (response.stream) {
            if (!co_await sendStreamed(stream, impl, std::move(response), named, req.version(),
                                       keepAlive, overTls))
                co_return;
            continue;
        }
        auto res = makeResponse(response, req.version(), keepAlive, overTls);
        beast::get_lowest_layer(stream).expires_after(impl.settings.writeTimeout);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !keepAlive) co_return;
    }
}

asio::awaitable<void> servePlain(tcp::socket socket, HttpServer::Impl* impl,
                                 std::shared_ptr<ConnectionSlot> slot) {
    beast::tcp_stream stream(std::move(socket));
    (void)slot;  // held until the connection ends
    auto state = std::make_shared<OpenConnection>();
    state->executor = stream.get_executor();
    state->cancel = [&stream] { stream.cancel(); };
    OpenRegistration registration(*impl, state);
    try {
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        std::string address = ec ? std::string("?") : remote.address().to_string();
        co_await serveRequests(stream, *impl, *registration, std::move(address), false);
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    } catch (const std::exception& e) {
        spdlog::debug("Connexion interrompue : {}", e.what());
    }
}

asio::awaitable<void> serveTls(tcp::socket socket, HttpServer::Impl* impl,
                               std::shared_ptr<ConnectionSlot> slot,
                               std::shared_ptr<asio::ssl::context> tls) {
    // Declared before the stream, so that the context outlives it.
    const std::shared_ptr<asio::ssl::context> context = std::move(tls);
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *context);
    (void)slot;  // held until the connection ends
    auto state = std::make_shared<OpenConnection>();
    state->executor = beast::get_lowest_layer(stream).get_executor();
    state->cancel = [&stream] { beast::get_lowest_layer(stream).cancel(); };
    OpenRegistration registration(*impl, state);
    try {
        beast::error_code ec;
        const auto remote = beast::get_lowest_layer(stream).socket().remote_endpoint(ec);
        const std::string address = ec ? std::string("?") : remote.address().to_string();
        state->reading = true;
        if (impl->draining) co_return;
        beast::get_lowest_layer(stream).expires_after(impl->settings.readTimeout);
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        std::string peer = address;
        co_await serveRequests(stream, *impl, *registration, std::move(peer), true);
        beast::get_lowest_layer(stream).expires_after(impl->settings.writeTimeout);
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    } catch (const std::exception& e) {
        spdlog::debug("Connexion interrompue : {}", e.what());
    }
}

// Accepts until the acceptor closes. When accepting fails (out of file descriptors, above all), it
// pauses, longer each time, instead of retrying at once: the failed accept leaves the pending
// connection queued, so an immediate retry would fail again and spin.
asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, HttpServer::Impl* impl) {
    auto pause = std::chrono::milliseconds(10);
    bool failing = false;
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(
            asio::make_strand(impl->ioc), asio::redirect_error(asio::use_awaitable, ec));
        if (impl->draining || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            if (!failing)
                spdlog::warn("Connexions en attente : {} ; nouvel essai dans un instant",
                             ec.message());
            failing = true;
            asio::steady_timer timer(co_await asio::this_coro::executor, pause);
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            pause = std::min(pause * 2, std::chrono::milliseconds(1000));
            continue;
        }
        if (failing) spdlog::info("Les connexions sont de nouveau acceptées");
        failing = false;
        pause = std::chrono::milliseconds(10);
        if (impl->connections.fetch_add(1) >= impl->settings.maxConnections) {
            --impl->connections;
            socket.close(ec);
            continue;
        }
        auto slot = std::make_shared<ConnectionSlot>(impl->connections);
        socket.set_option(tcp::no_delay(true), ec);
        auto executor = socket.get_executor();
        std::shared_ptr<asio::ssl::context> tls;
        {
            std::lock_guard lock(impl->tlsMutex);
            tls = impl->tls;
        }
        if (tls)
            asio::co_spawn(executor,
                           serveTls(std::move(socket), impl, std::move(slot), std::move(tls)),
                           asio::detached);
        else
            asio::co_spawn(executor, servePlain(std::move(socket), impl, std::move(slot)),
                           asio::detached);
    }
}

// The shutdown: no new connection, idle ones closed, then a wait for the requests in flight.
asio::awaitable<void> drain(tcp::acceptor& acceptor, HttpServer::Impl* impl) {
    impl->draining = true;
    beast::error_code ec;
    acceptor.close(ec);
    {
        std::lock_guard lock(impl->openMutex);
        for (const auto& open : impl->open)
            asio::post(open->executor, [open] {
                if (open->reading && open->cancel) open->cancel();
            });
    }
    const auto deadline = std::chrono::steady_clock::now() + impl->settings.shutdownTimeout;
    while (impl->connections > 0 && std::chrono::steady_clock::now() < deadline) {
        asio::steady_timer tick(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
        co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (impl->connections > 0)
        spdlog::warn("{} connexion(s) encore ouverte(s) après {} ms : arrêt",
                     impl->connections.load(), impl->settings.shutdownTimeout.count());
    impl->ioc.stop();
}

// A server context on the certificate chain and key of these files; throws when they do not load
// or do not match.
std::shared_ptr<asio::ssl::context> loadTls(const HttpServerSettings& s) {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    tls->use_certificate_chain_file(s.certificateFile);
    tls->use_private_key_file(s.privateKeyFile, asio::ssl::context::pem);
    if (SSL_CTX_check_private_key(tls->native_handle()) != 1)
        throw std::runtime_error("la clé privée ne correspond pas au certificat");
    return tls;
}

// SIGHUP: the certificate files are read again for the connections to come (a renewed certificate
// in place without a restart); open connections go on with the one they began with. A certificate
// that does not load leaves the current one in service.
void awaitReload(asio::signal_set& signals, HttpServer::Impl* impl) {
    signals.async_wait([&signals, impl](const beast::error_code& ec, int) {
        if (ec) return;
        if (impl->settings.certificateFile.empty()) {
            spdlog::info("SIGHUP reçu : rien à recharger (HTTP simple)");
        } else {
            try {
                auto fresh = loadTls(impl->settings);
                {
                    std::lock_guard lock(impl->tlsMutex);
                    impl->tls = std::move(fresh);
                }
                spdlog::info("Certificat TLS rechargé : {}", impl->settings.certificateFile);
            } catch (const std::exception& e) {
                spdlog::error("Certificat TLS non rechargé, l’ancien reste en service : {}",
                              e.what());
            }
        }
        awaitReload(signals, impl);
    });
}

}  // namespace

std::size_t fitConnectionsToFileLimit(std::size_t maxConnections, std::size_t reservedFiles) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return maxConnections;
    const rlim_t needed = static_cast<rlim_t>(maxConnections + reservedFiles);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        const rlim_t raised =
            limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        if (raised > limit.rlim_cur) {
            rlimit wanted{raised, limit.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit.rlim_cur = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return maxConnections;
    const std::size_t fits = limit.rlim_cur > reservedFiles + 1
                                 ? static_cast<std::size_t>(limit.rlim_cur) - reservedFiles
                                 : 1;
    return std::min(maxConnections, fits);
}

HttpServer::HttpServer(HttpServerSettings settings, const Router& router)
    : impl_(std::make_unique<Impl>(std::move(settings), router)) {}

HttpServer::~HttpServer() {
    stop();
    // The pools finish their tasks before the I/O context (a member declared earlier) goes.
    impl_->database.threads.join();
    impl_->hashing.threads.join();
}

void HttpServer::stop() { impl_->ioc.stop(); }

void HttpServer::run() {
    auto& s = impl_->settings;
    // Files besides the connections: the database's (three per pooled connection), logs, mail, TLS.
    const std::size_t reserved = 64 + 3 * static_cast<std::size_t>(s.workers + s.hashWorkers + 2);
    if (const auto fits = fitConnectionsToFileLimit(s.maxConnections, reserved);
        fits < s.maxConnections) {
        spdlog::warn("Limite de fichiers ouverts trop basse pour {} connexions : {} au plus",
                     s.maxConnections, fits);
        s.maxConnections = fits;
    }
    if (!s.certificateFile.empty()) impl_->tls = loadTls(s);
    tcp::resolver resolver(impl_->ioc);
    const auto endpoints = resolver.resolve(s.host, std::to_string(s.port), tcp::resolver::passive);
    if (endpoints.empty()) throw std::runtime_error("adresse d’écoute introuvable : " + s.host);
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    // The acceptor is touched by the accept loop and the shutdown: both run on this strand.
    auto acceptStrand = asio::make_strand(impl_->ioc);
    tcp::acceptor acceptor(acceptStrand);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    const auto bound = acceptor.local_endpoint();
    spdlog::info(
        "Serveur à l’écoute sur {}:{} ({}, {} fil(s) d’E/S, {} travailleur(s), {} pour les mots de "
        "passe, "
        "{} connexions au plus)",
        bound.address().to_string(), bound.port(), impl_->tls ? "HTTPS" : "HTTP", s.ioThreads,
        s.workers, s.hashWorkers, s.maxConnections);
    if (!s.portFile.empty()) {
        const std::string temp = s.portFile + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            out << bound.port() << "\n";
        }
        std::filesystem::rename(temp, s.portFile);
    }

    asio::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
    signals.async_wait(asio::bind_executor(
        acceptStrand, [this, &acceptor, &signals, acceptStrand](const beast::error_code& ec, int) {
            if (ec) return;
            spdlog::info("Arrêt demandé : fin des requêtes en cours");
            asio::co_spawn(acceptStrand, drain(acceptor, impl_.get()), asio::detached);
            // A second signal does not wait.
            signals.async_wait([this](const beast::error_code& again, int) {
                if (!again) impl_->ioc.stop();
            });
        }));
    asio::signal_set reload(impl_->ioc, SIGHUP);
    awaitReload(reload, impl_.get());
    asio::co_spawn(acceptStrand, acceptLoop(acceptor, impl_.get()), asio::detached);

    std::vector<std::thread> threads;
    for (int i = 1; i < s.ioThreads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& t : threads) t.join();
}

}  // namespace mivelo::server
