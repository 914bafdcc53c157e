add_kvx_bench(format_chunk_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_chunk_bench.cpp
  LIBS player_format testing_common)
