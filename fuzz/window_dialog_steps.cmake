# The dialog steps a headless host plays (its scripts' "dialog" answers), against a dialog
# of every control kind; seeded with a few step lists.
add_fuzz_target(window_dialog_steps_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_dialog_steps_fuzzer.cpp
  LIBS platform_window
  SEED_COMMAND sh -c "cd \"$0\" && printf 'text:1003=abcdefghijklmnop\\ncheck:1005\\nselect:1007=1\\nok' > typed && printf 'dblclick:1007=0\\ndown:200,30\\nup:200,30\\nkey:RETURN' > mouse && printf 'text:1010=12\\nuncheck:1005\\nwait:40\\npng:x\\nkey:ESCAPE' > keys")
