# How a test is registered. Every test's name begins with its area, the
# folder of tests/ it lives in (set as QUORVANE_TEST_AREA at the top of that
# folder's CMakeLists.txt): "pack.", "platform.", "payload.", "wizard.". Each
# carries one label for how it runs:
#   unit  no display;
#   gui   in-process under a private X server of its own;
#   e2e   the real executable under a private X server of its own;
#   fuzz  a libFuzzer target.
# So `ctest -R '^pack\.'` runs an area and `ctest -L e2e` a kind.
include(GoogleTest)
find_package(GTest REQUIRED)

# The private X server every GUI test runs under, a small real screen's size,
# with GTK's animations off so that a screenshot never catches a fade half
# done (see the script).
set(QUORVANE_GUI_SESSION ${PROJECT_SOURCE_DIR}/tests/support/gui_session.sh)
# Runs a test executable as the user nobody (see the script), as root only.
set(QUORVANE_RUN_AS_NOBODY ${PROJECT_SOURCE_DIR}/tests/support/run_as_nobody.sh)
# The status with which a test says it was skipped (not root, a tool missing).
set(QUORVANE_SKIPPED 77)
# GoogleTest's last line when its filter matched nothing: it still exits 0.
set(QUORVANE_NO_CASE_RAN "\\[  PASSED  \\] 0 tests")

# quorvane_add_test(NAME SOURCES src... [LIBS lib...] [GUI])
# One GoogleTest executable NAME whose cases CTest discovers, each named
# AREA.Suite.Case. GUI tests get the wx test main and run under the GUI
# session: each has a server of its own, so they run side by side.
function(quorvane_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE gui_test_main)
    # gtest_discover_tests starts every case through the target's
    # CROSSCOMPILING_EMULATOR, the one launcher hook it has before CMake
    # 3.29's TEST_LAUNCHER: that is where the GUI session goes.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QUORVANE_GUI_SESSION}")
    set(properties LABELS gui)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set(properties LABELS unit)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${QUORVANE_TEST_AREA}." DISCOVERY_TIMEOUT 120
                       PROPERTIES ${properties})
endfunction()

# quorvane_add_command_test(NAME LABEL COMMAND cmd... [PROPERTIES prop value...])
# A test that runs a command (a script, a filtered test executable): named
# AREA.NAME, labelled LABEL. Exit status QUORVANE_SKIPPED counts as skipped,
# and a run of a GoogleTest executable whose filter picked no case fails.
function(quorvane_add_command_test name label)
  cmake_parse_arguments(T "" "" "COMMAND;PROPERTIES" ${ARGN})
  set(test ${QUORVANE_TEST_AREA}.${name})
  add_test(NAME ${test} COMMAND ${T_COMMAND})
  set_tests_properties(${test} PROPERTIES LABELS ${label} SKIP_RETURN_CODE ${QUORVANE_SKIPPED}
                       FAIL_REGULAR_EXPRESSION "${QUORVANE_NO_CASE_RAN}" ${T_PROPERTIES})
endfunction()
