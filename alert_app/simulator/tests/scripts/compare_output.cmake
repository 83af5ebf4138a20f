# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the simulator on a scenario and compares its standard output with the expected lines.
execute_process(COMMAND ${SIMULATOR} ${SCENARIO}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the simulator failed (${status}): ${errors}")
endif()
string(REPLACE "${SOUNDS}" "\${SOUNDS}" actual "${actual}")
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "the output differs from ${EXPECTED}:\n${actual}")
endif()
