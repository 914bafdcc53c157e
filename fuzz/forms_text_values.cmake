# The runtime's text conversions that read outside text: numbers, string-list text, and
# float and date pictures.
add_fuzz_target(forms_text_values
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_text_values_fuzzer.cpp
  LIBS platform_forms
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/forms_text_values.cmake)
