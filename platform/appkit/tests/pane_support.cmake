# Notifications, the array controller, sheets, the critical alert panel and class bundles:
# widget tests on the offscreen platform.
add_executable(appkit_pane_support_test
  ${CMAKE_CURRENT_LIST_DIR}/pane_support_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets_test_main.cpp)
target_link_libraries(appkit_pane_support_test PRIVATE appkit GTest::gtest)
gtest_discover_tests(appkit_pane_support_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
