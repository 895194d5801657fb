# Builds tests/payload/project on a payload in WORK, then changes the payload
# and checks that the build follows, and that bad manifests fail it naming
# the line. Run with cmake -DQUORVANE_ROOT=... -DWORK=... -DGENERATOR=... -P.
cmake_minimum_required(VERSION 3.25)
set(payload "${WORK}/payload")
set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${payload}")

function(write_manifest)
  string(REPLACE ";" "\n" text "${ARGN}")
  file(WRITE "${payload}/manifest.txt" "${text}\n")
endfunction()

# Runs a step; expect_ok true/false; the output lands in `out`.
function(step expect_ok)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(out "${o}${e}" PARENT_SCOPE)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${o}${e}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "succeeded but should fail: ${ARGN}\n${o}${e}")
  endif()
endfunction()

function(expect_in text what)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${what}' in:\n${text}")
  endif()
endfunction()

# A second build with nothing new generates and assembles nothing.
macro(expect_no_work)
  step(TRUE ${build_it})
  string(REGEX MATCH "Generating the payload|ASM object" again "${out}")
  if(again)
    message(FATAL_ERROR "a build with nothing new did work again:\n${out}")
  endif()
endmacro()

set(configure "${CMAKE_COMMAND}" -S "${QUORVANE_ROOT}/tests/payload/project" -B "${build}"
    -G "${GENERATOR}" "-DQUORVANE_ROOT=${QUORVANE_ROOT}" "-DPAYLOAD_DIR=${payload}")
set(build_it "${CMAKE_COMMAND}" --build "${build}")
set(run "${build}/dump_tables")
# Lets file times move on, whatever the generator's time resolution.
set(tick "${CMAKE_COMMAND}" -E sleep 1.1)

file(WRITE "${payload}/a.bin" "alpha")
file(WRITE "${payload}/b.bin" "bravo")
write_manifest("[full-edition]" "Data\\a.bin\ta.bin" "[pack-entries]" "texs\\b.tex\tb.bin")
step(TRUE ${configure})
step(TRUE ${build_it})
step(TRUE ${run})
expect_in("${out}" "1\nData\\a.bin 5 alpha\n0\n1\ntexs\\b.tex 5 bravo\n")
expect_no_work()

# A changed source file: new bytes after the next build, of the same size
# (no generated text changes) and of another size.
step(TRUE ${tick})
file(WRITE "${payload}/a.bin" "ALPHA")
step(TRUE ${build_it})
step(TRUE ${run})
expect_in("${out}" "Data\\a.bin 5 ALPHA\n")
expect_no_work()
step(TRUE ${tick})
file(WRITE "${payload}/a.bin" "alpha, longer")
step(TRUE ${build_it})
step(TRUE ${run})
expect_in("${out}" "Data\\a.bin 13 alpha, longer\n")

# A changed manifest: CMake runs again and the tables follow.
step(TRUE ${tick})
write_manifest("[full-edition]" "Data\\a.bin\ta.bin" "[online]" "LEEME.txt\tb.bin" "[pack-entries]"
               "texs\\b.tex\tb.bin")
step(TRUE ${build_it})
step(TRUE ${run})
expect_in("${out}" "1\nLEEME.txt 5 bravo\n1\n")

# A bad line stops the build, named by its line.
step(TRUE ${tick})
write_manifest("[full-edition]" "Data\\a.bin\ta.bin" "Data/c.bin\ta.bin")
step(FALSE ${build_it})
expect_in("${out}" "${payload}/manifest.txt:3: error: forward slash")

# A missing file stops a fresh configure, named by its line.
file(REMOVE_RECURSE "${build}")
write_manifest("[online]" "" "Data\\gone.bin\tgone.bin")
step(FALSE ${configure})
expect_in("${out}" "${payload}/manifest.txt:3: error: source file not found")
file(REMOVE_RECURSE "${WORK}")
