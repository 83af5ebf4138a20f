# Lethewin end to end: the built host and pane on a private X server, driven with xdotool.
add_executable(lethewin_e2e_test ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
target_link_libraries(lethewin_e2e_test PRIVATE lethewin_core foundation_fs_testing deskcraft_testing
  GTest::gtest_main)
target_compile_definitions(lethewin_e2e_test PRIVATE
  PREFERENCES_HOST_EXECUTABLE="$<TARGET_FILE:preferences-host>"
  LETHEWIN_BUNDLE_DIR="${LETHEWIN_BUNDLE_DIR}")
add_dependencies(lethewin_e2e_test preferences-host Lethewin)
gtest_discover_tests(lethewin_e2e_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 180 LABELS e2e)
