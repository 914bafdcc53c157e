# The image-list stream (form data of controls that keep images); seeded with lists the
# library writes.
if(KVX_BUILD_FUZZ)
  add_executable(forms_image_list_seeds ${CMAKE_CURRENT_SOURCE_DIR}/forms_image_list_seeds.cpp)
  target_link_libraries(forms_image_list_seeds PRIVATE platform_forms)
endif()
add_fuzz_target(forms_image_list_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_image_list_fuzzer.cpp
  LIBS platform_forms
  SEED_COMMAND forms_image_list_seeds)
