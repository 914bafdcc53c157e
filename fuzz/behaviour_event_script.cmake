# Scripts of operations on the event system in which actions change the event list while
# events fire; seeded with a few scripts that remove the next, the firing and a timer event.
add_fuzz_target(behaviour_event_script_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_event_script_fuzzer.cpp
  LIBS player_behaviour_test_engine
  SEED_COMMAND sh -c "cd \"$0\" && printf '\\000\\002\\000\\000\\002\\001\\000\\002\\002\\001\\000\\000\\000\\001\\005\\001' > next && printf '\\000\\002\\000\\001\\000\\001\\001\\000\\000\\005\\001' > firing && printf '\\000\\004\\000\\000\\003\\003\\001\\001\\000\\000\\000\\004\\003\\005\\010' > timer && printf '\\000\\002\\000\\000\\002\\001\\001\\002\\010\\001\\007\\000\\005\\001' > nested")
