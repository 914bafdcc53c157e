add_fuzz_target(format_chunk_stream_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_chunk_stream_fuzzer.cpp
  LIBS player_format testing_common
  SEED_COMMAND kvxf-chunk seeds tree)
