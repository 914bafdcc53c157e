add_fuzz_target(engine_world_build_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_world_build_fuzzer.cpp
  LIBS player_engine testing_scene
  SEED_COMMAND kvx-engine-seeds worlds)
