#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace mivelo::server {

class Router;

struct HttpServerSettings {
    std::string host = "127.0.0.1";
    unsigned short port = 8750;
    int ioThreads = 2;
    int workers = 4;  // threads for database work and password hashing
    std::chrono::milliseconds readTimeout{15000};   // whole request, also the keep-alive idle time
    std::chrono::milliseconds writeTimeout{15000};  // whole reply
    std::size_t maxConnections = 10000;
    std::size_t headerLimit = 8 * 1024;
    std::size_t bodyLimit = 1024 * 1024;
    std::string certificateFile;  // HTTPS when both files are given
    std::string privateKeyFile;
    bool trustForwardedFor = false;  // behind a TLS-terminating proxy: the client address from X-Forwarded-For
    std::string portFile;            // when set, the bound port is written there once listening
};

// The HTTP(S) front: parses requests with their limits and timeouts, hands each one to the router
// on the worker pool, and writes the reply. Keeps the network library out of every other file.
class HttpServer {
public:
    HttpServer(HttpServerSettings settings, const Router& router);
    ~HttpServer();

    // Serves until stop() or SIGINT/SIGTERM. Throws when the address cannot be bound.
    void run();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mivelo::server
