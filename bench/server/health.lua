-- SPDX-License-Identifier: GPL-3.0-or-later
dofile(os.getenv("MIVELO_BENCH_DIR") .. "/common.lua")
wrk.method = "GET"
wrk.path = "/api/health"
