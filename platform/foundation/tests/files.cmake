# The file manager, file URLs, alias files and the immutable-flag helper, on real files.
add_executable(foundation_files_test
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/helper_test.cpp)
target_link_libraries(foundation_files_test PRIVATE foundation_fs_testing GTest::gtest)
gtest_discover_tests(foundation_files_test DISCOVERY_MODE PRE_TEST)
