# The folder lock, against lock objects and other processes (util-linux flock).
quorvane_add_test(folder_lock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_lock_test.cpp LIBS platform)
