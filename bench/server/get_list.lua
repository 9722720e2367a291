-- SPDX-License-Identifier: GPL-3.0-or-later
-- GET of one list, with the conditional and compression headers taken from the environment:
-- MIVELO_PATH (default /api/transactions), MIVELO_IF_NONE_MATCH, MIVELO_ACCEPT_ENCODING.
dofile(os.getenv("MIVELO_BENCH_DIR") .. "/common.lua")
wrk.method = "GET"
wrk.path = os.getenv("MIVELO_PATH") or "/api/transactions"
local tag = os.getenv("MIVELO_IF_NONE_MATCH")
if tag and tag ~= "" then wrk.headers["If-None-Match"] = tag end
local encoding = os.getenv("MIVELO_ACCEPT_ENCODING")
if encoding and encoding ~= "" then wrk.headers["Accept-Encoding"] = encoding end

-- Bytes on the wire per reply (headers included), after the common result line.
local common_done = done
function done(summary, latency, requests)
  common_done(summary, latency, requests)
  io.write(string.format("BYTES per_reply=%.0f\n", summary.bytes / math.max(summary.requests, 1)))
end
