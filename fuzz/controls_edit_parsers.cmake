# The typed edits' parsers of typed and pasted text: dates, currency amounts and numbers
# in any radix.
add_fuzz_target(controls_edit_parsers_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_edit_parsers_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/controls_edit_parsers.cmake)
