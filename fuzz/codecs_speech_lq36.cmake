# The LQ36 decoders on hostile streams at every time scale with ResetHistory, SetResync
# and MarkFrameLost, the layer operations with hostile masks, and round trips of hostile
# PCM through both encoders; seeded with kvx-speech encodings of recorded speech.
add_fuzz_target(codecs_speech_lq36_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lq36_fuzzer.cpp
  LIBS player_codecs_speech
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lq36_seeds.sh
    $<TARGET_FILE:kvx-speech>)
if(TARGET codecs_speech_lq36_fuzzer_seeds)
  add_dependencies(codecs_speech_lq36_fuzzer_seeds kvx-speech)
endif()
