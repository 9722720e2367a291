// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON log: one object per line that any JSON reader takes, whatever the message holds, with
// the request's fields on the lines written while it is handled.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

#include "server/common/log_format.h"
#include "tests/server/support/server_process.h"

namespace mivelo::server {
namespace {

// Splits on newlines, so a message whose line break was written raw falls apart into pieces that
// land in bad. Valid JSON that is not an object counts as bad too. Lines are added to bad, which
// must not be null and is not cleared first.
std::vector<nlohmann::json> parseLines(const std::string& text, std::vector<std::string>* bad) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The last argument turns exceptions off: a line that does not parse gives a discarded
        // value, tested next.
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            bad->push_back(line);
        else
            lines.push_back(parsed);
    }
    return lines;
}

TEST(JsonLogTest, EveryMessageGivesOneObjectThatReadsBackAsWritten) {
    struct Case {
        const char* name;
        std::string message;
        std::string readBack;
    };
    // Bytes that are not valid UTF-8 come back as U+FFFD. In the bad UTF-8 case \xe9 and \xc3 give
    // one each while the "(" after \xc3 survives; the three surrogate bytes give three. The
    // control characters are built with an explicit length because a plain literal would stop at
    // the inner NUL.
    const std::vector<Case> cases = {
        {"plain", "Serveur à l’écoute", "Serveur à l’écoute"},
        {"quotes and backslash", R"(chemin "C:\data")", R"(chemin "C:\data")"},
        {"line breaks", "une\nligne\r\nde plus", "une\nligne\r\nde plus"},
        {"control characters", std::string("nul\0 et \x1b[31m", 14),
         std::string("nul\0 et \x1b[31m", 14)},
        {"bad UTF-8", "caf\xe9 \xc3(", "caf\xef\xbf\xbd \xef\xbf\xbd("},
        {"surrogate bytes", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"four-byte character", "\xf0\x9f\x92\xb6 euro", "\xf0\x9f\x92\xb6 euro"},
    };
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    spdlog::logger logger("json-test", sink);
    logger.set_formatter(jsonLogFormatter());
    logger.set_level(spdlog::level::debug);
    // The text is passed as an argument, so it is never read as a format string.
    for (const auto& c : cases) logger.warn("{}", c.message);

    std::vector<std::string> bad;
    const auto lines = parseLines(out.str(), &bad);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(bad.empty()) << bad.front();
    // The loop pairs lines with cases by index, so the counts must agree first.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(lines[i]["message"], cases[i].readBack);
        EXPECT_EQ(lines[i]["level"], "warning");
        const std::string time = lines[i]["time"];
        EXPECT_EQ(time.size(), 24u) << time;  // 2026-01-02T03:04:05.678Z
        EXPECT_EQ(time.back(), 'Z');
        // No request is being handled here.
        EXPECT_FALSE(lines[i].contains("method"));
    }
}

TEST(JsonLogTest, LinesWrittenWhileARequestIsHandledCarryItsFields) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    spdlog::logger logger("json-request-test", sink);
    logger.set_formatter(jsonLogFormatter());
    {
        // The quote and line break in the path must be escaped like those in a message. The fields
        // are declared before the scope and so outlive it.
        LogRequestFields fields{"POST", "/api/transactions\"\n", "203.0.113.7"};
        LogRequestScope scope(fields);
        logger.error("échec");
        // Set after the scope was opened, yet expected on the next line: the scope follows the
        // object instead of copying it.
        fields.status = 500;
        logger.info("fini");
    }
    logger.info("après");
    std::vector<std::string> bad;
    const auto lines = parseLines(out.str(), &bad);
    ASSERT_TRUE(bad.empty());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["method"], "POST");
    EXPECT_EQ(lines[0]["path"], "/api/transactions\"\n");
    EXPECT_EQ(lines[0]["client"], "203.0.113.7");
    EXPECT_FALSE(lines[0].contains("status"));
    EXPECT_EQ(lines[1]["status"], 500);
    // Leaving the block ends the scope, so later lines are free of the request's fields.
    EXPECT_FALSE(lines[2].contains("method"));
}

TEST(JsonLogTest, TheServersWholeLogParsesLineByLine) {
    test::ServerProcess server({"--log-format", "json", "--log-level", "debug"});
    const auto token = server.registerUser("journal@example.com");
    server.client().get("/api/transactions", token);
    // The path holds a byte that is not valid UTF-8, which must not spoil its log line.
    server.client().get("/api/caf\xe9", token);
    server.client().raw("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    server.stop();
    std::vector<std::string> bad;
    const auto lines = parseLines(server.log(), &bad);
    EXPECT_TRUE(bad.empty()) << bad.size() << " line(s), first: " << bad.front();
    // Keeps the loop below from passing on a nearly empty log.
    ASSERT_GT(lines.size(), 3u);
    bool sawRequest = false;
    for (const auto& line : lines) {
        EXPECT_TRUE(line.contains("time") && line.contains("level") && line.contains("message"))
            << line.dump();
        // Lines without these fields fall back to an empty path and status 0, so they are passed
        // over without an exception.
        if (line.value("path", "") == "/api/transactions" && line.value("status", 0) == 200)
            sawRequest = line["method"] == "GET";
    }
    EXPECT_TRUE(sawRequest);
}

}  // namespace
}  // namespace mivelo::server
