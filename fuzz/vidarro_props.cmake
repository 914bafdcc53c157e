# Video members' stored properties streamed in from memory (record, path block, cue
# records), whole or cut short, then written out and read back; seeded by our writer.
if(KVX_BUILD_FUZZ)
  add_executable(vidarro_props_seeds ${CMAKE_CURRENT_SOURCE_DIR}/vidarro_props_seeds.cpp)
  target_link_libraries(vidarro_props_seeds PRIVATE xtras_vidarro xtras_vidarro_testing)
endif()
add_fuzz_target(vidarro_props_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vidarro_props_fuzzer.cpp
  LIBS xtras_vidarro xtras_vidarro_testing
  SEED_COMMAND vidarro_props_seeds)
