# SPDX-License-Identifier: GPL-3.0-or-later
# How a transaction reads on its card.
mivelo_qt_test(tst_transaction_display SOURCES tst_transaction_display.cpp)
# Recurrence rules, and the month's forecast made of them, checked in a local zone with clock
# changes.
mivelo_qt_test(tst_recurrence_rules SOURCES tst_recurrence_rules.cpp LIBS budget_core)
set_tests_properties(tst_recurrence_rules PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=Europe/Paris")
