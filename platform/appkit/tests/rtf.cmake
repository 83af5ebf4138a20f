# The rich-text reader: snippets of RTF and the text and formatting they give.
add_executable(appkit_rtf_test
  ${CMAKE_CURRENT_LIST_DIR}/rtf_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets_test_main.cpp)
target_link_libraries(appkit_rtf_test PRIVATE appkit GTest::gtest)
gtest_discover_tests(appkit_rtf_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
