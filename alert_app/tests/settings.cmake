# Quillbell's settings window with the built bundle's interface file (offscreen widget tests),
# and Quillbell.app launched as a user would on a private X server.
add_executable(quillbell_settings_test
  ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quillbell_test_main.cpp)
target_link_libraries(quillbell_settings_test PRIVATE quillbell_core deskcraft_testing Qt6::Test GTest::gtest)
target_compile_definitions(quillbell_settings_test PRIVATE
  QUILLBELL_BUNDLE_DIR="${QUILLBELL_BUNDLE_DIR}"
  QUILLBELL_DONATION_RECIPIENT="${QUILLBELL_DONATION_RECIPIENT}"
  QUILLBELL_DONATION_LABEL="${QUILLBELL_DONATION_LABEL}")
# The bundle provides the interface file; the sounds fill the popup.
add_dependencies(quillbell_settings_test Quillbell system-sounds)
gtest_discover_tests(quillbell_settings_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

pkg_check_modules(QUILLBELL_TEST_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(quillbell_app_test ${CMAKE_CURRENT_LIST_DIR}/app_test.cpp)
target_link_libraries(quillbell_app_test PRIVATE deskcraft_testing PkgConfig::QUILLBELL_TEST_X11 GTest::gtest_main)
target_compile_definitions(quillbell_app_test PRIVATE
  QUILLBELL_EXECUTABLE="$<TARGET_FILE:Quillbell>")
add_dependencies(quillbell_app_test Quillbell)
gtest_discover_tests(quillbell_app_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 180)

# Not a test: draws the settings window for the README (scripts/screenshot-settings.sh).
add_executable(quillbell-settings-screenshot ${CMAKE_CURRENT_LIST_DIR}/settings_screenshot.cpp)
target_link_libraries(quillbell-settings-screenshot PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,quillbell_core>" Qt6::Test)
target_compile_definitions(quillbell-settings-screenshot PRIVATE
  QUILLBELL_BUNDLE_DIR="${QUILLBELL_BUNDLE_DIR}")
add_dependencies(quillbell-settings-screenshot Quillbell system-sounds)
