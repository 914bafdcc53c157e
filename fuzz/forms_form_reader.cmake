# The form-file reader, seeded with the forms formdump writes.
add_fuzz_target(forms_form_reader
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_form_reader_fuzzer.cpp
  LIBS formdump_classes
  SEED_COMMAND $<TARGET_FILE:formdump> --seeds)
