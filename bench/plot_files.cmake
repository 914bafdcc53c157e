# The plot's data file: saving and loading a million rows beside the text conversions alone.
add_kvx_bench(plot_files_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plot_files_bench.cpp
  LIBS desktop_plot)
