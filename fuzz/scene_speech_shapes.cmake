# Speech-shape set bodies ("LPSH"), then a speech controller playing the set on a skinned
# mesh with morph targets; seeded with sets written by the set's own writer.
if(KVX_BUILD_FUZZ)
  add_executable(scene_speech_shapes_seeds ${CMAKE_CURRENT_SOURCE_DIR}/scene_speech_shapes_seeds.cpp)
  target_link_libraries(scene_speech_shapes_seeds PRIVATE player_scene testing_common)
endif()
add_fuzz_target(scene_speech_shapes_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_speech_shapes_fuzzer.cpp
  LIBS player_engine testing_scene
  SEED_COMMAND scene_speech_shapes_seeds)
