# The mask edit and the spin edit under hostile typing, pasting, keys, the wheel, steps and
# focus changes, in every mode, radix and test locale.
add_fuzz_target(controls_mask_edit_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_mask_edit_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/controls_mask_edit.cmake)
