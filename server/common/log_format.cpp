// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/log_format.h"

#include <spdlog/details/log_msg.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace mivelo::server {

namespace {

// Turns a spdlog record into one line of JSON and adds the fields of the request being handled on
// the current thread. A LogRequestScope points currentRequest at the caller's LogRequestFields and
// puts the earlier pointer back when it ends, so scopes can nest. JsonFormatter reads that pointer
// while formatting, so it finds the fields only when it runs on the thread that holds the scope.
// The level, message and request texts go through appendJsonString, which escapes them and checks
// non-ASCII bytes with utf8Sequence.
thread_local LogRequestFields* currentRequest = nullptr;

// Length of the valid UTF-8 sequence at the start of `s` (0 when it is not one).
std::size_t utf8Sequence(std::string_view s) {
    // Reads through unsigned char, since a plain char may be signed and the range tests below
    // would then fail. `s` must not be empty: the lead byte is read before any size check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would encode something that fits in two bytes, so the
        // range is narrowed.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // F4 90 would already be past U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    if (s.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

class JsonFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        std::string line;
        line.reserve(160 + msg.payload.size());
        const auto time = msg.time;
        const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
            1000;
        std::tm utc{};
        ::gmtime_r(&seconds, &utc);
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                      utc.tm_sec, static_cast<int>(millis));
        line += "{\"time\":\"";
        line += stamp;
        line += "\",\"level\":";
        const auto level = spdlog::level::to_string_view(msg.level);
        appendJsonString(line, std::string_view(level.data(), level.size()));
        line += ",\"message\":";
        appendJsonString(line, std::string_view(msg.payload.data(), msg.payload.size()));
        // The pointer leads to the caller's own struct, so a status filled in after the scope
        // began shows up in later lines.
        if (const LogRequestFields* request = currentRequest) {
            line += ",\"method\":";
            appendJsonString(line, request->method);
            line += ",\"path\":";
            appendJsonString(line, request->path);
            line += ",\"client\":";
            appendJsonString(line, request->client);
            if (request->status > 0) line += ",\"status\":" + std::to_string(request->status);
        }
        line += "}\n";
        dest.append(line.data(), line.data() + line.size());
    }
    // The formatter holds no state, so a new one stands in fully for a copy.
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<JsonFormatter>();
    }
};

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Sequence(text.substr(i));
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// Keeps the address of `fields`, not a copy, so the struct must outlive the scope.
LogRequestScope::LogRequestScope(LogRequestFields& fields) : previous_(currentRequest) {
    currentRequest = &fields;
}
// Must run on the thread that built the scope, and inner scopes must end before outer ones, or a
// stale pointer is put back.
LogRequestScope::~LogRequestScope() { currentRequest = previous_; }

std::unique_ptr<spdlog::formatter> jsonLogFormatter() { return std::make_unique<JsonFormatter>(); }

std::string jsonLogString(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

}  // namespace mivelo::server
