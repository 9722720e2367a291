# SPDX-License-Identifier: GPL-3.0-or-later
mivelo_qt_test(tst_home_page_state SOURCES tst_home_page_state.cpp LIBS budget_core)
mivelo_qt_test(tst_transaction_editing SOURCES tst_transaction_editing.cpp LIBS budget_core)
