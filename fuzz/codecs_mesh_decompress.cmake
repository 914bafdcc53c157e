# Whole bitstream sets of the compressed-mesh codec, in kvx-mesh's container, decoded
# into face sets. The seeds are kvx-mesh outputs of real meshes with every property.
add_fuzz_target(codecs_mesh_decompress_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_decompress_fuzzer.cpp
  LIBS kvx_mesh_io
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_decompress_seeds.sh
    $<TARGET_FILE:kvx-mesh>)
if(TARGET codecs_mesh_decompress_fuzzer_seeds)
  add_dependencies(codecs_mesh_decompress_fuzzer_seeds kvx-mesh)
endif()
