# SPDX-License-Identifier: GPL-3.0-or-later
# Budgets per category: records, server calls and figures.
mivelo_qt_test(tst_budget_records SOURCES tst_budget_records.cpp LIBS budget_core)
mivelo_qt_test(tst_budget_api SOURCES tst_budget_api.cpp LIBS budget_core)
mivelo_qt_test(tst_budget_figures SOURCES tst_budget_figures.cpp LIBS budget_core)
