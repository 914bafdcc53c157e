# The picture readers behind the clipboard (bitmap, enhanced metafile and JPEG files, as
# other programs hand them over); seeded with pictures the library writes.
if(KVX_BUILD_FUZZ)
  add_executable(forms_clipboard_pictures_seeds
    ${CMAKE_CURRENT_SOURCE_DIR}/forms_clipboard_pictures_seeds.cpp)
  target_link_libraries(forms_clipboard_pictures_seeds PRIVATE platform_forms)
endif()
add_fuzz_target(forms_clipboard_pictures_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_clipboard_pictures_fuzzer.cpp
  LIBS platform_forms
  SEED_COMMAND forms_clipboard_pictures_seeds)
