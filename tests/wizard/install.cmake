# The install sequence, the backups and the rollback, in-process under Xvfb.
# Most tests use a tiny payload of their own (chunk-size edges, names with
# and without folders); the full update also runs on the sample payload.
quorvane_add_payload(payload_install_tiny ${CMAKE_CURRENT_LIST_DIR}/tiny_payload)

add_library(install_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/install_sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_expectations.cpp)
target_include_directories(install_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(install_test_support PUBLIC quorvane::wizard pack_test_support sparse_file_support gui_test_main
                      GTest::gtest)

quorvane_add_test(wizard_install_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
  LIBS install_test_support payload_install_tiny)

quorvane_add_test(wizard_install_rollback_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_rollback_test.cpp
  LIBS install_test_support payload_install_tiny)

# Run as root on folders of another user's, who plants links, swaps files
# and folders for links during the run and puts FIFOs in their way; the
# rollback on a full disk.
quorvane_add_test(wizard_install_safety_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_safety_test.cpp
  LIBS install_test_support payload_install_tiny)

quorvane_add_test(wizard_install_sweep_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_sweep_test.cpp
  LIBS install_test_support payload_install_tiny)

# One update per installation, against a lock held by another process.
quorvane_add_test(wizard_install_lock_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_lock_test.cpp
  LIBS install_test_support payload_install_tiny)

quorvane_add_test(wizard_install_full_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_full_test.cpp
  LIBS install_test_support quorvane::payload_sample)

# The real program on a sample installation, driven like a user with xdotool.
wizard_end_to_end(update 120)

# Two real programs on one installation: the second is refused, the first
# succeeds (strace slows the first one's pack writes; skipped without it).
wizard_end_to_end(two_wizards 120)

# The real program as root on a user's folders with a FIFO at a target: no
# hang, the write failure with its path, the rollback (skipped unless root).
wizard_end_to_end(special_files 120)

# The registry failure: a store that an unprivileged user may not replace.
# Root writes everywhere, so as root the case runs again as nobody
# (the in-process case makes the store immutable instead); skipped otherwise.
quorvane_add_command_test(install_registry_unprivileged gui
  COMMAND ${QUORVANE_RUN_AS_NOBODY} --gui
          $<TARGET_FILE:wizard_install_test> --gtest_filter=*RegistryFailureAStoreTheUserMayNotReplace
  PROPERTIES TIMEOUT 120)

# The progress page while the update runs, in Spanish, under a window
# manager: screenshots read by OCR and by the gauges' colours, a click on
# Cancel and a close request ignored, the success box's "Aceptar".
wizard_end_to_end(progress 180)

# Boxes answered only by input made once they are up: the real program under
# a window manager, keys and clicks made during a slowed update and rollback.
wizard_end_to_end(boxes 240)

# A read-only demo.kxp stops the update for every user, root included: the
# real program as the user running the tests, its box read by OCR.
wizard_end_to_end(readonly_pack 120)

# The backup step on the screen with GTK's default settings (animations on):
# shots during slowed backups, read by OCR and pixels.
wizard_end_to_end(backup_step 180)

# The start after an update that was cut short: the undo record put to use,
# refused when it is not to be trusted.
quorvane_add_test(wizard_start_recovery_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/start_recovery_test.cpp
  LIBS install_test_support payload_install_tiny)

# The kill sweep: the real program with the tiny payload, killed (SIGKILL)
# before the k-th file-system call of its update for k spread over the whole
# update, then started again; the installation must be as it was before, or
# complete, and the temporary folder free of copies. Each point and its
# outcome are printed. QUORVANE_KILL_SWEEP_STRIDE=1 tries every call. The
# first test finds where demo.kxp is being changed and leaves it in the plan;
# the parts then try that stretch call by call, side by side.
add_executable(quorvane-update-killable ${PROJECT_SOURCE_DIR}/wizard/app.cpp
               ${CMAKE_CURRENT_LIST_DIR}/killable_main.cpp)
# app.cpp's main, renamed in this folder's build of it only.
set_source_files_properties(${PROJECT_SOURCE_DIR}/wizard/app.cpp PROPERTIES COMPILE_DEFINITIONS main=QuorvaneMain)
target_link_libraries(quorvane-update-killable PRIVATE quorvane::wizard payload_install_tiny)
set(kill_sweep_command ${QUORVANE_GUI_SESSION}
    ${CMAKE_CURRENT_LIST_DIR}/kill_sweep_end_to_end.sh $<TARGET_FILE:quorvane-update-killable>
    ${PROJECT_SOURCE_DIR}/tools/make-sample-install ${CMAKE_CURRENT_LIST_DIR}/tiny_payload/manifest.txt
    ${CMAKE_CURRENT_BINARY_DIR}/kill_sweep_plan.txt)
set(kill_sweep_parts 3)
quorvane_add_command_test(kill_sweep_end_to_end e2e
  COMMAND ${kill_sweep_command}
  PROPERTIES TIMEOUT 900 FIXTURES_SETUP kill_sweep_plan)
foreach(part RANGE 1 ${kill_sweep_parts})
  quorvane_add_command_test(kill_sweep_pack_${part}_end_to_end e2e
    COMMAND ${kill_sweep_command} ${part} ${kill_sweep_parts}
    PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED kill_sweep_plan)
endforeach()
