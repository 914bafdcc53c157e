# Rays per second of the walk collider's mesh ray cast on a real mesh of about 60 000
# triangles, beside Embree 3's rtcIntersect1 on the same triangles.
find_path(KVX_EMBREE_INCLUDE embree3/rtcore.h)
find_library(KVX_EMBREE_LIBRARY embree3)
if(KVX_EMBREE_INCLUDE AND KVX_EMBREE_LIBRARY)
  add_kvx_bench(scene_raycast_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_raycast_bench.cpp
    LIBS testing_scene ${KVX_EMBREE_LIBRARY})
  if(TARGET scene_raycast_bench)
    target_include_directories(scene_raycast_bench PRIVATE ${KVX_EMBREE_INCLUDE})
  endif()
endif()
