quorvane_add_test(test_sysio SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sysio.cpp LIBS platform)
