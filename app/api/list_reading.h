// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/received_reply.h"

#include <cstddef>
#include <functional>

namespace mivelo {

// Hands each object of a list reply (a bare array, or the array under one of the usual keys) to
// `row`, in order; throws as acceptReply does. A UTF-8 JSON body goes through the fast parser and
// each row is built on its own; any body that parser refuses takes the general path, which gives
// the same rows and the same errors. Safe on any thread: it touches nothing shared. The rows of
// GET /transactions have a reader of their own (transaction_list_reader.h).
void readListRows(const ReceivedReply& reply, const std::function<void(Json& row)>& row);

// The fast parser's part of readListRows, whatever the reply's status and charset: false, having
// called `row` for nothing, when it refuses the body (invalid, nested deeper than any reply, a
// number it cannot hold), the general path then deciding; true, with no row, for a body that
// holds no list.
bool readListRowsFast(const ReceivedReply& reply, const std::function<void(Json& row)>& row);

// How many bytes of text the fast parser kept by this thread can parse without growing: a long list
// read in stretches leaves it at about a stretch.
size_t fastParserCapacity();

}  // namespace mivelo
