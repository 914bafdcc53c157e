add_fuzz_target(engine_frame_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_frame_fuzzer.cpp
  LIBS player_engine platform_window
  SEED_COMMAND kvx-engine-seeds files)
