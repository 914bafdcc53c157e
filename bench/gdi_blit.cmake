# The GDI layer's transfers at 640 x 480: BitBlt SRCCOPY, the SRCAND then SRCPAINT pair of
# transparent drawing, and StretchBlt, beside pixman_image_composite32.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
set(gdi_blit_bench_libs platform_gdi)
if(TARGET PkgConfig::PIXMAN)
  list(APPEND gdi_blit_bench_libs PkgConfig::PIXMAN)
endif()
add_kvx_bench(gdi_blit_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gdi_blit_bench.cpp
  LIBS ${gdi_blit_bench_libs})
if(TARGET PkgConfig::PIXMAN AND TARGET gdi_blit_bench)
  target_compile_definitions(gdi_blit_bench PRIVATE KVX_HAVE_PIXMAN=1)
endif()
