-- SPDX-License-Identifier: GPL-3.0-or-later
dofile(os.getenv("MIVELO_BENCH_DIR") .. "/common.lua")
wrk.method = "POST"
wrk.path = "/api/transactions"
local n = 0
request = function()
  n = n + 1
  local body = string.format('{"title":"Charge %d","category_id":null,"amount":%d.5,"is_income":false,'
    .. '"transaction_date":"2025-06-%02d","bank_account_id":null}', n, n % 500 + 1, n % 28 + 1)
  return wrk.format(nil, nil, nil, body)
end
