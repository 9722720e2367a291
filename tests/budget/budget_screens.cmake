# SPDX-License-Identifier: GPL-3.0-or-later
# The budgets as the screens show them: the month page's card and the budget sheet.
mivelo_qt_test(tst_budget_card SOURCES tst_budget_card.cpp GUI)
mivelo_qt_test(tst_budget_sheet SOURCES tst_budget_sheet.cpp GUI)
