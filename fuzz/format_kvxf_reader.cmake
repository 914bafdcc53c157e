add_fuzz_target(format_kvxf_reader_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_kvxf_reader_fuzzer.cpp
  LIBS player_format player_scene
  SEED_COMMAND kvxf-seeds)
