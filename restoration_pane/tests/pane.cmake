# Lethewin's pane loaded from the build tree's bundle, driven offscreen: add, remove, start-up,
# the alert and its translations, the about sheet, the version label.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
set(lethewin_pane_test_qm "${CMAKE_CURRENT_BINARY_DIR}/fixtures/Localizable_de.qm")
add_custom_command(OUTPUT "${lethewin_pane_test_qm}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/fixtures"
  COMMAND Qt6::lrelease -silent "${CMAKE_CURRENT_LIST_DIR}/fixtures/Localizable_de.ts"
          -qm "${lethewin_pane_test_qm}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/fixtures/Localizable_de.ts"
  COMMENT "Compiling the test host's translations")
add_executable(lethewin_pane_test
  ${CMAKE_CURRENT_LIST_DIR}/pane_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pane_test.cpp
  "${lethewin_pane_test_qm}")
target_link_libraries(lethewin_pane_test PRIVATE lethewin_pane foundation_fs_testing Qt6::Test GTest::gtest)
target_compile_definitions(lethewin_pane_test PRIVATE
  LETHEWIN_BUNDLE_DIR="${LETHEWIN_BUNDLE_DIR}"
  LETHEWIN_SUPPORT_ADDRESS="${LETHEWIN_SUPPORT_ADDRESS}"
  LETHEWIN_TEST_TRANSLATIONS="${lethewin_pane_test_qm}")
add_dependencies(lethewin_pane_test Lethewin)
gtest_discover_tests(lethewin_pane_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
