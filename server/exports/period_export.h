// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file of a period: the user's lines of one account (or of all) between two days, read from
// the storage and written in the format asked for.

#include <optional>
#include <string>

#include "server/common/date.h"
#include "server/exports/export_writers.h"
#include "server/storage/records.h"

namespace mivelo::server {
class Storage;
}

namespace mivelo::server::exports {

struct PeriodRequest {
    ExportFormat format = ExportFormat::Csv;
    std::optional<Id> accountId;  // none: every account, and the lines of none
    std::optional<Date> from;     // none: from the first line
    std::optional<Date> to;       // none: to the last line
};

struct ExportFile {
    std::string bytes;
    std::string_view contentType;
    std::string fileName;
};

// The lines of the period oldest first, each account's balance at the period's end. The period
// missing an end takes the first or last line's day (today when there is no line). None when the
// account named is not the user's.
std::optional<ExportFile> exportPeriod(Storage& storage, Id userId, const PeriodRequest& request,
                                       const Date& today);

}  // namespace mivelo::server::exports
