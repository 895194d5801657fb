# The install sequence, the backups and the rollback, in-process under Xvfb.
# Most tests use a tiny payload of their own (chunk-size edges, names with
# and without folders); the full update also runs on the sample payload.
quorvane_add_payload(payload_install_tiny ${CMAKE_CURRENT_LIST_DIR}/tiny_payload)

add_library(install_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/install_sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_checks.cpp)
target_include_directories(install_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(install_test_support PUBLIC wizard pack_test_support gui_test_main GTest::gtest)

quorvane_add_test(wizard_install_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
  LIBS install_test_support payload_install_tiny)

quorvane_add_test(wizard_install_sweep_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_sweep_test.cpp
  LIBS install_test_support payload_install_tiny)

quorvane_add_test(wizard_install_full_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_full_test.cpp
  LIBS install_test_support payload_sample)
