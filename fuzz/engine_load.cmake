add_fuzz_target(engine_load_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_load_fuzzer.cpp
  LIBS player_engine
  SEED_COMMAND kvx-engine-seeds files)
