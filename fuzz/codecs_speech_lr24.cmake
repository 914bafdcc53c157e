# The LR24 decoder on hostile streams at every time scale with ResetHistory, and
# round trips of hostile PCM through the encoder; seeded with kvx-speech encodings of
# recorded speech.
add_fuzz_target(codecs_speech_lr24_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lr24_fuzzer.cpp
  LIBS player_codecs_speech
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lr24_seeds.sh
    $<TARGET_FILE:kvx-speech>)
if(TARGET codecs_speech_lr24_fuzzer_seeds)
  add_dependencies(codecs_speech_lr24_fuzzer_seeds kvx-speech)
endif()
