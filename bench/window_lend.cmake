# The lender against a borrower that floods it with presents.
add_kvx_bench(window_lend_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_lend_bench.cpp
  LIBS platform_window)
