# The ini control's decoders of stored values: the printable text form and the cipher.
add_fuzz_target(controls_text_decode
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_text_decode_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/controls_text_decode.cmake)
