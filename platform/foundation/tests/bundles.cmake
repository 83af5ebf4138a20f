# Bundles and their lookup by identifier.
add_executable(foundation_bundles_test ${CMAKE_CURRENT_LIST_DIR}/bundles_test.cpp)
target_link_libraries(foundation_bundles_test PRIVATE foundation_fs_testing GTest::gtest_main)
gtest_discover_tests(foundation_bundles_test DISCOVERY_MODE PRE_TEST)
