# Browser members' stored blocks streamed in, whole or cut short, then their URLs through a
# browser window's navigation filter; seeded with a new member's block, an older block and
# one with its counts and texts past their bounds.
if(KVX_BUILD_FUZZ)
  add_executable(netpane_props_seeds ${CMAKE_CURRENT_SOURCE_DIR}/netpane_props_seeds.cpp)
  target_link_libraries(netpane_props_seeds PRIVATE xtras_netpane)
endif()
add_fuzz_target(netpane_props_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netpane_props_fuzzer.cpp
  LIBS xtras_netpane xtras_common_testing
  SEED_COMMAND netpane_props_seeds)
