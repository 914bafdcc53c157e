find_package(ZLIB REQUIRED)
add_kvx_bench(format_codecs_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_codecs_bench.cpp
  LIBS player_format testing_common ZLIB::ZLIB)
