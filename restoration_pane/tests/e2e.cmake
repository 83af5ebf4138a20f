# Lethewin end to end: the built host and pane on a private X server, driven with xdotool.
add_executable(lethewin_e2e_test ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
target_link_libraries(lethewin_e2e_test PRIVATE lethewin_core foundation_fs_testing deskcraft_testing
  GTest::gtest_main)
target_compile_definitions(lethewin_e2e_test PRIVATE
  PREFERENCES_HOST_EXECUTABLE="$<TARGET_FILE:preferences-host>"
  LETHEWIN_BUNDLE_DIR="${LETHEWIN_BUNDLE_DIR}")
add_dependencies(lethewin_e2e_test preferences-host Lethewin)
gtest_discover_tests(lethewin_e2e_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 180 LABELS e2e)

# Not a test: draws Lethewin in the host for the README (scripts/screenshot-lethewin.sh). Linked
# and exported like the host, for the pane library it loads.
add_executable(lethewin-screenshot ${CMAKE_CURRENT_LIST_DIR}/lethewin_screenshot.cpp)
target_link_libraries(lethewin-screenshot PRIVATE prefpane_host lethewin_core Qt6::Test)
set_target_properties(lethewin-screenshot PROPERTIES
  LINK_LIBRARY_OVERRIDE_prefpane WHOLE_ARCHIVE
  LINK_LIBRARY_OVERRIDE_appkit WHOLE_ARCHIVE
  LINK_LIBRARY_OVERRIDE_foundation WHOLE_ARCHIVE
  ENABLE_EXPORTS ON)
target_compile_definitions(lethewin-screenshot PRIVATE LETHEWIN_BUNDLE_DIR="${LETHEWIN_BUNDLE_DIR}")
add_dependencies(lethewin-screenshot Lethewin)
