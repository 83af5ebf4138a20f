# The AT-SPI backend's classification of failed requests.
add_executable(atspi_errors_test ${CMAKE_CURRENT_LIST_DIR}/atspi_errors_test.cpp)
target_link_libraries(atspi_errors_test PRIVATE accessibility_atspi PkgConfig::ATSPI GTest::gtest_main)
gtest_discover_tests(atspi_errors_test DISCOVERY_MODE PRE_TEST)
