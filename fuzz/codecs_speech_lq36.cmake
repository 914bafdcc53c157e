# The LQ36 decoders on hostile streams at every time scale with ResetHistory, SetResync
# and MarkFrameLost, and the layer operations with hostile masks; seeded with recorded
# speech bytes taken as streams.
add_fuzz_target(codecs_speech_lq36_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lq36_fuzzer.cpp
  LIBS player_codecs_speech
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lq36_seeds.sh)
