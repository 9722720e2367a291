// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/records.h"
#include "app/api/transaction_list.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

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

// Hands each object of a list reply (a bare array, or the array under one of the usual keys) to
// `row`, in order; throws as acceptReply does. A UTF-8 JSON body goes through the fast parser and
// each row is built on its own; any body that parser refuses takes the general path, which gives
// the same rows and the same errors. Safe on any thread: it touches nothing shared.
void readListRows(const ReceivedReply& reply, const std::function<void(Json& row)>& row);

// The fast parser's reading of a UTF-8 JSON list body: false, having called `row` for nothing,
// when it refuses the body (invalid, nested deeper than any reply, a number it cannot hold) or
// when the body is not a list reply; the general path then decides. When `row` holds a
// TransactionListReader, the rows go straight into its transactions instead.
bool readListRowsFast(const ReceivedReply& reply, const std::function<void(Json& row)>& row);
// The same for a body in one piece.
bool readListRowsFast(const QByteArray& body, const std::function<void(Json& row)>& row);

// How many bytes of text the fast parser kept by this thread can parse without growing: a long list
// read in stretches leaves it at about a stretch.
size_t fastParserCapacity();

// A row of GET /transactions as a line of the list: a blank category name is taken from the
// category table by the row's category id ("Autre" when the table does not know it).
Transaction transactionFromListRow(Json& row, const QHash<QString, QString>& categoryNamesById,
                                   const QDateTime& loadedAt);

// The row reader of GET /transactions, given to ApiClient::readList. A body the fast parser takes
// is read straight from the parsed text into the compact list: no Json and no record per row, the
// texts that repeat from line to line (user, category, account) added once, each distinct date read
// once. Any other body comes row by row through the general path and transactionFromListRow. Both
// give the same transactions. Copies share one list; only the thread that reads may touch it until
// the read is over.
class TransactionListReader {
public:
    TransactionListReader(QHash<QString, QString> categoryNamesById, QDateTime loadedAt);

    void operator()(Json& row) const;
    // The reading of a body the fast parser takes; false, having read nothing, where it refuses it.
    // A long bare list is parsed a stretch at a time, each read while its parsed form is still in
    // the cache; should a stretch not parse, the body is parsed whole.
    bool readFast(const ReceivedReply& reply) const;

    TransactionList& transactions() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace mivelo
