# The keyframe and vertex keyframe blocks in an engine: a leading byte picks "MEBK" or
# "VEBK" and the scene's authoring version; seeded with blocks of testing/codecs/keyframe.
if(KVX_BUILD_FUZZ)
  add_executable(behaviour_keyframe_blocks_seeds
    ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_keyframe_blocks_seeds.cpp)
  target_link_libraries(behaviour_keyframe_blocks_seeds PRIVATE testing_anim_encoder testing_common)
endif()
add_fuzz_target(behaviour_keyframe_blocks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_keyframe_blocks_fuzzer.cpp
  LIBS player_engine testing_scene
  SEED_COMMAND behaviour_keyframe_blocks_seeds)
