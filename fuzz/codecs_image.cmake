# Wavelet still images, fed to the decoder progressively in blocks whose size comes from
# the leading bytes; seeded with kvx-cis streams of every kind.
add_fuzz_target(codecs_image_wavelet_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_image_wavelet_fuzzer.cpp
  LIBS player_codecs_image
  SEED_COMMAND $<TARGET_FILE:kvx-cis> seeds)
