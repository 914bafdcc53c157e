# The engine server's patch decoder: any patch applies or is refused within its bounds,
# and what it makes, patched again from the same source, comes back unchanged.
add_fuzz_target(host_patch_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_patch_fuzzer.cpp
  LIBS tools_patch_maker
  SEED_COMMAND host_patch_seeds)
if(KVX_BUILD_FUZZ AND NOT TARGET host_patch_seeds)
  add_executable(host_patch_seeds ${CMAKE_CURRENT_SOURCE_DIR}/host_patch_seeds.cpp)
  target_link_libraries(host_patch_seeds PRIVATE tools_patch_maker)
endif()
