# The plot's point lists: appending, overwriting a full ring, and walking the points.
add_kvx_bench(plot_points_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plot_points_bench.cpp
  LIBS desktop_plot)
