# The engine's transform and bound-node update of 10 000 objects, beside the same matrix
# products over a flat array with Eigen.
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(TARGET Eigen3::Eigen)
  add_kvx_bench(engine_transform_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_transform_bench.cpp
    LIBS player_engine Eigen3::Eigen)
endif()
