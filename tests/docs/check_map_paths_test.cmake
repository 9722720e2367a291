# SPDX-License-Identifier: GPL-3.0-or-later
# The map's check itself, on a map made wrong on purpose: it must fail and report each missing path
# once, and nothing that is there or is no path.
#
#   cmake -DCHECK=<check_map_paths.cmake> -DROOT=<tree> -DMAP=<wrong map> -P check_map_paths_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DMAP=${MAP} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(wrong "")
if(result EQUAL 0)
  string(APPEND wrong "\n    the check passed")
endif()
foreach(expected app/api/no_such_file.h server/no_such_folder/ app/budget/no_such_pair.* no_such_unit.cpp)
  string(FIND "${output}" "  ${expected}\n" at)
  if(at LESS 0)
    string(APPEND wrong "\n    not reported: ${expected}")
  endif()
endforeach()
if(NOT output MATCHES "[^0-9]4 path\\(s\\) of the map not in the tree")
  string(APPEND wrong "\n    not exactly 4 paths reported")
endif()
if(wrong)
  message(FATAL_ERROR "the map's check on a wrong map:${wrong}\n  output:\n${output}")
endif()
message(STATUS "the map's check reports the 4 missing paths of the wrong map, as expected")
