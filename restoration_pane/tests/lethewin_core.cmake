# Lethewin's core on real files: restoration folders, their lock, the store, the records.
add_executable(lethewin_core_test
  ${CMAKE_CURRENT_LIST_DIR}/lethewin_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restore_folder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_lock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_defaults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_record_test.cpp)
target_link_libraries(lethewin_core_test PRIVATE lethewin_core foundation_fs_testing GTest::gtest)
gtest_discover_tests(lethewin_core_test DISCOVERY_MODE PRE_TEST)
