# Normals and normal index groups of a mesh of a million triangles.
add_kvx_bench(scene_normals_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_normals_bench.cpp
  LIBS testing_scene)
