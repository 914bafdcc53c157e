# Meshes from arbitrary bytes drawn through the geometry stage and the software device,
# with the processor variants a leading byte requests, seeded with the mesh bodies of the
# mesh-chunk fuzzer.
add_fuzz_target(render_mesh_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_mesh_fuzzer.cpp
  LIBS player_engine player_render
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/render_mesh_seeds.sh
    $<TARGET_FILE:scene_mesh_chunks_seeds>)
if(TARGET render_mesh_fuzzer_seeds)
  add_dependencies(render_mesh_fuzzer_seeds scene_mesh_chunks_seeds)
endif()
