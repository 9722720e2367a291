// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/records.h"
#include "app/api/transaction_list.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>

namespace mivelo {

struct ReceivedReply;

// A row of GET /transactions as a line of the list (the general path): a blank category name is
// taken from the category table by the row's category id ("Autre" when the table does not know it).
Transaction transactionFromListRow(const Json& row,
                                   const QHash<QString, QString>& categoryNamesById,
                                   const QDateTime& loadedAt);

// The reader of GET /transactions, given to ApiClient::readList. A body the fast parser takes is
// read straight from the parsed text into the compact list: no Json and no record per row, the
// texts that repeat from line to line (user, category, account) added once, each distinct date
// read once. Any other body comes row by row through the general path and transactionFromListRow.
// Both give the same transactions. Copies share one list; only the thread that reads may touch it
// until the read is over.
class TransactionListReader {
public:
    TransactionListReader(QHash<QString, QString> categoryNamesById, QDateTime loadedAt);

    // Adds the lines of the reply to transactions(), after those already there; throws as
    // acceptReply does, having added none. Only a UTF-8 JSON body of a 2xx reply goes to the fast
    // parser. Safe on any thread: it touches nothing but its own list.
    void read(const ReceivedReply& reply) const;
    // The fast parser's part of read(), whatever the reply's status and charset; false, having read
    // nothing, where it refuses the body. A long bare list is parsed a stretch at a time, each read
    // while its parsed form is still in the cache; should a stretch not parse, the body is parsed
    // whole.
    bool readFast(const ReceivedReply& reply) const;

    TransactionList& transactions() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace mivelo
