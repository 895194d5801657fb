# The installation checks and the data page (in-process, under Xvfb).
quorvane_add_test(wizard_checks_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/checks_test.cpp
  LIBS quorvane::wizard quorvane::payload_sample)  # the wizard's install reads the payload tables
# The free-space check at its exact boundary needs a volume of known free
# space: a private tmpfs, as root (skipped otherwise).
quorvane_add_command_test(checks_free_space_boundary gui
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/run_in_tmpfs.sh 40m
          ${QUORVANE_GUI_SESSION}
          $<TARGET_FILE:wizard_checks_test> --gtest_filter=ChecksTest.FreeSpaceBoundaryOnTheOnlineVolume
  PROPERTIES TIMEOUT 120)
