# SPDX-License-Identifier: GPL-3.0-or-later
# How a test program is built and registered: one call per program, so that every test gets the
# same discovery, main and properties.
include(GoogleTest)

# deskcraft_add_test(<name>
#   SOURCES <file>...             the program's sources (relative to the calling folder)
#   [LIBRARIES <target>...]       what it links besides its main
#   [MAIN gtest|gui|own]          gtest: GoogleTest's main with a runtime folder of the program's
#                                 own (the default); gui: the shared GUI test main of
#                                 platform/testing (offscreen QApplication, temporary HOME and XDG
#                                 folders, child steps); own: the sources hold main, which makes a
#                                 testing_support::PrivateRuntimeFolder before the tests run
#   [DEFINITIONS <NAME=value>...] compile definitions (paths of built programs and the like)
#   [DEPENDS <target>...]         targets to build first (programs the tests start)
#   [ENVIRONMENT <NAME=value>...] environment of every test of the program
#   [TIMEOUT <seconds>]           per test; ctest's preset timeout otherwise
#   [LABELS <label>...])
# Every GoogleTest case of the program becomes a ctest test, found when the tests run.
function(deskcraft_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAIN;TIMEOUT"
    "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;ENVIRONMENT;LABELS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "deskcraft_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "deskcraft_add_test(${name}): no SOURCES")
  endif()
  if(NOT arg_MAIN OR arg_MAIN STREQUAL "gtest")
    set(main deskcraft_test_main)
  elseif(arg_MAIN STREQUAL "gui")
    set(main deskcraft_gui_test_main)
  elseif(arg_MAIN STREQUAL "own")
    set(main GTest::gtest)
  else()
    message(FATAL_ERROR "deskcraft_add_test(${name}): MAIN is gtest, gui or own, not ${arg_MAIN}")
  endif()

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} ${main})
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()

  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_LIST ${name}_TESTS)
  # The properties go on the discovered tests from a file of our own, read after discovery:
  # gtest_discover_tests's PROPERTIES keeps only the first item of a list value.
  set(properties)
  if(arg_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
  endif()
  if(arg_TIMEOUT)
    string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
  endif()
  if(arg_LABELS)
    string(APPEND properties " LABELS [==[${arg_LABELS}]==]")
  endif()
  # End-to-end tests type into real programs on their own desktops and wait for what they do.
  # Several at once make each other's programs late, which turns a test run into a load test
  # whose rare failures say more about the machine than about the change; they run one at a time
  # (the rest in parallel beside them), and load is tried on purpose by hand (docs/performance.md).
  if("e2e" IN_LIST arg_LABELS)
    string(APPEND properties " RESOURCE_LOCK end-to-end")
  endif()
  if(properties)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${file}" "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES${properties})\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
endfunction()

# A test folder registers its programs in its CMakeLists.txt; a <topic>.cmake file beside it is
# never read, and its tests would silently not run. Say so at configure time instead.
function(deskcraft_refuse_unread_test_files)
  set(stray)
  foreach(root IN ITEMS platform alert_app restoration_pane script_shell)
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${PROJECT_SOURCE_DIR}/${root}/*.cmake")
    foreach(file IN LISTS found)
      if(file MATCHES "/tests/[^/]+\\.cmake$")
        list(APPEND stray "${file}")
      endif()
    endforeach()
  endforeach()
  if(stray)
    list(JOIN stray "\n  " files)
    message(FATAL_ERROR "Test registrations that nothing reads (register each test program with "
      "deskcraft_add_test in the folder's CMakeLists.txt):\n  ${files}")
  endif()
endfunction()
