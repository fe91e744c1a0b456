# SPDX-License-Identifier: MIT
# The counter's walk (runs at full speed between transfers) must count what
# plain single-stepping counts, on real compiled code: a short decode.
foreach(way walk step)
  set(_flag "")
  if(way STREQUAL "step")
    set(_flag --step)
  endif()
  execute_process(COMMAND ${COUNTER} ${_flag} --function decode_prefix ${PROBE} ${INPUT} ${BYTES}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE report)
  if(rc EQUAL 77)
    message(STATUS "${report}")  # "ptrace is not permitted here": the test skips
    return()
  endif()
  if(NOT rc EQUAL 0 OR NOT report MATCHES "function decode_prefix calls 1 instructions [0-9]+ steps [0-9]+")
    message(FATAL_ERROR "${way}: exit ${rc}: ${report}${out}")
  endif()
  string(REGEX MATCH "instructions [0-9]+ steps [0-9]+" ${way} "${report}")
endforeach()
if(NOT walk STREQUAL step)
  message(FATAL_ERROR "walked: ${walk}; stepped: ${step}")
endif()
message(STATUS "walked and stepped alike: ${walk}")
