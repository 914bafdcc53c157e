# A component's Paint at 400 × 300 (buffer, cached background, blit) on a shown form,
# beside a Cairo image surface filled and painted at that size.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
endif()
if(TARGET PkgConfig::CAIRO)
  add_kvx_bench(instruments_paint_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instruments_paint_bench.cpp
    LIBS desktop_instruments_testing PkgConfig::CAIRO)
endif()
