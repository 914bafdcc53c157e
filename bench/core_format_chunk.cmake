add_kvx_bench(core_format_chunk_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_format_chunk_bench.cpp
  LIBS player_format tools_common)
