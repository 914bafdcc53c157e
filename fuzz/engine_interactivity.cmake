add_fuzz_target(engine_interactivity_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_interactivity_fuzzer.cpp
  LIBS player_engine
  SEED_COMMAND kvx-engine-seeds interactivity)
