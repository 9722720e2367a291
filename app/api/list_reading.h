#pragma once
#include "app/api/json_values.h"

#include <QByteArray>
#include <functional>

namespace mivelo {

// A reply as it arrived, once the connection itself is known to have delivered it whole: what
// reading it needs, and nothing tied to the network objects, so that it can go to another thread.
struct ReceivedReply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QByteArray label;  // method and path, for the log
    QByteArray etag;   // the ETag header, when the server tagged the reply
};

// The JSON of a 2xx reply. Throws what the request would have thrown: the server's error for
// another status, unreadable bytes, or a body announced as JSON that does not parse.
Json acceptReply(const ReceivedReply& reply);

// Hands each object of a list reply (a bare array, or the array under one of the usual keys) to
// `row`, in order; throws as acceptReply does. A UTF-8 JSON body goes through the fast parser and
// each row is built on its own; any body that parser refuses takes the general path, which gives
// the same rows and the same errors. Safe on any thread: it touches nothing shared.
void readListRows(const ReceivedReply& reply, const std::function<void(Json& row)>& row);

// The fast parser's reading of a UTF-8 JSON list body: false, having called `row` for nothing,
// when it refuses the body (invalid, nested deeper than any reply, a number it cannot hold) or
// when the body is not a list reply; the general path then decides.
bool readListRowsFast(const QByteArray& body, const std::function<void(Json& row)>& row);

}  // namespace mivelo
