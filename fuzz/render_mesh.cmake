# Meshes from arbitrary bytes drawn through the geometry stage and the software device,
# seeded with the mesh bodies of the mesh-chunk fuzzer.
add_fuzz_target(render_mesh_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_mesh_fuzzer.cpp
  LIBS player_engine player_render
  SEED_COMMAND scene_mesh_chunks_seeds)
