# The buffers' stream reader (undo and redo stacks); seeded with buffers the library saves.
if(KVX_BUILD_FUZZ)
  add_executable(controls_buffer_seeds ${CMAKE_CURRENT_SOURCE_DIR}/controls_buffer_seeds.cpp)
  target_link_libraries(controls_buffer_seeds PRIVATE desktop_controls)
endif()
add_fuzz_target(controls_buffer_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_buffer_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND controls_buffer_seeds)
