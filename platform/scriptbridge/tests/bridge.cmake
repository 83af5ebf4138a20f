# The script bridge in one process: scripts, classes, interface files, defaults, the surface.
add_executable(scriptbridge_test ${CMAKE_CURRENT_LIST_DIR}/script_bridge_test.cpp)
target_link_libraries(scriptbridge_test PRIVATE scriptbridge Qt6::Test GTest::gtest)
gtest_discover_tests(scriptbridge_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
