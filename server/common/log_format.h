// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

namespace mivelo::server {

// What the log lines written while a request is handled say about it (in the JSON log, as fields
// of their own). Set by a LogRequestScope on the thread that handles the request.
struct LogRequestFields {
    std::string method;
    std::string path;
    std::string client;
    int status = 0;  // once known
};

class LogRequestScope {
public:
    explicit LogRequestScope(LogRequestFields& fields);
    ~LogRequestScope();
    LogRequestScope(const LogRequestScope&) = delete;
    LogRequestScope& operator=(const LogRequestScope&) = delete;

private:
    LogRequestFields* previous_;
};

// One JSON object per line: "time" (UTC, ISO 8601, milliseconds), "level", "message", and
// "method", "path", "client", "status" for a line written while a request is handled. Text that is
// not valid UTF-8 is written with U+FFFD in place of the bad bytes, so that every line parses.
std::unique_ptr<spdlog::formatter> jsonLogFormatter();

// `text` as a JSON string, quotes included, with the same replacement of bad bytes.
std::string jsonLogString(std::string_view text);
// The same, appended to `out`.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace mivelo::server
