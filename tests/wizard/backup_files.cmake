# The file work of the backups and the rollback on its own: no wxWidgets, no
# display; real sparse files, a second user's file, a real pack.
include(${PROJECT_SOURCE_DIR}/tests/support/pack_writer.cmake)
quorvane_add_test(wizard_backup_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_files_test.cpp
  LIBS quorvane::backups pack_test_support sparse_file_support)
