# The mesh and material chunk readers, seeded with bodies written by kvxf-pack's scene
# statements and by kvx-mesh-import's writer.
add_executable(scene_mesh_chunks_seeds ${CMAKE_CURRENT_SOURCE_DIR}/scene_mesh_chunks_seeds.cpp)
target_link_libraries(scene_mesh_chunks_seeds PRIVATE testing_scene)

add_fuzz_target(scene_mesh_chunks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_mesh_chunks_fuzzer.cpp
  LIBS player_engine
  SEED_COMMAND scene_mesh_chunks_seeds)
