# Packed members: InflateBuffer beside zlib's inflate and libdeflate (Debian's libdeflate-dev,
# a benchmark peer installed by scripts/install-deps) on the same DEFLATE streams.
find_package(ZLIB REQUIRED)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
endif()
set(codecs_inflate_bench_libs player_codecs_inflate testing_anim_encoder ZLIB::ZLIB)
if(LIBDEFLATE_FOUND)
  list(APPEND codecs_inflate_bench_libs PkgConfig::LIBDEFLATE)
endif()
add_kvx_bench(codecs_inflate_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_inflate_bench.cpp
  LIBS ${codecs_inflate_bench_libs})
if(LIBDEFLATE_FOUND AND TARGET codecs_inflate_bench)
  target_compile_definitions(codecs_inflate_bench PRIVATE KVX_HAVE_LIBDEFLATE=1)
else()
  message(STATUS "libdeflate not found: codecs_inflate_bench runs without it")
endif()
