# Property files and forms read into the real instruments and the plot, then painted;
# seeded with what the instruments and the plot write.
if(KVX_BUILD_FUZZ)
  add_executable(instruments_paint_seeds ${CMAKE_CURRENT_SOURCE_DIR}/instruments_paint_seeds.cpp)
  target_link_libraries(instruments_paint_seeds PRIVATE desktop_plot desktop_instruments)
endif()
add_fuzz_target(instruments_paint_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instruments_paint_fuzzer.cpp
  LIBS desktop_plot desktop_instruments
  SEED_COMMAND instruments_paint_seeds)
