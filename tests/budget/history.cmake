# SPDX-License-Identifier: GPL-3.0-or-later
# The search over every month and an account's register: the index without a screen, then the
# search screen driven as a person would.
mivelo_qt_test(tst_history_index SOURCES tst_history_index.cpp LIBS budget_core)
mivelo_qt_test(tst_history_view SOURCES tst_history_view.cpp GUI)
