# SPDX-License-Identifier: GPL-3.0-or-later
# The calculator's evaluator on 10,000- and 100,000-term texts against their clean-up alone.
add_executable(bench_calculator bench_calculator.cpp)
target_link_libraries(bench_calculator PRIVATE calculator_core benchmark::benchmark)
