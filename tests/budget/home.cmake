mivelo_qt_test(tst_home_page_state SOURCES tst_home_page_state.cpp)
mivelo_qt_test(tst_home_page SOURCES tst_home_page.cpp GUI)
