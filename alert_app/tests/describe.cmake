# Element and value descriptions of UIElementUtilities, and setting attributes from text.
add_executable(describe_tests ${CMAKE_CURRENT_LIST_DIR}/describe_test.cpp)
target_link_libraries(describe_tests PRIVATE quillbell_core GTest::gtest_main)
# A parent chain that loops must end the lineage walk; a fault there shows as a timeout.
gtest_discover_tests(describe_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
