# SPDX-License-Identifier: GPL-3.0-or-later
# Month figures: one rebuild of the month page against a plain scan of the same 50,000 lines.
add_executable(bench_month_figures bench_month_figures.cpp)
target_link_libraries(bench_month_figures PRIVATE budget_core benchmark::benchmark)
