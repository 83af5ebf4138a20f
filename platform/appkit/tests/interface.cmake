# Interface files and the class registry, data-source tables, the open panel and the
# single-instance channel: widget tests on the offscreen platform.
add_executable(appkit_interface_test
  ${CMAKE_CURRENT_LIST_DIR}/interface_loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_panel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets_test_main.cpp)
target_link_libraries(appkit_interface_test PRIVATE appkit Qt6::Test GTest::gtest)
gtest_discover_tests(appkit_interface_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
