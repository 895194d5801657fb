# The registry store and the free-space query.
quorvane_add_test(registry_test SOURCES registry_test.cpp LIBS platform)
quorvane_add_test(diskspace_test SOURCES diskspace_test.cpp LIBS platform)
# The exact boundary needs a file system of known free space: a private
# tmpfs, as root (skipped otherwise).
add_test(NAME diskspace_boundary
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_in_tmpfs.sh 40m
          $<TARGET_FILE:diskspace_test> --gtest_filter=FreeSpaceBoundary.*)
set_tests_properties(diskspace_boundary PROPERTIES SKIP_RETURN_CODE 77)
