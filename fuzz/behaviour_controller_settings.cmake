# Controller and track settings bodies read, cloned, started and run through large time
# jumps with mouse and key input; seeded with one body per class from kvxf-pack's writer.
if(KVX_BUILD_FUZZ)
  add_executable(behaviour_controller_settings_seeds
    ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_controller_settings_seeds.cpp)
  target_link_libraries(behaviour_controller_settings_seeds PRIVATE testing_common)
endif()
add_fuzz_target(behaviour_controller_settings_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_controller_settings_fuzzer.cpp
  LIBS player_behaviour_test_engine
  SEED_COMMAND behaviour_controller_settings_seeds)
