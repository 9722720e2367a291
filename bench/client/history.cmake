# SPDX-License-Identifier: GPL-3.0-or-later
# The search over every month and an account's register at 50,000 lines: the index, a keystroke
# with the list's update, layout and paint, the search cleared, a 34,000-line register opened.
add_executable(bench_history bench_history.cpp)
# The client library first: every object comes from it, not from the archives after it.
target_link_libraries(bench_history PRIVATE app benchmark::benchmark)
if(TARGET test_support)
  target_link_libraries(bench_history PRIVATE test_support)
else()
  target_sources(bench_history PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support/stub_http_server.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/in_memory_stores.cpp)
  target_include_directories(bench_history PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_history PRIVATE Qt6::Network Qt6::Test)
endif()
