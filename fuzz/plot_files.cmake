# The plot's configuration, data and annotation files read into a plot with two channels;
# seeded with files the plot's own writers made.
if(KVX_BUILD_FUZZ)
  add_executable(plot_files_seeds ${CMAKE_CURRENT_SOURCE_DIR}/plot_files_seeds.cpp)
  target_link_libraries(plot_files_seeds PRIVATE desktop_plot)
endif()
add_fuzz_target(plot_files_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plot_files_fuzzer.cpp
  LIBS desktop_plot
  SEED_COMMAND plot_files_seeds)
