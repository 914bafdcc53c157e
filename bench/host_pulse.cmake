# The frame pulse's lateness while four threads keep every core busy, beside sleep_for; and
# a post's latency from another thread to the UI thread, beside GLib's main-context invoke.
find_package(PkgConfig)
pkg_check_modules(KVX_BENCH_GLIB IMPORTED_TARGET glib-2.0)
add_kvx_bench(host_pulse_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_pulse_bench.cpp
  LIBS player_host)
if(TARGET host_pulse_bench AND KVX_BENCH_GLIB_FOUND)
  target_link_libraries(host_pulse_bench PRIVATE PkgConfig::KVX_BENCH_GLIB)
  target_compile_definitions(host_pulse_bench PRIVATE KVX_BENCH_GLIB=1)
endif()
