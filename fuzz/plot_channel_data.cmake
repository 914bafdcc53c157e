# Channel data files read into a channel of each list kind, with and without a ring;
# seeded with a few files of points, null points and stray lines.
add_fuzz_target(plot_channel_data_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plot_channel_data_fuzzer.cpp
  LIBS desktop_plot
  SEED_COMMAND sh -c "cd \"$0\" && printf '\\0001\\t2\\r\\n3\\tNull\\r\\n5\\t6\\r\\n' > standard && printf '\\015\\t5\\n7\\tnull\\n1e300\\t-2.5E-300\\n' > ring && printf '\\0020.5\\t1\\r\\n1\\t2\\r\\n1.5\\t3\\r\\n' > interval && printf '\\0031\\t2\\t3\\r\\n\\r\\n4\\t\\r\\n' > full")
