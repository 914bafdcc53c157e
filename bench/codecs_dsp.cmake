# The shared FFT beside FFTW in single precision (plans made with FFTW_MEASURE, in place):
# nanoseconds per transform of the real, inverse real and complex transforms.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FFTW3F QUIET IMPORTED_TARGET fftw3f)
endif()
if(FFTW3F_FOUND)
  add_kvx_bench(codecs_dsp_fft_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_dsp_fft_bench.cpp
    LIBS player_codecs_dsp PkgConfig::FFTW3F)
else()
  message(STATUS "FFTW (single precision) not found: codecs_dsp_fft_bench is not built")
endif()
