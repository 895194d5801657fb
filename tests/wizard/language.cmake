# The library's own texts follow the user's locale, the program's own do not.
# The real program under C and under Spanish (the close question's buttons by
# OCR, the data page to the pixel); and the in-process tests of the texts
# (pages, the checks' and the install's messages with their paths, the
# registry store) once more under Spanish, as their main sets up the locale
# that they are started with.
wizard_end_to_end(language 120)

foreach(test wizard_dialog_test wizard_checks_test wizard_install_test wizard_install_full_test)
  string(REGEX REPLACE "^wizard_" "" short ${test})
  quorvane_add_command_test(${short}_in_spanish gui
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/in_locale.sh es_ES.UTF-8
            ${QUORVANE_GUI_SESSION} $<TARGET_FILE:${test}>
    PROPERTIES TIMEOUT 300)
endforeach()
