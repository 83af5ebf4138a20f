# The AT-SPI backend: offset conversion on its own, and the backend against the GTK and Qt fixture
# editors on a private desktop. Each desktop test runs in its own process (libatspi keeps one bus
# connection per process).
add_executable(atspi_text_offsets_test ${CMAKE_CURRENT_LIST_DIR}/atspi_text_offsets_test.cpp)
target_link_libraries(atspi_text_offsets_test PRIVATE accessibility_atspi GTest::gtest_main)
gtest_discover_tests(atspi_text_offsets_test DISCOVERY_MODE PRE_TEST)

add_library(atspi_desktop_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/atspi_desktop_fixture.cpp)
target_link_libraries(atspi_desktop_fixture PUBLIC accessibility_atspi deskcraft_testing)
target_compile_definitions(atspi_desktop_fixture PRIVATE
  FIXTURE_EDITOR_GTK="$<TARGET_FILE:fixture-editor-gtk>"
  FIXTURE_EDITOR_QT="$<TARGET_FILE:fixture-editor-qt>")
add_dependencies(atspi_desktop_fixture fixture-editor-gtk fixture-editor-qt)

add_executable(atspi_desktop_test ${CMAKE_CURRENT_LIST_DIR}/atspi_desktop_test.cpp)
target_link_libraries(atspi_desktop_test PRIVATE atspi_desktop_fixture GTest::gtest_main)
gtest_discover_tests(atspi_desktop_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 180)

# The cost of the reads a key press cannot avoid, by hand: build/<dir>/.../atspi_read_benchmark
add_executable(atspi_read_benchmark ${CMAKE_CURRENT_LIST_DIR}/atspi_read_benchmark.cpp)
target_link_libraries(atspi_read_benchmark PRIVATE atspi_desktop_fixture benchmark::benchmark)
