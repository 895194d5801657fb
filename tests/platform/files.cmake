quorvane_add_test(test_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_files.cpp LIBS platform)
