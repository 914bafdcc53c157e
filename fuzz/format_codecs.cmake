add_fuzz_target(format_codecs_decoder_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_codecs_decoder_fuzzer.cpp
  LIBS player_format testing_common
  SEED_COMMAND kvxf-chunk seeds decoder)
