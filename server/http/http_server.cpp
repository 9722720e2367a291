#include <utility>

#include "server/http/http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "server/http/router.h"

namespace mivelo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
    HttpServerSettings settings;
    const Router& router;
    asio::io_context ioc;
    asio::thread_pool workers;
    std::unique_ptr<asio::ssl::context> tls;
    std::atomic<std::size_t> connections{0};

    Impl(HttpServerSettings s, const Router& r)
        : settings(std::move(s)), router(r), ioc(settings.ioThreads), workers(static_cast<std::size_t>(settings.workers)) {}
};

namespace {

// Runs `task` on the worker pool and resumes the calling coroutine with its result.
template <class Task>
asio::awaitable<HttpResponse> onWorkers(asio::thread_pool& pool, Task task) {
    auto initiate = [&pool, task = std::move(task)](auto handler) mutable {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(pool, [task = std::move(task), handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr error;
            HttpResponse response;
            try {
                response = task();
            } catch (...) {
                error = std::current_exception();
            }
            auto executor = work.get_executor();
            asio::post(executor, [handler = std::move(handler), error, response = std::move(response)]() mutable {
                handler(error, std::move(response));
            });
        });
    };
    HttpResponse response =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, HttpResponse)>(
            std::move(initiate), asio::use_awaitable);
    co_return response;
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

http::response<http::string_body> makeResponse(const HttpResponse& r, unsigned version, bool keepAlive) {
    http::response<http::string_body> res{static_cast<http::status>(r.status), version};
    res.set(http::field::server, "mivelo-server");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    if (r.status != 204) {
        res.set(http::field::content_type, "application/json; charset=utf-8");
        res.body() = r.body;
    }
    if (!r.allow.empty()) res.set(http::field::allow, r.allow);
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
}

std::string forwardedAddress(const http::request<http::string_body>& req) {
    const auto it = req.find("X-Forwarded-For");
    if (it == req.end()) return {};
    std::string value(it->value());
    const auto comma = value.rfind(',');
    std::string last = comma == std::string::npos ? value : value.substr(comma + 1);
    const auto first = last.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    last = last.substr(first);
    while (!last.empty() && last.back() == ' ') last.pop_back();
    return last.size() <= 64 ? last : std::string{};
}

// Request after request on one connection until it closes, times out or breaks a limit.
template <class Stream>
asio::awaitable<void> serveRequests(Stream& stream, HttpServer::Impl& impl, std::string address) {
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(impl.settings.headerLimit));
        parser.body_limit(impl.settings.bodyLimit);
        beast::error_code ec;
        beast::get_lowest_layer(stream).expires_after(impl.settings.readTimeout);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            HttpResponse refusal;
            if (ec == http::error::body_limit) refusal = errorReply(413, "Le corps de la requête dépasse 1 Mio.");
            else if (ec == http::error::header_limit) refusal = errorReply(431, "En-têtes de la requête trop volumineux.");
            else if (ec.category() == beast::error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream &&
                     ec != http::error::partial_message)
                refusal = errorReply(400, "Requête HTTP invalide.");
            else co_return;  // closed, timed out or broken: nothing to answer
            auto res = makeResponse(refusal, 11, false);
            beast::get_lowest_layer(stream).expires_after(impl.settings.writeTimeout);
            co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        auto& req = parser.get();
        const bool keepAlive = req.keep_alive();
        HttpRequest request;
        request.method = std::string(req.method_string());
        const std::string target(req.target());
        request.path = target.substr(0, target.find('?'));
        request.authorization = std::string(req[http::field::authorization]);
        request.clientAddress = address;
        if (impl.settings.trustForwardedFor) {
            if (auto forwarded = forwardedAddress(req); !forwarded.empty()) request.clientAddress = forwarded;
        }
        request.body = std::move(req.body());

        HttpResponse response;
        if (request.method == "GET" && request.path == "/api/health") {
            response = jsonReply(200, R"({"status":"ok"})");
        } else {
            const Router* router = &impl.router;
            auto task = [router, request = std::move(request)] { return router->handle(request); };
            response = co_await onWorkers(impl.workers, std::move(task));
        }
        auto res = makeResponse(response, req.version(), keepAlive);
        beast::get_lowest_layer(stream).expires_after(impl.settings.writeTimeout);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !keepAlive) co_return;
    }
}

asio::awaitable<void> servePlain(tcp::socket socket, HttpServer::Impl* impl, std::shared_ptr<ConnectionSlot> slot) {
    beast::tcp_stream stream(std::move(socket));
    (void)slot;  // held until the connection ends
    try {
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        std::string address = ec ? std::string("?") : remote.address().to_string();
        co_await serveRequests(stream, *impl, std::move(address));
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    } catch (const std::exception& e) {
        spdlog::debug("Connexion interrompue : {}", e.what());
    }
}

asio::awaitable<void> serveTls(tcp::socket socket, HttpServer::Impl* impl, std::shared_ptr<ConnectionSlot> slot) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *impl->tls);
    (void)slot;  // held until the connection ends
    try {
        beast::error_code ec;
        const auto remote = beast::get_lowest_layer(stream).socket().remote_endpoint(ec);
        const std::string address = ec ? std::string("?") : remote.address().to_string();
        beast::get_lowest_layer(stream).expires_after(impl->settings.readTimeout);
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        std::string peer = address;
        co_await serveRequests(stream, *impl, std::move(peer));
        beast::get_lowest_layer(stream).expires_after(impl->settings.writeTimeout);
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    } catch (const std::exception& e) {
        spdlog::debug("Connexion interrompue : {}", e.what());
    }
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, HttpServer::Impl* impl) {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(impl->ioc),
                                                            asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::operation_aborted) co_return;
            spdlog::warn("Connexion refusée : {}", ec.message());
            asio::steady_timer pause(impl->ioc, std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        if (impl->connections.fetch_add(1) >= impl->settings.maxConnections) {
            --impl->connections;
            socket.close(ec);
            continue;
        }
        auto slot = std::make_shared<ConnectionSlot>(impl->connections);
        socket.set_option(tcp::no_delay(true), ec);
        auto executor = socket.get_executor();
        if (impl->tls) asio::co_spawn(executor, serveTls(std::move(socket), impl, std::move(slot)), asio::detached);
        else asio::co_spawn(executor, servePlain(std::move(socket), impl, std::move(slot)), asio::detached);
    }
}

}  // namespace

HttpServer::HttpServer(HttpServerSettings settings, const Router& router)
    : impl_(std::make_unique<Impl>(std::move(settings), router)) {}

HttpServer::~HttpServer() {
    stop();
    impl_->workers.join();
}

void HttpServer::stop() { impl_->ioc.stop(); }

void HttpServer::run() {
    auto& s = impl_->settings;
    if (!s.certificateFile.empty()) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        impl_->tls->use_certificate_chain_file(s.certificateFile);
        impl_->tls->use_private_key_file(s.privateKeyFile, asio::ssl::context::pem);
    }
    tcp::resolver resolver(impl_->ioc);
    const auto endpoints = resolver.resolve(s.host, std::to_string(s.port), tcp::resolver::passive);
    if (endpoints.empty()) throw std::runtime_error("adresse d’écoute introuvable : " + s.host);
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor acceptor(impl_->ioc);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    const auto bound = acceptor.local_endpoint();
    spdlog::info("Serveur à l’écoute sur {}:{} ({}, {} fil(s) d’E/S, {} travailleur(s))", bound.address().to_string(),
                 bound.port(), impl_->tls ? "HTTPS" : "HTTP", s.ioThreads, s.workers);
    if (!s.portFile.empty()) {
        const std::string temp = s.portFile + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            out << bound.port() << "\n";
        }
        std::filesystem::rename(temp, s.portFile);
    }

    asio::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
    signals.async_wait([this](const beast::error_code& ec, int) {
        if (!ec) {
            spdlog::info("Arrêt demandé");
            impl_->ioc.stop();
        }
    });
    asio::co_spawn(impl_->ioc, acceptLoop(acceptor, impl_.get()), asio::detached);

    std::vector<std::thread> threads;
    for (int i = 1; i < s.ioThreads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& t : threads) t.join();
}

}  // namespace mivelo::server
