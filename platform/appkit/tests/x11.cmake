# X11: the global event source and the screen list, on a private Xvfb.
add_executable(x11_probe_window ${CMAKE_CURRENT_LIST_DIR}/x11_probe_window.cpp)
target_link_libraries(x11_probe_window PRIVATE PkgConfig::XCB_DESKTOP)

# The tests set RandR monitors through libXrandr.
pkg_check_modules(X11_TEST_XRANDR REQUIRED IMPORTED_TARGET x11 xrandr)
add_executable(appkit_x11_test ${CMAKE_CURRENT_LIST_DIR}/x11_test.cpp)
target_link_libraries(appkit_x11_test PRIVATE appkit_x11 deskcraft_testing PkgConfig::X11_TEST_XRANDR
  GTest::gtest)
target_compile_definitions(appkit_x11_test PRIVATE
  X11_PROBE_WINDOW="$<TARGET_FILE:x11_probe_window>")
add_dependencies(appkit_x11_test x11_probe_window)
gtest_discover_tests(appkit_x11_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
