add_fuzz_target(behaviour_event_chunks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_event_chunks_fuzzer.cpp
  LIBS player_engine testing_scene
  SEED_COMMAND kvx-engine-seeds events)
