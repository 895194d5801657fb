# quorvane_add_test(NAME SOURCES src... [LIBS lib...] [GUI])
# One GoogleTest executable whose cases CTest discovers. GUI tests get the
# wx test main and run under their own Xvfb server, one at a time.
include(GoogleTest)
find_package(GTest REQUIRED)

function(quorvane_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE gui_test_main)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "xvfb-run;-a;-s;-screen 0 1024x768x24")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES RUN_SERIAL TRUE)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
