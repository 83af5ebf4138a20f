# The shipped scenario gives exactly the expected lines (the sound folder written as ${SOUNDS}).
add_test(NAME Simulator.WorkedExamplesScenario
  COMMAND ${CMAKE_COMMAND}
    -DSIMULATOR=$<TARGET_FILE:quillbell-simulator>
    -DSCENARIO=${PROJECT_SOURCE_DIR}/alert_app/simulator/scenarios/worked-examples.json
    -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/worked-examples.expected.jsonl
    -DSOUNDS=${DESKCRAFT_DATA_BUILD_DIR}/Sounds
    -P ${CMAKE_CURRENT_LIST_DIR}/scripts/compare_output.cmake)
# A malformed scenario is refused with a clear message and exit status 2, never a crash.
add_test(NAME Simulator.RefusesAMalformedScenario
  COMMAND ${CMAKE_COMMAND}
    -DSIMULATOR=$<TARGET_FILE:quillbell-simulator>
    -DSCENARIO=${CMAKE_CURRENT_LIST_DIR}/malformed.json
    -P ${CMAKE_CURRENT_LIST_DIR}/scripts/expect_refusal.cmake)
