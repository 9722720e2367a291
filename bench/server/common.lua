-- SPDX-License-Identifier: GPL-3.0-or-later
-- Shared by the wrk scripts: bearer token from MIVELO_TOKEN, one parsable result line.
local token = os.getenv("MIVELO_TOKEN")
if token then wrk.headers["Authorization"] = "Bearer " .. token end
wrk.headers["Accept"] = "application/json"
wrk.headers["Content-Type"] = "application/json"

function done(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write
               + summary.errors.status + summary.errors.timeout
  io.write(string.format("RESULT rps=%.1f p99_ms=%.2f requests=%d errors=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, summary.requests, errors))
end

-- MIVELO_PORTS="p1,p2,...": several servers on loopback, one per wrk thread in turn.
local ports = os.getenv("MIVELO_PORTS")
if ports and ports ~= "" then
  local addrs = {}
  for p in ports:gmatch("%d+") do
    for _, a in ipairs(wrk.lookup("127.0.0.1", p)) do table.insert(addrs, a) end
  end
  local turn = 0
  function setup(thread)
    turn = turn % #addrs + 1
    thread.addr = addrs[turn]
  end
end
