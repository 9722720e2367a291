# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up to the first frame: the client against an empty Qt Widgets window, each its own process.
add_executable(bench_startup_empty_window startup_empty_window.cpp)
target_link_libraries(bench_startup_empty_window PRIVATE Qt6::Widgets)
add_executable(bench_startup_client startup_client.cpp)
target_link_libraries(bench_startup_client PRIVATE app)
add_executable(bench_startup bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE Qt6::Core)
add_dependencies(bench_startup bench_startup_empty_window bench_startup_client)
