# The scene's extra objects from arbitrary bytes, picked by a leading byte: particle
# systems read, updated and drawn into a small software device, texture hotspots pasted
# into a small texture, pictures generated, tooltips prepared and faded. Seeded with stored objects written by their
# own writers.
if(KVX_BUILD_FUZZ)
  add_executable(scene_extras_seeds ${CMAKE_CURRENT_SOURCE_DIR}/scene_extras_seeds.cpp)
  target_link_libraries(scene_extras_seeds PRIVATE player_behaviour player_render testing_common)
endif()
add_fuzz_target(scene_extras_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_extras_fuzzer.cpp
  LIBS player_behaviour player_render
  SEED_COMMAND scene_extras_seeds)
