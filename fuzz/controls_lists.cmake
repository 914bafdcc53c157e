# The control library's list containers: container streams of each kind, container files
# and image item data; seeded with containers the library writes.
if(KVX_BUILD_FUZZ)
  add_executable(controls_lists_seeds ${CMAKE_CURRENT_SOURCE_DIR}/controls_lists_seeds.cpp)
  target_link_libraries(controls_lists_seeds PRIVATE desktop_controls)
endif()
add_fuzz_target(controls_lists_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_lists_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND controls_lists_seeds)
