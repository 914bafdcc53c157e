# A control's JPEG export at 640 × 480, beside libjpeg compressing the same pixels.
find_package(JPEG QUIET)
if(JPEG_FOUND)
  add_kvx_bench(instruments_export_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instruments_export_bench.cpp
    LIBS desktop_instruments_testing JPEG::JPEG)
endif()
