add_fuzz_target(scene_value_text_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_value_text_fuzzer.cpp
  LIBS player_scene
  SEED_COMMAND sh -c "cd \"$0\" && printf '\\0011.5,2' > vector && printf '\\001 1e400,-0x1p3,nan,inf' > odd && printf '\\003TRUE' > bool && printf '\\377 1, 2,\\t3 ,4' > blanks && printf '\\0201,0,0,1,0,1,0,2,0,0,1,3,0,0,0,1' > matrix")
