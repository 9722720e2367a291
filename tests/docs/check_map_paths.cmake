# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the developer map names, in backticks, a path that is not in the tree: a folder or a
# file (`app/api/money.h`, `server/storage/sqlite/`), a pair of files (`app/api/records.*`), a
# pattern (`server/http/*_routes.cpp`, `tests/<subsystem>/`), or a file named alone, found in one
# of the tree's source folders (`recurring_job.cpp`). Backticked code that is no path is left alone.
#
#   cmake -DROOT=<tree> [-DMAP=<map>] -P check_map_paths.cmake
#
# MAP defaults to the tree's own docs/architecture.md.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT (the tree to check) is not given")
endif()
if(NOT MAP)
  set(MAP ${ROOT}/docs/architecture.md)
endif()

# The map's lines outside fenced blocks, list separators taken out (they are in no path).
file(STRINGS ${MAP} lines ENCODING UTF-8)
set(text "")
set(fenced FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*```")
    if(fenced)
      set(fenced FALSE)
    else()
      set(fenced TRUE)
    endif()
  elseif(NOT fenced)
    string(REPLACE ";" " " line "${line}")
    string(APPEND text "${line}\n")
  endif()
endforeach()
string(REGEX MATCHALL "`[^`\n]+`" quoted "${text}")

set(source_folders app host server tests bench fuzz scripts docs)
set(problems)
set(checked 0)
foreach(item IN LISTS quoted)
  string(REGEX REPLACE "^`(.*)`$" "\\1" path "${item}")
  if(NOT path MATCHES "^[A-Za-z0-9_.][A-Za-z0-9_./*<>-]*$")
    continue()
  endif()
  if(NOT path MATCHES "/" AND NOT path MATCHES "\\.(h|cpp|md|txt|cmake|in|qrc|sh|lua|\\*)$")
    continue()
  endif()
  if(path MATCHES "^[0-9]")
    continue()  # a figure such as 12.35_eur
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX REPLACE "<[^>]*>" "*" pattern "${path}")
  string(REGEX REPLACE "/$" "" pattern "${pattern}")
  if(pattern MATCHES "/")
    file(GLOB found LIST_DIRECTORIES true ${ROOT}/${pattern})
  else()
    set(found)
    foreach(folder IN LISTS source_folders)
      file(GLOB_RECURSE here ${ROOT}/${folder}/${pattern})
      list(APPEND found ${here})
    endforeach()
    if(EXISTS ${ROOT}/${pattern})
      list(APPEND found ${ROOT}/${pattern})
    endif()
  endif()
  if(NOT found)
    list(APPEND problems "${path}")
  endif()
endforeach()

list(REMOVE_DUPLICATES problems)
list(LENGTH problems count)
if(count GREATER 0)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "${count} path(s) of the map not in the tree:\n  ${listed}\n"
    "Change the map with the code it describes.")
endif()
message(STATUS "${checked} paths named by the map, all in the tree")
