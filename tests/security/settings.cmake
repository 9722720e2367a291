# SPDX-License-Identifier: GPL-3.0-or-later
mivelo_qt_test(tst_security_settings SOURCES tst_security_settings.cpp GUI)
