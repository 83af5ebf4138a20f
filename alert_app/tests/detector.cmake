add_executable(quillbell_detector_test
  ${CMAKE_CURRENT_LIST_DIR}/detector_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gate_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_utilities_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quillbell_test_main.cpp)
target_link_libraries(quillbell_detector_test PRIVATE quillbell_core GTest::gtest)
add_dependencies(quillbell_detector_test system-sounds)
gtest_discover_tests(quillbell_detector_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
