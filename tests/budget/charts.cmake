# SPDX-License-Identifier: GPL-3.0-or-later
# The expense ring and the six-month bars: their numbers without a screen, then the widgets drawn.
mivelo_qt_test(tst_chart_geometry SOURCES tst_chart_geometry.cpp LIBS budget_core)
mivelo_qt_test(tst_charts SOURCES tst_charts.cpp GUI)
