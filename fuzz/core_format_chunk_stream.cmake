add_fuzz_target(core_format_chunk_stream_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_format_chunk_stream_fuzzer.cpp
  LIBS player_format tools_common
  SEED_COMMAND kvxf-chunk seeds tree)
