# Test support for tests on real files, shared with the programs' tests.
add_library(foundation_fs_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/fs_fixture.cpp)
target_include_directories(foundation_fs_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(foundation_fs_testing PUBLIC foundation deskcraft_testing GTest::gtest)
target_compile_definitions(foundation_fs_testing PRIVATE
  DESKCRAFT_IMMUTABLE_HELPER="$<TARGET_FILE:deskcraft-immutable-helper>")
add_dependencies(foundation_fs_testing deskcraft-immutable-helper)
