# Normals and normal index groups of a mesh of a million triangles.
add_kvx_bench(core_scene_normals_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_scene_normals_bench.cpp
  LIBS tools_scene)
