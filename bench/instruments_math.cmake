# The instruments' spline and polynomial interpolation per point, beside GSL's.
find_package(GSL QUIET)
if(GSL_FOUND)
  add_kvx_bench(instruments_math_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instruments_math_bench.cpp
    LIBS desktop_instruments GSL::gsl)
endif()
