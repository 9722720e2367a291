# SPDX-License-Identifier: GPL-3.0-or-later
# The include check itself, on trees made wrong on purpose: it must fail, and report each wrong
# include, folder or table row, once, and nothing that is allowed.
#
#   cmake -DCHECK=<check_includes.cmake> -DHERE=<this folder> -DTABLE=<app/subsystems.cmake> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
set(failures 0)

# expect_report(<case> <tree> <table> <expected line>...)
function(expect_report name root table)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DTABLE=${table} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(wrong "")
  if(result EQUAL 0)
    string(APPEND wrong "\n    the check passed")
  endif()
  foreach(expected IN LISTS ARGN)
    string(FIND "${output}" "${expected}\n" at)
    if(at LESS 0)
      string(APPEND wrong "\n    not reported: ${expected}")
    endif()
  endforeach()
  list(LENGTH ARGN count)
  if(NOT output MATCHES "[^0-9]${count} problem\\(s\\) between subsystems")
    string(APPEND wrong "\n    not exactly ${count} problem(s) reported")
  endif()
  if(wrong)
    message(SEND_ERROR "${name}:${wrong}\n  output:\n${output}")
  else()
    message(STATUS "${name}: ${count} problem(s) reported, as expected")
  endif()
endfunction()

expect_report("includes against the real table" ${HERE}/wrong_tree ${TABLE}
  "app/reports/: no subsystem of that name in the table"
  "app/common/uses_server.cpp includes server/common/money.h: common may not use server"
  "app/api/uses_host.h includes host/window_frame.h: api may not use host"
  "app/ui/uses_budget.h includes app/budget/transaction_form.h: ui may not use budget"
  "app/budget/uses_startup.cpp includes app/startup/home_page.h: budget may not use startup"
  "app/banks/uses_recurring.cpp includes app/recurring/recurring_list.h: banks may not use recurring"
  "host/uses_budget.cpp includes app/budget/month_page.h: host may not use budget")

expect_report("a table with a circle" ${HERE}/backward_table ${HERE}/backward_table/app/subsystems.cmake
  "subsystems.cmake: budget uses banks, which comes after it"
  "subsystems.cmake: banks uses widgets, which is no subsystem")
