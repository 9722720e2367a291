// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>
#include <cstddef>

namespace mivelo {

// A reply as it arrived, once the connection itself is known to have delivered it whole: what
// reading it needs, and nothing tied to the network objects, so that it can go to another thread.
struct ReceivedReply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QByteArray label;  // method and path, for the log
    QByteArray etag;   // the ETag header, when the server tagged the reply
    // The rest of a long body, in the pieces it arrived in, after `body` (empty for a body held by
    // holdBody): put together by whoever reads it (wholeBody), so that a long list is copied on a
    // worker, never on the UI thread.
    QByteArrayList bodyPieces;
};

// Puts a body that arrived in `pieces` into `reply` as the client holds it: a single piece, or a
// short body joined, in `body`; a long one left in its pieces, in `bodyPieces`, `body` empty.
void holdBody(ReceivedReply& reply, QByteArrayList pieces);

// The room the fast parser needs after the text it reads in place.
inline constexpr qsizetype kReadingPadding = 64;

// The number of bytes of the reply's body, its pieces included.
size_t bodySize(const ReceivedReply& reply);

// The whole body of the reply: `body`, or a copy followed by the pieces, with room after it for
// the fast parser to read it where it lies.
QByteArray wholeBody(const ReceivedReply& reply);

// The JSON of a 2xx reply. Throws what the request would have thrown: the server's error for
// another status, unreadable bytes, or a body announced as JSON that does not parse.
Json acceptReply(const ReceivedReply& reply);

// A Content-Type header: its media type, lower case, and its charset as written (empty when none).
struct ContentType {
    QByteArray mediaType;
    QByteArray charset;
};
ContentType parseContentType(const QByteArray& header);

}  // namespace mivelo
