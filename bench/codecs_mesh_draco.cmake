# Compressed-mesh codec beside Google's Draco (Debian's libdraco-dev, a benchmark peer
# installed by scripts/install-deps): bytes per triangle and decoding speed on the assimp
# test models, positions at 14 bits and texture coordinates at 12 bits on both sides.
find_package(draco QUIET)
if(draco_FOUND)
  add_kvx_bench(codecs_mesh_draco_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_draco_bench.cpp
    LIBS kvx_mesh_io draco::draco)
else()
  message(STATUS "Draco not found: codecs_mesh_draco_bench is not built")
endif()
