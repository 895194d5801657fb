# The dialog and its pages (in-process, under Xvfb), the embedded bitmaps,
# and one run of the real executable driven like a user.
quorvane_add_test(wizard_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
  LIBS quorvane::resources)

quorvane_add_test(wizard_dialog_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_test.cpp
  LIBS quorvane::wizard quorvane::payload_sample)

quorvane_add_command_test(cancel_end_to_end e2e
  COMMAND ${QUORVANE_GUI_SESSION}
          ${CMAKE_CURRENT_LIST_DIR}/cancel_end_to_end.sh $<TARGET_FILE:quorvane-update>
  PROPERTIES TIMEOUT 90)

# scripts/demo without a display: a screenshot of each page and box, read.
quorvane_add_command_test(demo_end_to_end e2e
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_end_to_end.sh ${PROJECT_SOURCE_DIR}/scripts/demo
          $<TARGET_FILE:quorvane-update> ${QUORVANE_PAYLOAD_DIR}/manifest.txt
  PROPERTIES TIMEOUT 180)

# Each box's icon and Spanish buttons on the real program, read from shots.
wizard_end_to_end(icons 120)

# The wizard and its boxes by keyboard alone, on the real program.
wizard_end_to_end(keyboard 120)

# Every box and page fits a 1024 x 768 screen and reads whole at twice the
# scale and at a 16-point font, on the real program.
wizard_end_to_end(fit 300)
