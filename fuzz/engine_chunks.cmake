add_fuzz_target(engine_chunks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_chunks_fuzzer.cpp
  LIBS player_engine
  SEED_COMMAND kvx-engine-seeds chunks)
