# SPDX-License-Identifier: GPL-3.0-or-later
# Reads every #include of the client's sources (app/<subsystem>/ and host/) and fails when a file
# includes a header of a subsystem its own may not use, as the table of subsystems states
# (app/subsystems.cmake, the same lists the libraries are linked by); also when the table itself
# lets a subsystem use one listed after it, and when a folder of app/ is in no row of it.
#
#   cmake -DROOT=<tree> [-DTABLE=<subsystems.cmake>] -P check_includes.cmake
#
# TABLE defaults to the tree's own app/subsystems.cmake.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the tree to check) is not given")
endif()
if(NOT TABLE)
  set(TABLE ${ROOT}/app/subsystems.cmake)
endif()
include(${TABLE})

set(problems)

# The table: one direction only.
set(seen)
foreach(subsystem IN LISTS MIVELO_SUBSYSTEMS)
  foreach(used IN LISTS MIVELO_USES_${subsystem})
    if(NOT used IN_LIST MIVELO_SUBSYSTEMS)
      list(APPEND problems "subsystems.cmake: ${subsystem} uses ${used}, which is no subsystem")
    elseif(NOT used IN_LIST seen)
      list(APPEND problems "subsystems.cmake: ${subsystem} uses ${used}, which comes after it")
    endif()
  endforeach()
  list(APPEND seen ${subsystem})
endforeach()

# Every folder of app/ is a subsystem.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${ROOT}/app ${ROOT}/app/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${ROOT}/app/${entry} AND NOT entry IN_LIST MIVELO_SUBSYSTEMS)
    list(APPEND problems "app/${entry}/: no subsystem of that name in the table")
  endif()
endforeach()

# Each file's includes of the client's own headers.
set(files_read 0)
set(includes_read 0)
foreach(subsystem IN LISTS MIVELO_SUBSYSTEMS)
  if(subsystem STREQUAL "host")
    set(folder host)
  else()
    set(folder app/${subsystem})
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(SORT sources)
  foreach(source IN LISTS sources)
    math(EXPR files_read "${files_read} + 1")
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(app|host|server)/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      math(EXPR includes_read "${includes_read} + 1")
      if(header MATCHES "^app/([A-Za-z0-9_]+)/")
        set(target ${CMAKE_MATCH_1})
      elseif(header MATCHES "^host/")
        set(target host)
      else()
        set(target server)
      endif()
      if(target STREQUAL subsystem OR target IN_LIST MIVELO_USES_${subsystem})
        continue()
      endif()
      list(APPEND problems "${source} includes ${header}: ${subsystem} may not use ${target}")
    endforeach()
  endforeach()
endforeach()

list(LENGTH problems count)
if(count GREATER 0)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} problem(s) between subsystems:\n  ${text}\n"
    "Each subsystem may use only those app/subsystems.cmake lists for it.")
endif()
message(STATUS "${files_read} files and ${includes_read} includes of the client's own headers: "
  "every subsystem uses only those it may")
