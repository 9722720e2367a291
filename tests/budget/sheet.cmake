# SPDX-License-Identifier: GPL-3.0-or-later
# The transaction sheet: its rules without a screen, then the sheet driven as a person would.
mivelo_qt_test(tst_transaction_form SOURCES tst_transaction_form.cpp LIBS budget_core)
mivelo_qt_test(tst_add_transaction_sheet SOURCES tst_add_transaction_sheet.cpp GUI)
