# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the simulator on a malformed scenario: it must exit with status 2 and say which step.
execute_process(COMMAND ${SIMULATOR} ${SCENARIO}
  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "expected exit status 2, got ${status}: ${errors}")
endif()
if(NOT errors MATCHES "step 1")
  message(FATAL_ERROR "the message does not name the bad step: ${errors}")
endif()
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected the one line of the step before the bad one, got: ${out}")
endif()
