add_fuzz_target(scene_property_links_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_property_links_fuzzer.cpp
  LIBS player_scene
  SEED_COMMAND sh -c "cd \"$0\" && printf '\\006\\000\\000\\000\\004\\001\\010\\377\\005\\002\\010\\000' > transform && printf '\\002\\000\\001\\000\\002\\001\\010\\000\\002\\002\\002\\000\\363\\003\\010\\000' > cycles")
