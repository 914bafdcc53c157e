# The music codec's decoder over hostile frames of every variant, lost-frame markers mixed
# in; seeded with encoder frames of tones, clicks and noise.
if(KVX_BUILD_FUZZ)
  add_executable(codecs_music_decoder_seeds
    ${CMAKE_CURRENT_SOURCE_DIR}/codecs_music_decoder_seeds.cpp)
  target_link_libraries(codecs_music_decoder_seeds PRIVATE player_codecs_music)
endif()
add_fuzz_target(codecs_music_decoder_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_music_decoder_fuzzer.cpp
  LIBS player_codecs_music
  SEED_COMMAND codecs_music_decoder_seeds)
