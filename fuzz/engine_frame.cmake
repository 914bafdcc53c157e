add_fuzz_target(engine_frame_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_frame_fuzzer.cpp
  LIBS player_engine platform_window
  SEED_COMMAND kvx-engine-seeds files)
if(TARGET engine_frame_fuzzer_seeds)
  # The particle and tooltip samples join the corpus as they are packed.
  add_dependencies(engine_frame_fuzzer_seeds particles_object tooltip_object)
  add_custom_command(TARGET engine_frame_fuzzer_seeds POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/samples/particles.kvx
      ${CMAKE_BINARY_DIR}/samples/tooltip.kvx ${CMAKE_BINARY_DIR}/fuzz-seeds/engine_frame_fuzzer
    VERBATIM)
endif()
