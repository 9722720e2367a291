// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/common/client_address.h"

namespace mivelo::server {

class Router;

struct HttpServerSettings {
    std::string host = "127.0.0.1";
    unsigned short port = 8750;
    int ioThreads = 2;
    // Threads for database work. A write waits on its thread for the commit it shares with the
    // writes waiting beside it: the more threads, the more writes one sync of the disk serves.
    int workers = 64;
    std::size_t workerQueue = 512;  // database requests queued or running at most; beyond, 503
    int hashWorkers = 2;         // threads for password hashing (each argon2 run holds its memory)
    std::size_t hashQueue = 16;  // hashing requests queued or running at most; beyond, 503
    std::chrono::milliseconds readTimeout{15000};  // whole request, also the keep-alive idle time
    // Whole reply; for one made while it is sent (a streamed body), each of its pieces.
    std::chrono::milliseconds writeTimeout{15000};
    std::size_t maxConnections = 10000;
    std::size_t headerLimit = 8 * 1024;
    std::size_t bodyLimit = 1024 * 1024;
    // Routes that take a file in their body (a bank statement): a limit of their own in place of
    // bodyLimit, chosen from the request line before the body is read, and the reply beyond it.
    struct LargeBody {
        std::string method;
        std::string path;
        std::size_t limit = 0;
        std::string refusal;
    };
    std::vector<LargeBody> largeBodies;
    // Requests of those routes whose body may pass bodyLimit, read or handled at once across every
    // connection; beyond, 503. A large body is held in memory, and is read before its sender's
    // session is known: without a bound, a few senders could take the server's memory.
    std::size_t largeBodiesAtOnce = 4;
    std::string certificateFile;  // HTTPS when both files are given
    std::string privateKeyFile;
    // Peers whose X-Forwarded-For names the client (the reverse proxies in front of the server).
    std::vector<AddressBlock> trustedProxies;
    // Host names the requests must carry (DNS rebinding); empty: any. loopbackHostsOnly: when no
    // name is given, only localhost and loopback addresses (a server listening on loopback).
    std::vector<std::string> publicHosts;
    bool loopbackHostsOnly = false;
    std::chrono::milliseconds shutdownTimeout{
        10000};            // longest wait for requests in flight at SIGTERM
    std::string portFile;  // when set, the bound port is written there once listening
};

// The open-file limit for `maxConnections`: raises the soft limit up to the hard one and gives the
// number of connections that fits under it (maxConnections, or fewer when the hard limit is lower).
std::size_t fitConnectionsToFileLimit(std::size_t maxConnections, std::size_t reservedFiles);

// The HTTP(S) front: parses requests with their limits and timeouts, hands each one to the router
// on the worker pool, and writes the reply. Keeps the network library out of every other file.
class HttpServer {
public:
    HttpServer(HttpServerSettings settings, const Router& router);
    ~HttpServer();

    // Serves until stop() or SIGINT/SIGTERM. At a signal it stops accepting, closes idle
    // connections, lets requests in flight be answered (at most shutdownTimeout), then returns.
    // Throws when the address cannot be bound.
    void run();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mivelo::server
