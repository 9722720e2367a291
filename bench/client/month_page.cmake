# SPDX-License-Identifier: GPL-3.0-or-later
# Month page: the redraw of the page (layout and paint included) after a keystroke in the search,
# a cleared search and a change of month, against one month-view computation of the same list and
# one grab of an empty window of the same size.
add_executable(bench_month_page bench_month_page.cpp)
# The client library first: every object comes from it, not from the archives after it.
target_link_libraries(bench_month_page PRIVATE app benchmark::benchmark)
if(TARGET test_support)
  target_link_libraries(bench_month_page PRIVATE test_support)
else()
  # Benches built without the tests: the loopback stub and the in-memory stores come in as sources.
  target_sources(bench_month_page PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support/stub_http_server.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/in_memory_stores.cpp)
  target_include_directories(bench_month_page PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_month_page PRIVATE Qt6::Network Qt6::Test)
endif()
