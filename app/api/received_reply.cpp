// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/received_reply.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"

#include <QList>
#include <QNetworkReply>
#include <cstring>
#include <utility>

namespace mivelo {

void holdBody(ReceivedReply& reply, QByteArrayList pieces) {
    // A short body is put together here, where it is cheap; a long one by whoever reads it.
    constexpr qsizetype kJoinedHere = qsizetype(256) << 10;
    qsizetype size = 0;
    for (const QByteArray& piece : pieces) size += piece.size();
    reply.body.clear();
    reply.bodyPieces.clear();
    if (pieces.size() == 1) {
        reply.body = std::move(pieces.front());
    } else if (size <= kJoinedHere) {
        reply.body.reserve(size);
        for (const QByteArray& piece : pieces) reply.body.append(piece);
    } else {
        reply.bodyPieces = std::move(pieces);
    }
}

size_t bodySize(const ReceivedReply& reply) {
    size_t size = static_cast<size_t>(reply.body.size());
    for (const QByteArray& piece : reply.bodyPieces) size += static_cast<size_t>(piece.size());
    return size;
}

QByteArray wholeBody(const ReceivedReply& reply) {
    if (reply.bodyPieces.isEmpty()) return reply.body;
    QByteArray whole;
    whole.reserve(static_cast<qsizetype>(bodySize(reply)) + kReadingPadding);
    whole.append(reply.body);
    for (const QByteArray& piece : reply.bodyPieces) whole.append(piece);
    // The room after the text is allocated and held by `whole` alone: given a known content.
    std::memset(whole.data() + whole.size(), 0, static_cast<size_t>(kReadingPadding));
    return whole;
}

Json acceptReply(const ReceivedReply& reply) {
    bool wasJson = false;
    const QByteArray body = wholeBody(reply);
    const Json decoded = ApiClient::decode(body, reply.contentType, &wasJson);
    if (reply.status >= 200 && reply.status < 300) {
        // A body announced as JSON that does not parse was cut off on the way (a chunked reply
        // cut short can end without any error from Qt): never an empty list passed off as data.
        if (!wasJson && parseContentType(reply.contentType).mediaType == "application/json") {
            qWarning("api: %s failed: a JSON reply that does not parse (%lld bytes)",
                     reply.label.constData(), static_cast<long long>(body.size()));
            throw PlatformError(networkErrorText(QNetworkReply::ProtocolFailure));
        }
        return decoded;
    }
    throw ApiClient::error(reply.status, decoded);
}

ContentType parseContentType(const QByteArray& header) {
    ContentType result;
    const QList<QByteArray> parts = header.split(';');
    result.mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0) continue;
        if (part.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        result.charset = value;
    }
    return result;
}

}  // namespace mivelo
