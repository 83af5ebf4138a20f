# Sound: playback on a private PulseAudio server, and the generated system sounds.
add_executable(appkit_sound_test ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp)
target_link_libraries(appkit_sound_test PRIVATE appkit deskcraft_testing PkgConfig::SNDFILE GTest::gtest)
gtest_discover_tests(appkit_sound_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)

add_executable(system_sounds_test ${CMAKE_CURRENT_LIST_DIR}/system_sounds_test.cpp)
target_link_libraries(system_sounds_test PRIVATE deskcraft_testing PkgConfig::SNDFILE GTest::gtest_main)
target_compile_definitions(system_sounds_test PRIVATE
  DESKCRAFT_GENERATE_SOUNDS="$<TARGET_FILE:generate-sounds>")
add_dependencies(system_sounds_test generate-sounds)
gtest_discover_tests(system_sounds_test DISCOVERY_MODE PRE_TEST)

# Run by hand: how long play() holds the caller (not a test).
add_executable(appkit_sound_benchmark ${CMAKE_CURRENT_LIST_DIR}/sound_benchmark.cpp)
target_link_libraries(appkit_sound_benchmark PRIVATE appkit deskcraft_testing PkgConfig::SNDFILE benchmark::benchmark)
