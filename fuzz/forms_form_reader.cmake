# The form-file reader, seeded with the forms formdump writes and formdraw's gallery.
add_fuzz_target(forms_form_reader
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_form_reader_fuzzer.cpp
  LIBS formdump_classes formdraw_classes
  SEED_COMMAND ${CMAKE_COMMAND} -DFORMDUMP=$<TARGET_FILE:formdump>
               -DGALLERY=${CMAKE_SOURCE_DIR}/tools/formdraw/forms
               -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/forms_form_reader.cmake)
