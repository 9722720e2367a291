# SPDX-License-Identifier: GPL-3.0-or-later
# Records, text forms and endpoints. The date rules are checked in a local zone that is not UTC.
mivelo_qt_test(tst_records SOURCES tst_records.cpp)
mivelo_qt_test(tst_formatting SOURCES tst_formatting.cpp)
mivelo_qt_test(tst_endpoints SOURCES tst_endpoints.cpp)
foreach(t tst_records tst_formatting tst_endpoints)
  set_tests_properties(${t} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=America/New_York")
endforeach()
