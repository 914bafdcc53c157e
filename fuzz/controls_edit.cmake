# The base edit under hostile input, through the plain edit.
add_fuzz_target(controls_edit_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_edit_fuzzer.cpp
  LIBS desktop_controls_testing
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/controls_edit.cmake)
