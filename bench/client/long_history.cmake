# SPDX-License-Identifier: GPL-3.0-or-later
# A long history: the longest stall of the UI thread during a full reload of 50,000 lines, and the
# resident memory that such an account takes.
add_executable(bench_long_history bench_long_history.cpp)
# The client library first: every object comes from it, not from the archives after it.
target_link_libraries(bench_long_history PRIVATE app)
if(TARGET test_support)
  target_link_libraries(bench_long_history PRIVATE test_support)
else()
  target_sources(bench_long_history PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support/stub_http_server.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/in_memory_stores.cpp)
  target_include_directories(bench_long_history PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_long_history PRIVATE Qt6::Network Qt6::Test)
endif()
