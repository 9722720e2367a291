// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <deque>

class QTcpServer;
class QTcpSocket;

namespace mivelo::test {

// One scripted answer of the stub.
struct StubReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;  // sent in this order
    QByteArray body;
    int delayMs = 0;
    // When set, these bytes go out verbatim instead of the reply above (a reply cut off on purpose),
    // and the connection is closed after them unless keepOpen.
    QByteArray wire;
    bool keepOpen = false;
    // When set, the status line and headers go out at once, then the body one byte at a time, this
    // many milliseconds apart.
    int dripMs = 0;
    // When set, the request is read and recorded and nothing is ever sent back; the connection
    // stays open until the client closes it or the stub goes.
    bool silent = false;

    static StubReply json(int status, QByteArray body);
    static StubReply raw(int status, QByteArray contentType, QByteArray body);
    static StubReply verbatim(QByteArray wire, bool keepOpen = false);
    static StubReply neverAnswered();
    // A JSON reply whose body trickles in, each byte `everyMs` after the one before.
    static StubReply dripped(int status, QByteArray body, int everyMs);
    // The answer to a save that takes 400 ms: `created` with a 2xx status, the server's failure
    // "Panne" with any other.
    static StubReply slowSave(int status, QByteArray created);
};

// One request as the stub received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;                               // as on the request line, query included
    QList<QPair<QByteArray, QByteArray>> headers;  // in arrival order, names as sent
    QByteArray body;

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
};

// A loopback HTTP/1.1 server that answers from a script, on the calling thread's event loop.
// Replies are taken from the queue in order; when it is empty, the default reply is used.
class StubHttpServer : public QObject {
    Q_OBJECT
public:
    explicit StubHttpServer(QObject* parent = nullptr);
    ~StubHttpServer() override;

    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>/api"

    void enqueue(StubReply reply);
    void setDefaultReply(StubReply reply);
    const QList<RecordedRequest>& requests() const { return requests_; }
    void clear();

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    QTcpServer* server_;
    std::deque<StubReply> queue_;
    StubReply default_;
    QList<RecordedRequest> requests_;
};

}  // namespace mivelo::test
