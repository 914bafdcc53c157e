add_fuzz_target(kvxf_reader_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_format_kvxf_reader_fuzzer.cpp
  LIBS player_format player_scene
  SEED_COMMAND kvxf-seeds)
