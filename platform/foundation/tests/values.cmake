add_executable(foundation_values_test
  ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/defaults_test.cpp)
target_link_libraries(foundation_values_test PRIVATE foundation GTest::gtest_main)
gtest_discover_tests(foundation_values_test DISCOVERY_MODE PRE_TEST)
