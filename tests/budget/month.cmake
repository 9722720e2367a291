# SPDX-License-Identifier: GPL-3.0-or-later
# The month page and its cards driven by hand.
mivelo_qt_test(tst_month_page SOURCES tst_month_page.cpp GUI)
