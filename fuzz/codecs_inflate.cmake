# Packed members through the inflater, compared with zlib wherever zlib inflates the stream
# without error, and data round-tripped through zlib's deflate; seeded with members of
# every deflate level and strategy.
if(KVX_BUILD_FUZZ)
  add_executable(codecs_inflate_seeds ${CMAKE_CURRENT_SOURCE_DIR}/codecs_inflate_seeds.cpp)
  target_link_libraries(codecs_inflate_seeds PRIVATE testing_anim_encoder)
endif()
add_fuzz_target(codecs_inflate_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_inflate_fuzzer.cpp
  LIBS player_codecs_inflate testing_anim_encoder
  SEED_COMMAND codecs_inflate_seeds)
