# The update framework: its version order and feeds, and its script class through the bridge
# (the test links the framework, so the bridge finds it loaded as a program's would be).
add_executable(softwareupdate_test ${CMAKE_CURRENT_LIST_DIR}/update_feed_test.cpp)
target_include_directories(softwareupdate_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/scriptbridge/tests)
target_link_options(softwareupdate_test PRIVATE "LINKER:--no-as-needed")
target_link_libraries(softwareupdate_test PRIVATE update_feed scriptbridge SoftwareUpdate Qt6::Test GTest::gtest)
gtest_discover_tests(softwareupdate_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
