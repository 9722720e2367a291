// SPDX-License-Identifier: GPL-3.0-or-later
// Gives the same reply bytes to the transaction list's fast reader and to the general path
// (decoding, parsing with the general JSON library, list unwrapping, one record per row) and
// aborts when their lines or their errors differ, field by field. The first byte of the input
// chooses the pieces the body arrives in and whether the rest is the inside of a long list, made
// by repeating it past the size that is read a stretch at a time.
#include "app/api/api_client.h"
#include "app/api/received_reply.h"
#include "app/api/transaction_list_reader.h"
#include "app/common/errors.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <vector>

using namespace mivelo;

namespace {

const QHash<QString, QString> kNames{{"0", "Logement"}, {"2", "Loisirs"}, {"7", "  "}};
const QDateTime kLoadedAt(QDate(2026, 12, 15), QTime(10, 0));

// Past this size a bare list is read a stretch at a time.
constexpr qsizetype kLongList = 300 * 1024;

struct Lines {
    std::vector<Transaction> lines;
    QString failure;  // the failure's type and display text, empty when none
};

void differ(const char* what, const QString& detail) {
    std::fprintf(stderr, "the readers differ: %s (%s)\n", what, detail.toUtf8().constData());
    std::abort();
}

Lines generalLines(const ReceivedReply& reply) {
    Lines read;
    try {
        for (Json& row : ApiClient::list(acceptReply(reply)))
            read.lines.push_back(transactionFromListRow(row, kNames, kLoadedAt));
    } catch (const Failure& e) {
        read.failure = QString::fromUtf8(typeid(e).name()) + ": " + e.displayText();
    }
    return read;
}

Lines readerLines(const ReceivedReply& reply) {
    Lines read;
    const TransactionListReader reader(kNames, kLoadedAt);
    try {
        reader.read(reply);
    } catch (const Failure& e) {
        read.failure = QString::fromUtf8(typeid(e).name()) + ": " + e.displayText();
    }
    read.lines = reader.transactions().toVector();
    return read;
}

void compare(const Lines& fast, const Lines& general) {
    if (fast.failure != general.failure) differ("failure", fast.failure + " / " + general.failure);
    if (!general.failure.isEmpty())
        return;  // the lines read before a failure are dropped by the caller
    if (fast.lines.size() != general.lines.size())
        differ("line count",
               QString::number(fast.lines.size()) + " / " + QString::number(general.lines.size()));
    for (size_t i = 0; i < fast.lines.size(); ++i) {
        const Transaction& a = fast.lines[i];
        const Transaction& e = general.lines[i];
        const QString at = QStringLiteral("line ") + QString::number(i);
        if (a.id != e.id) differ("id", at);
        if (a.userId != e.userId) differ("user", at);
        if (a.title != e.title) differ("title", at);
        if (a.category != e.category) differ("category", at);
        if (a.categoryId != e.categoryId) differ("category id", at);
        if (a.amount != e.amount) differ("amount", at);
        if (a.isIncome != e.isIncome) differ("income flag", at);
        if (a.transactionDate != e.transactionDate ||
            a.transactionDate.timeSpec() != e.transactionDate.timeSpec() ||
            a.transactionDate.offsetFromUtc() != e.transactionDate.offsetFromUtc() ||
            a.transactionDate.date() != e.transactionDate.date())
            differ("date", at);
        if (a.recurringId != e.recurringId) differ("recurring id", at);
        if (a.bankAccountId != e.bankAccountId) differ("account", at);
        if (a.isTransfer != e.isTransfer) differ("transfer flag", at);
        if (a.transferId != e.transferId) differ("transfer id", at);
        if (!(a == e)) differ("line", at);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 100000) return 0;
    const uint8_t options = data[0];
    QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // A long list for one input in four: it costs some hundred times a short one.
    if ((options & 0xc0) == 0xc0) {
        if (body.isEmpty()) return 0;
        QByteArray inside = body;
        body = "[";
        while (body.size() < kLongList) body += inside + ',';
        body += inside + ']';
    }
    // Pieces of 1 to 64 bytes, or of 4 KiB to 256 KiB, as the network may hand them over.
    const qsizetype step =
        (options & 0x40) ? (qsizetype(options & 0x3f) + 1) * 4096 : qsizetype(options & 0x3f) + 1;
    QByteArrayList pieces;
    for (qsizetype at = 0; at < body.size(); at += step) pieces.append(body.mid(at, step));

    ReceivedReply reply;
    reply.status = 200;
    reply.contentType = "application/json; charset=utf-8";
    reply.label = "GET /transactions";
    holdBody(reply, pieces);

    compare(readerLines(reply), generalLines(reply));
    return 0;
}
