# SPDX-License-Identifier: MIT
# Builds the C example of the README's reader section exactly as it stands and
# runs it on the sample: it must write every sample as 16-bit stereo.
# Inputs: README C_COMPILER C_FLAGS LINK_FLAGS INCLUDE_DIR LIB_DIR WORK_DIR SAMPLE SAMPLES
# LAUNCHER: empty, or the emulator that runs a cross build's programs.
separate_arguments(launcher UNIX_COMMAND "${LAUNCHER}")
file(READ ${README} text)
string(FIND "${text}" "<!-- reader-example" at)
if(at LESS 0)
  message(FATAL_ERROR "README has no reader example")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "```c\n" begin)
math(EXPR begin "${begin} + 5")
string(SUBSTRING "${text}" ${begin} -1 text)
string(FIND "${text}" "```" end)
string(SUBSTRING "${text}" 0 ${end} code)
string(REGEX MATCHALL "\n" lines "${code}")
list(LENGTH lines nlines)
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/play.c "${code}")
separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
execute_process(COMMAND ${C_COMPILER} ${extra} -std=c99 -Wall -Wextra -Werror ${WORK_DIR}/play.c -I${INCLUDE_DIR}
  -L${LIB_DIR} -lzeb_mp3_reader -Wl,-rpath,${LIB_DIR} -o ${WORK_DIR}/play RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README example does not build:\n${err}")
endif()
execute_process(COMMAND ${launcher} ${WORK_DIR}/play ${SAMPLE} OUTPUT_FILE ${WORK_DIR}/out.pcm RESULT_VARIABLE rc ERROR_VARIABLE err)
file(SIZE ${WORK_DIR}/out.pcm bytes)
math(EXPR want "${SAMPLES} * 4")
if(NOT rc EQUAL 0 OR NOT bytes EQUAL want)
  message(FATAL_ERROR "the README example wrote ${bytes} bytes (want ${want}), exit ${rc}: ${err}")
endif()
message(STATUS "README example: ${nlines} lines, ${bytes} bytes of PCM; ${err}")
