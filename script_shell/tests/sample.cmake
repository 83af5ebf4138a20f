# The notes application that Scriptshell.app carries, run in the test's own process.
add_executable(scriptshell_sample_test ${CMAKE_CURRENT_LIST_DIR}/sample_test.cpp)
target_link_options(scriptshell_sample_test PRIVATE "LINKER:--no-as-needed")
target_link_libraries(scriptshell_sample_test PRIVATE scriptbridge SoftwareUpdate Qt6::Test GTest::gtest)
target_compile_definitions(scriptshell_sample_test PRIVATE SCRIPTSHELL_BUNDLE_DIR="${SCRIPTSHELL_BUNDLE_DIR}")
add_dependencies(scriptshell_sample_test Scriptshell)
gtest_discover_tests(scriptshell_sample_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
