find_package(ZLIB REQUIRED)
add_kvx_bench(codecs_chunk_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_chunk_bench.cpp
  LIBS player_format tools_common ZLIB::ZLIB)
