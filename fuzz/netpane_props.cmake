# Browser members' stored blocks, whole or cut short, then their URLs through the navigation
# filter; seeded with a new member's block, an older block and one with its counts and texts
# past their bounds.
if(KVX_BUILD_FUZZ)
  add_executable(netpane_props_seeds ${CMAKE_CURRENT_SOURCE_DIR}/netpane_props_seeds.cpp)
  target_link_libraries(netpane_props_seeds PRIVATE xtras_netpane)
endif()
add_fuzz_target(netpane_props_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netpane_props_fuzzer.cpp
  LIBS xtras_netpane
  SEED_COMMAND netpane_props_seeds)
