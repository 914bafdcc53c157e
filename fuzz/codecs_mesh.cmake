# Decoders of the compressed-mesh codec: topology streams, value-coder and zero-run
# sections, flag-run and index-run sections.
if(KVX_BUILD_FUZZ)
  add_executable(codecs_mesh_seeds ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_seeds.cpp)
  target_link_libraries(codecs_mesh_seeds PRIVATE kvx_mesh_io)
endif()
add_fuzz_target(codecs_mesh_topology_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_topology_fuzzer.cpp
  LIBS player_codecs_mesh
  SEED_COMMAND codecs_mesh_seeds topology)
add_fuzz_target(codecs_mesh_values_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_values_fuzzer.cpp
  LIBS player_codecs_mesh
  SEED_COMMAND codecs_mesh_seeds values)
add_fuzz_target(codecs_mesh_runs_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_mesh_runs_fuzzer.cpp
  LIBS player_codecs_mesh
  SEED_COMMAND codecs_mesh_seeds runs)
