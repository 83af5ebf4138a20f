# Scriptshell started as a program, from copies of its bundle.
add_executable(scriptshell_test ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp)
target_link_libraries(scriptshell_test PRIVATE deskcraft_testing Qt6::Core GTest::gtest_main)
target_compile_definitions(scriptshell_test PRIVATE SCRIPTSHELL_BUNDLE_DIR="${SCRIPTSHELL_BUNDLE_DIR}")
add_dependencies(scriptshell_test Scriptshell SoftwareUpdate)
gtest_discover_tests(scriptshell_test DISCOVERY_MODE PRE_TEST)
