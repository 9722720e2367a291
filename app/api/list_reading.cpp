// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/list_reading.h"

#include "app/api/api_client.h"
#include "app/api/list_tape.h"

namespace mivelo {

// Hands out the rows of a list reply through the fast parser or, when that does not apply or
// refuses the body, through acceptReply and ApiClient::list; a refusal comes before the first row,
// so none is repeated.
void readListRows(const ReceivedReply& reply, const std::function<void(Json& row)>& row) {
    if (list_tape::mayReadFast(reply) && readListRowsFast(reply, row)) return;
    for (Json& element : ApiClient::list(acceptReply(reply))) row(element);
}

bool readListRowsFast(const ReceivedReply& reply, const std::function<void(Json& row)>& row) {
    return list_tape::forEachListObject(
        wholeBody(reply), [](size_t) {},
        [&row](list_tape::Value item) {
            // A fresh value for each item, which the callback may move from.
            Json converted = list_tape::toJson(item);
            row(converted);
        });
}

size_t fastParserCapacity() { return list_tape::keptParserCapacity(); }

}  // namespace mivelo
