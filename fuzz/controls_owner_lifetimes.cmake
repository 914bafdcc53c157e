# Links between the control library's components cut from either end in the middle of the
# work that uses them: timer handlers and change handlers that free the pool's owner, the
# image list or the face controller; seeded with step scripts of each such order.
add_fuzz_target(controls_owner_lifetimes_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_owner_lifetimes_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/controls_owner_lifetimes_seeds.sh)
