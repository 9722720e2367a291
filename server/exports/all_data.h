// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every row of one user as one JSON document, and that document written back into an empty
// account. The document names its rows by ids of its own (as strings) and they refer to each other
// by them; it holds no secret (no password hash, token or reset code).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/http_types.h"
#include "server/storage/records.h"

namespace mivelo::server {
class Storage;
class UserDataReader;
}  // namespace mivelo::server

namespace mivelo::server::exports {

inline constexpr int kAllDataFormat = 1;

// Room for the document of a user of 500,000 lines (about 150 MB, with a fifth of them imported
// and their keys), and for more keys of imports besides.
inline constexpr std::size_t kDefaultMaxImportAllBytes = 256 * 1024 * 1024;

// The document of the rows `reader` sees, written a piece at a time as the reply goes out: a page
// of rows is read only once the pieces before are sent. `exportedAt`: unix seconds.
std::shared_ptr<BodyStream> allDataDocument(std::unique_ptr<UserDataReader> reader,
                                            std::int64_t exportedAt);

// What an import wrote, table by table.
struct AllDataCounts {
    std::int64_t categories = 0;
    std::int64_t bankAccounts = 0;
    std::int64_t transactions = 0;
    std::int64_t transfers = 0;
    std::int64_t recurring = 0;
    std::int64_t budgets = 0;
    std::int64_t rules = 0;
    std::int64_t imports = 0;
};

// Reads such a document and writes all of it into the user's account in one write transaction,
// each row under an id of its own, every reference following. Throws ApiError: 400 naming what is
// wrong (the array, the element, the field) and the format version it does not know; 409 when the
// account holds data beyond its built-in categories, or when the rows would pass a quota. Nothing
// is written then.
AllDataCounts importAllData(Storage& storage, Id userId, std::string_view document,
                            const Quotas& quotas);

// "2026-01-02T10:00:00Z"; and back, none when the text is not one.
std::string utcTime(std::int64_t unixSeconds);
std::optional<std::int64_t> parseUtcTime(std::string_view text);

}  // namespace mivelo::server::exports
