# CDataFeed throughput: 512-byte blocks from a producer thread to a reader thread.
add_kvx_bench(format_feed_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_feed_bench.cpp
  LIBS player_format)
