# The frames a page draws with its control OBJECT shown beside hidden, through the
# plenar-host program and the real control library, on pages that grow or keep changing.
if(TARGET plenar-host AND TARGET plenar AND TARGET scene_object)
  add_kvx_bench(host_page_frames_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_page_frames_bench.cpp)
  if(TARGET host_page_frames_bench)
    add_dependencies(host_page_frames_bench plenar-host plenar scene_object)
    target_compile_definitions(host_page_frames_bench PRIVATE
      PLENAR_HOST_PROGRAM="$<TARGET_FILE:plenar-host>"
      PLENAR_LIBRARY="$<TARGET_FILE:plenar>"
      KVX_BENCH_SCENE="${CMAKE_BINARY_DIR}/samples/scene.kvx")
  endif()
endif()
