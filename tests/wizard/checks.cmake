# The installation checks and the data page (in-process, under Xvfb).
quorvane_add_test(wizard_checks_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/checks_test.cpp
  LIBS quorvane::wizard quorvane::payload_sample)  # the wizard's install reads the payload tables
# Check 5 at its exact boundary needs a volume of known free space: a private
# tmpfs, as root (skipped otherwise).
add_test(NAME wizard_checks_free_space_boundary
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/platform/run_in_tmpfs.sh 40m
          ${QUORVANE_XVFB_RUN}
          $<TARGET_FILE:wizard_checks_test> --gtest_filter=ChecksTest.FreeSpaceBoundaryOnTheOnlineVolume)
set_tests_properties(wizard_checks_free_space_boundary PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 120)
