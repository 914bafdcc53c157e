# Packed members: InflateBuffer beside zlib's inflate on the same DEFLATE streams.
find_package(ZLIB REQUIRED)
add_kvx_bench(codecs_inflate_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_inflate_bench.cpp
  LIBS player_codecs_inflate testing_anim_encoder ZLIB::ZLIB)
