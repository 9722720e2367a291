# SPDX-License-Identifier: GPL-3.0-or-later
# Statement preview: scrolling and painting the table of a 50,000-line statement, against one grab
# of an empty window of the same size.
add_executable(bench_import_preview bench_import_preview.cpp)
target_link_libraries(bench_import_preview PRIVATE app benchmark::benchmark)
