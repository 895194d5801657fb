# quorvane_add_payload(TARGET DIR [FILES_DIR dir] [FILES_DEPEND file...])
#
# A static library TARGET that defines the three payload tables
# (payload/payload.h) from DIR/manifest.txt. The manifest's format and rules
# are in tools/payload_manifest.py. Source files are relative to FILES_DIR
# (default DIR). FILES_DEPEND names source files that build rules of the
# calling directory produce; without it every source must exist at configure
# time.
#
# The bytes are not turned into C source: generated assembler files pull
# each file in with .incbin (QUORVANE_PAYLOAD_PARTS files share them by size),
# so the build only reads and writes the bytes, at about copying speed. The manifest is checked when CMake runs (names, duplicates, and
# the files unless FILES_DEPEND) and again when the tables are generated
# (everything); a bad line fails with "manifest.txt:LINE: error: ...".
#
# TARGET gets the properties QUORVANE_PAYLOAD_MANIFEST and
# QUORVANE_PAYLOAD_FILES_DIR, so tests can compare the tables with their inputs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUORVANE_PAYLOAD_PARTS 8 CACHE STRING "Assembler files that share a payload's contents")
set(QUORVANE_PAYLOAD_TOOL "${CMAKE_CURRENT_LIST_DIR}/../tools/payload_manifest.py")
cmake_path(NORMAL_PATH QUORVANE_PAYLOAD_TOOL)

function(quorvane_add_payload target dir)
  cmake_parse_arguments(P "" "FILES_DIR" "FILES_DEPEND" ${ARGN})
  get_filename_component(dir "${dir}" ABSOLUTE)
  set(manifest "${dir}/manifest.txt")
  if(P_FILES_DIR)
    get_filename_component(files_dir "${P_FILES_DIR}" ABSOLUTE)
  else()
    set(files_dir "${dir}")
  endif()
  set(check_args --files-dir "${files_dir}")
  if(P_FILES_DEPEND)
    list(APPEND check_args --no-files)
  endif()

  # Configure-time check; it also yields the files the tables depend on.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${manifest}" "${QUORVANE_PAYLOAD_TOOL}")
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${QUORVANE_PAYLOAD_TOOL}" sources "${manifest}" ${check_args}
    OUTPUT_VARIABLE sources ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # Indented lines are printed as they are, not re-wrapped.
    string(STRIP "${errors}" errors)
    string(REPLACE "\n" "\n  " errors "  ${errors}")
    message(FATAL_ERROR "payload ${target}: the manifest is refused:\n${errors}")
  endif()
  string(REPLACE "\n" ";" sources "${sources}")
  list(FILTER sources EXCLUDE REGEX "^$")

  # The tables and names in one file, the contents spread over the data files
  # by size: each assembler run then holds only its share of the payload.
  set(prefix "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(asm "${prefix}_tables.s")
  math(EXPR last "${QUORVANE_PAYLOAD_PARTS} - 1")
  foreach(n RANGE ${last})
    list(APPEND asm "${prefix}_data${n}.s")
  endforeach()
  add_custom_command(
    OUTPUT ${asm}
    COMMAND "${Python3_EXECUTABLE}" "${QUORVANE_PAYLOAD_TOOL}" asm "${manifest}"
            --files-dir "${files_dir}" --pointer-size ${CMAKE_SIZEOF_VOID_P}
            --parts ${QUORVANE_PAYLOAD_PARTS} -o "${prefix}"
    DEPENDS "${manifest}" "${QUORVANE_PAYLOAD_TOOL}" ${sources} ${P_FILES_DEPEND}
    COMMENT "Generating the payload tables of ${target}"
    VERBATIM)
  # .incbin is invisible to dependency scanning, and which part holds a file
  # is settled at build time: every part depends on every file.
  set_source_files_properties(${asm} PROPERTIES
    GENERATED TRUE
    OBJECT_DEPENDS "${sources}"
    # Clang's driver calls compile-only flags unused on assembler input.
    COMPILE_OPTIONS "$<$<COMPILE_LANG_AND_ID:ASM,Clang>:-Wno-unused-command-line-argument>")

  add_library(${target} STATIC ${asm})
  add_library(quorvane::${target} ALIAS ${target})
  # A thin archive refers to its objects instead of copying the payload once
  # more; it stays valid as long as the build tree does.
  if(CMAKE_AR MATCHES "(^|/)(llvm-)?ar(-[0-9.]+)?$")
    set_property(TARGET ${target} PROPERTY STATIC_LIBRARY_OPTIONS --thin)
  endif()
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE CXX
    QUORVANE_PAYLOAD_MANIFEST "${manifest}"
    QUORVANE_PAYLOAD_FILES_DIR "${files_dir}")
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..")
endfunction()
