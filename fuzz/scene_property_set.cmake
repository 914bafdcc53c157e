add_executable(scene_property_set_seeds ${CMAKE_CURRENT_SOURCE_DIR}/scene_property_set_seeds.cpp)
target_link_libraries(scene_property_set_seeds PRIVATE testing_scene)

add_fuzz_target(scene_property_set_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_property_set_fuzzer.cpp
  LIBS player_scene
  SEED_COMMAND scene_property_set_seeds)
