# Quillbell.app end to end: the real program, a fixture editor and a sound server on a private
# desktop. Each test runs in its own process with its own desktop.
add_executable(quillbell_e2e_test ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
target_link_libraries(quillbell_e2e_test PRIVATE atspi_desktop_fixture GTest::gtest_main)
target_compile_definitions(quillbell_e2e_test PRIVATE QUILLBELL_EXECUTABLE="$<TARGET_FILE:Quillbell>")
add_dependencies(quillbell_e2e_test Quillbell)
gtest_discover_tests(quillbell_e2e_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 180 LABELS e2e)
