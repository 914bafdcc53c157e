# The control library's LZRW block compressor on Debian's text and binary files, beside
# zlib at level 1.
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  add_kvx_bench(controls_lzrw_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_lzrw_bench.cpp
    LIBS desktop_controls ZLIB::ZLIB)
endif()
