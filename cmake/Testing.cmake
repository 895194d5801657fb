# quorvane_add_test(NAME SOURCES src... [LIBS lib...] [GUI])
# One GoogleTest executable whose cases CTest discovers. GUI tests get the
# wx test main and run under their own Xvfb server, one at a time.
include(GoogleTest)
find_package(GTest REQUIRED)

# The X server every GUI test runs under: a private Xvfb of a small real
# screen's size. The tests that start the program themselves use it too.
set(QUORVANE_XVFB_RUN xvfb-run -a -s "-screen 0 1024x768x24")
# Runs a test executable as the user nobody (see the script), as root only.
set(QUORVANE_RUN_AS_NOBODY ${PROJECT_SOURCE_DIR}/tests/support/run_as_nobody.sh)

function(quorvane_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE gui_test_main)
    # gtest_discover_tests starts every case through the target's
    # CROSSCOMPILING_EMULATOR, the one launcher hook it has before CMake
    # 3.29's TEST_LAUNCHER: that is where the Xvfb launcher goes.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QUORVANE_XVFB_RUN}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES RUN_SERIAL TRUE)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
