# Property lists: every kind of value, hostile and damaged input, and settings files shared by
# processes.
add_executable(foundation_plist_test
  ${CMAKE_CURRENT_LIST_DIR}/plist_kinds_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plist_input_test.cpp)
target_link_libraries(foundation_plist_test PRIVATE foundation_fs_testing GTest::gtest_main)
gtest_discover_tests(foundation_plist_test DISCOVERY_MODE PRE_TEST)

add_executable(foundation_settings_file_test ${CMAKE_CURRENT_LIST_DIR}/settings_file_test.cpp)
target_link_libraries(foundation_settings_file_test PRIVATE foundation_fs_testing GTest::gtest)
gtest_discover_tests(foundation_settings_file_test DISCOVERY_MODE PRE_TEST)
