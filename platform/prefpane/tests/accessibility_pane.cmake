# The accessibility pane on a private session and accessibility bus (started by the test).
add_executable(prefpane_accessibility_test ${CMAKE_CURRENT_LIST_DIR}/accessibility_pane_test.cpp)
target_link_libraries(prefpane_accessibility_test PRIVATE prefpane deskcraft_testing Qt6::Test
  GTest::gtest)
set_target_properties(prefpane_accessibility_test PROPERTIES
  LINK_LIBRARY_OVERRIDE_prefpane WHOLE_ARCHIVE
  LINK_LIBRARY_OVERRIDE_appkit WHOLE_ARCHIVE
  LINK_LIBRARY_OVERRIDE_foundation WHOLE_ARCHIVE
  ENABLE_EXPORTS ON)
target_compile_definitions(prefpane_accessibility_test PRIVATE
  DESKCRAFT_DATA_BUILD_DIR="${DESKCRAFT_DATA_BUILD_DIR}")
add_dependencies(prefpane_accessibility_test UniversalAccessPref)
add_test(NAME prefpane_accessibility_test COMMAND prefpane_accessibility_test)
