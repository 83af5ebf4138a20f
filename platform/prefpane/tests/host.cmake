# The settings host: pane list, the build tree's panes, broken bundles, the workspace's opening of
# panes and applications. Linked and exported like the host, for the pane libraries it loads.
add_library(prefpane_fixture_no_entry MODULE ${CMAKE_CURRENT_LIST_DIR}/no_entry_pane.cpp)
add_executable(prefpane_host_test
  ${CMAKE_CURRENT_LIST_DIR}/host_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp)
target_link_libraries(prefpane_host_test PRIVATE prefpane_host foundation_fs_testing Qt6::Test
  GTest::gtest)
set_target_properties(prefpane_host_test PROPERTIES
  LINK_LIBRARY_OVERRIDE_prefpane WHOLE_ARCHIVE
  LINK_LIBRARY_OVERRIDE_appkit WHOLE_ARCHIVE
  LINK_LIBRARY_OVERRIDE_foundation WHOLE_ARCHIVE
  ENABLE_EXPORTS ON)
target_compile_definitions(prefpane_host_test PRIVATE
  DESKCRAFT_DATA_BUILD_DIR="${DESKCRAFT_DATA_BUILD_DIR}"
  NO_ENTRY_PANE_LIBRARY="$<TARGET_FILE:prefpane_fixture_no_entry>")
add_dependencies(prefpane_host_test prefpane_fixture_no_entry preferences-host UniversalAccessPref
  Lethewin)
gtest_discover_tests(prefpane_host_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
