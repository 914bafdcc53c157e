# Video members' stored pieces read from outside data: the linked-path block, cue records
# behind a 16-bit count, and bitmap headers copied into host memory; seeded by our writers.
if(KVX_BUILD_FUZZ)
  add_executable(vidarro_blocks_seeds ${CMAKE_CURRENT_SOURCE_DIR}/vidarro_blocks_seeds.cpp)
  target_link_libraries(vidarro_blocks_seeds PRIVATE xtras_vidarro xtras_vidarro_testing)
endif()
add_fuzz_target(vidarro_blocks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vidarro_blocks_fuzzer.cpp
  LIBS xtras_vidarro xtras_vidarro_testing
  SEED_COMMAND vidarro_blocks_seeds)
