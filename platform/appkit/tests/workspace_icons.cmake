# The workspace's icons and application lookup.
add_executable(appkit_workspace_icons_test ${CMAKE_CURRENT_LIST_DIR}/workspace_icons_test.cpp)
target_link_libraries(appkit_workspace_icons_test PRIVATE appkit foundation_fs_testing GTest::gtest)
gtest_discover_tests(appkit_workspace_icons_test DISCOVERY_MODE PRE_TEST)
