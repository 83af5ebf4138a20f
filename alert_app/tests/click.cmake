# A real click on an X server with several monitors, hit-tested through the mouse-down handler.
pkg_check_modules(QUILLBELL_CLICK_XRANDR REQUIRED IMPORTED_TARGET x11 xrandr)
add_executable(quillbell_click_test
  ${CMAKE_CURRENT_LIST_DIR}/click_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quillbell_test_main.cpp)
target_link_libraries(quillbell_click_test PRIVATE quillbell_core appkit_x11 deskcraft_testing
  PkgConfig::QUILLBELL_CLICK_XRANDR GTest::gtest)
gtest_discover_tests(quillbell_click_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
