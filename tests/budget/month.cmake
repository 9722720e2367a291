# SPDX-License-Identifier: GPL-3.0-or-later
# The month page: how a transaction reads (no screen), then the page and its cards driven by hand.
mivelo_qt_test(tst_transaction_display SOURCES tst_transaction_display.cpp)
mivelo_qt_test(tst_month_page SOURCES tst_month_page.cpp GUI)
