# The keyframe and vertex-animation chunk decoders: spline key streams with the frame count
# from the leading bytes, and sampled-key, track-index and vertex chunks picked by a leading
# byte; seeded with chunks of testing/codecs/keyframe.
if(KVX_BUILD_FUZZ)
  add_executable(codecs_keyframe_seeds ${CMAKE_CURRENT_SOURCE_DIR}/codecs_keyframe_seeds.cpp)
  target_link_libraries(codecs_keyframe_seeds PRIVATE testing_anim_encoder testing_common)
endif()
add_fuzz_target(codecs_keyframe_spline_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_keyframe_spline_fuzzer.cpp
  LIBS player_codecs_keyframe testing_anim_encoder
  SEED_COMMAND codecs_keyframe_seeds spline)
add_fuzz_target(codecs_keyframe_chunks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_keyframe_chunks_fuzzer.cpp
  LIBS player_codecs_keyframe testing_anim_encoder
  SEED_COMMAND codecs_keyframe_seeds chunks)
