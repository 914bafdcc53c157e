# What the allocation hook adds to operator new and delete: beside malloc and free as the
# standard library's operator new calls them, with no budget anywhere, with one alive
# elsewhere, and charging one in force.
add_kvx_bench(format_allocation_hook_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_allocation_hook_bench.cpp
  LIBS player_format)
