# Compressed-mesh codec: connectivity bits per vertex and topology decoding speed on the
# assimp test models.
add_kvx_bench(codecs_mesh_topology_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_topology_bench.cpp
  LIBS kvx_mesh_io)
