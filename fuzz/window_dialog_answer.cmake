# The common dialogs' answer lines a headless host scripts, parsed and played through the
# file, font and colour dialogs with small buffers; seeded with a line of each kind.
add_fuzz_target(window_dialog_answer_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_dialog_answer_fuzzer.cpp
  LIBS platform_window
  SEED_COMMAND sh -c "cd \"$0\" && printf '\\000file /tmp/a.txt /tmp/b \"/tmp/c d\"' > files && printf '\\002font \"Courier New\" -13 700 italic' > font && printf '\\003color 0x123456' > color && printf '\\001cancel' > cancel")
