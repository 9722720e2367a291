# SPDX-License-Identifier: GPL-3.0-or-later
# Banks page: the redraw of the page (layout and paint included) after choosing an account and
# after a change of month, against one computation of its figures and one grab of an empty window.
add_executable(bench_banks_page bench_banks_page.cpp)
# The client library first: every object comes from it, not from the archives after it.
target_link_libraries(bench_banks_page PRIVATE app benchmark::benchmark)
if(TARGET test_support)
  target_link_libraries(bench_banks_page PRIVATE test_support)
else()
  target_sources(bench_banks_page PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support/stub_http_server.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/in_memory_stores.cpp)
  target_include_directories(bench_banks_page PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_banks_page PRIVATE Qt6::Network Qt6::Test)
endif()
