// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/stub_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace mivelo::test {

namespace {
// Plays a small HTTP server on loopback for tests: it parses what clients send, records it and
// answers from a script. Bytes gather per socket until a whole request is there; the request is
// then recorded and answered with the front of the queue, or with the default reply once the queue
// is empty. Replies can be delayed, dripped, sent as raw bytes or withheld. Everything runs on
// sockets and timers, so the test must keep its event loop turning for requests to be served.
const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}
// Dynamic property on the socket that keeps the bytes of an unfinished request between two reads.
const char* kBuffer = "stubBuffer";
}  // namespace

StubReply StubReply::json(int status, QByteArray body) {
    return StubReply{status, {{"Content-Type", "application/json"}}, std::move(body), 0};
}

StubReply StubReply::raw(int status, QByteArray contentType, QByteArray body) {
    StubReply reply{status, {}, std::move(body), 0};
    if (!contentType.isEmpty()) reply.headers.append({"Content-Type", contentType});
    return reply;
}

StubReply StubReply::verbatim(QByteArray wire, bool keepOpen) {
    StubReply reply;
    reply.wire = std::move(wire);
    reply.keepOpen = keepOpen;
    return reply;
}

StubReply StubReply::neverAnswered() {
    StubReply reply;
    reply.silent = true;
    return reply;
}

StubReply StubReply::dripped(int status, QByteArray body, int everyMs) {
    StubReply reply = json(status, std::move(body));
    reply.dripMs = everyMs;
    return reply;
}

StubReply StubReply::slowSave(int status, QByteArray created) {
    // Integer division keeps the status class: 201 / 100 is 2 and sends what was created, 500 /
    // 100 is 5 and sends the failure.
    StubReply reply =
        json(status, status / 100 == 2 ? std::move(created) : QByteArray(R"({"error":"Panne"})"));
    reply.delayMs = 400;
    return reply;
}

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

StubHttpServer::StubHttpServer(QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), default_(StubReply::json(200, "{}")) {
    // Port 0 lets the system pick a free port, so read it from port() or baseUrl().
    if (!server_->listen(QHostAddress::LocalHost, 0))
        qFatal("stub server: cannot listen on loopback");
    connect(server_, &QTcpServer::newConnection, this, &StubHttpServer::onConnection);
}

StubHttpServer::~StubHttpServer() = default;

quint16 StubHttpServer::port() const { return server_->serverPort(); }

QString StubHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port());
}

void StubHttpServer::enqueue(StubReply reply) { queue_.push_back(std::move(reply)); }
void StubHttpServer::setDefaultReply(StubReply reply) { default_ = std::move(reply); }
// The default reply stays, and a delayed reply already taken from the queue is still sent.
void StubHttpServer::clear() {
    queue_.clear();
    requests_.clear();
}

void StubHttpServer::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Reads don't line up with requests: one may bring half a request or several, so the loop serves
// the complete ones and puts the rest back on the socket.
void StubHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray buffer = socket->property(kBuffer).toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines with no colon or with an empty name.
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 60 and a length of 20, 84 bytes
        // are needed; until then nothing is recorded and the next read parses from the start
        // again.
        if (buffer.size() < headerEnd + 4 + contentLength) break;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, headerEnd + 4 + contentLength);
        // Recorded before answering, so a request left unanswered still shows in requests().
        requests_.append(request);
        answer(socket);
    }
    socket->setProperty(kBuffer, buffer);
}

void StubHttpServer::answer(QTcpSocket* socket) {
    StubReply reply = default_;
    if (!queue_.empty()) {
        reply = std::move(queue_.front());
        queue_.pop_front();
    }
    // The silent reply has already left the queue, so the next request gets the one after it.
    if (reply.silent) return;
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    // Offset where the body starts; dripping begins there.
    qsizetype head = out.size();
    out += reply.body;
    const bool cut = !reply.wire.isEmpty();
    if (cut) {
        out = reply.wire;
        // Raw bytes have no separate head here, so a drip would start from their first byte.
        head = 0;
    }
    const bool close = cut && !reply.keepOpen;
    // The client may hang up during a delay, which deletes the socket; the guard then turns null
    // and nothing is sent.
    QPointer<QTcpSocket> guard(socket);
    const int dripMs = reply.dripMs;
    auto send = [guard, out, close, dripMs, head] {
        if (!guard) return;
        if (dripMs <= 0) {
            guard->write(out);
            if (close) guard->disconnectFromHost();
            return;
        }
        // The head now, then a byte of the body on each tick; the timer goes with the socket.
        guard->write(out.left(head));
        auto* tick = new QTimer(guard.data());
        // Shared because the position must last from tick to tick, after this function has
        // returned. With a head of 80 bytes and the body "[]", two ticks send bytes 80 and 81, and
        // the third finds 82 reached and stops.
        auto sent = std::make_shared<qsizetype>(head);
        const auto next = [guard, out, close, tick, sent] {
            if (*sent >= out.size()) {
                tick->stop();
                tick->deleteLater();
                if (close) guard->disconnectFromHost();
                return;
            }
            guard->write(out.mid((*sent)++, 1));
        };
        QObject::connect(tick, &QTimer::timeout, guard.data(), next);
        tick->start(dripMs);
    };
    // The stub is the timer's context, so a delayed reply is dropped if the stub is destroyed
    // first.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

}  // namespace mivelo::test
