# The library's own texts follow the user's locale, the program's own do not.
# The real program under C and under Spanish (the close question's buttons by
# OCR, the data page to the pixel); and the in-process tests of the texts
# (pages, the checks' and the install's messages with their paths, the
# registry store) once more under Spanish, as their main sets up the locale
# that they are started with.
add_test(NAME wizard_language_end_to_end
  COMMAND ${QUORVANE_XVFB_RUN}
          ${CMAKE_CURRENT_LIST_DIR}/language_end_to_end.sh $<TARGET_FILE:quorvane-update>
          ${PROJECT_SOURCE_DIR}/tools/make-sample-install ${QUORVANE_PAYLOAD_DIR}/manifest.txt)
set_tests_properties(wizard_language_end_to_end PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

foreach(test wizard_dialog_test wizard_checks_test wizard_install_test wizard_install_full_test)
  add_test(NAME ${test}_in_spanish
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/in_locale.sh es_ES.UTF-8
            ${QUORVANE_XVFB_RUN} $<TARGET_FILE:${test}>)
  set_tests_properties(${test}_in_spanish PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endforeach()
