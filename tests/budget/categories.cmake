# SPDX-License-Identifier: GPL-3.0-or-later
mivelo_qt_test(tst_custom_categories SOURCES tst_custom_categories.cpp GUI)
