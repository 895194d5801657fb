# The dialog and its pages (in-process, under Xvfb), the embedded bitmaps,
# and one run of the real executable driven like a user.
quorvane_add_test(wizard_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
  LIBS quorvane::resources)

quorvane_add_test(wizard_dialog_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_test.cpp
  LIBS quorvane::wizard quorvane::payload_sample)

add_test(NAME wizard_cancel_end_to_end
  COMMAND ${QUORVANE_XVFB_RUN}
          ${CMAKE_CURRENT_LIST_DIR}/cancel_end_to_end.sh $<TARGET_FILE:quorvane-update>)
set_tests_properties(wizard_cancel_end_to_end PROPERTIES TIMEOUT 90 RUN_SERIAL TRUE)

# scripts/demo without a display: a screenshot of each page and box, read.
add_test(NAME wizard_demo_end_to_end
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_end_to_end.sh ${PROJECT_SOURCE_DIR}/scripts/demo
          $<TARGET_FILE:quorvane-update> ${QUORVANE_PAYLOAD_DIR}/manifest.txt)
set_tests_properties(wizard_demo_end_to_end PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
