# Object files of about 1, 16 and 64 MB received over loopback http: libcurl alone, the URL
# transfer engine delivering them through the window queue, and a headless control loading
# and drawing them (first byte to first frame and to OnLoadFinished). The control's objects
# are packed by kvxf-pack from the played scene when the program starts.
find_package(CURL QUIET)
if(CURL_FOUND AND TARGET platform_net AND TARGET player_host AND TARGET kvxf-pack)
  add_kvx_bench(host_first_frame_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_first_frame_bench.cpp
    LIBS player_host platform_net platform_net_testing CURL::libcurl)
  if(TARGET host_first_frame_bench)
    add_dependencies(host_first_frame_bench kvxf-pack)
    target_compile_definitions(host_first_frame_bench PRIVATE
      KVX_PACK_PROGRAM="$<TARGET_FILE:kvxf-pack>"
      KVX_SCENE_SOURCE="${CMAKE_SOURCE_DIR}/samples/objects/scene.kvxd")
  endif()
else()
  message(STATUS "libcurl or the player missing: host_first_frame_bench is not built")
endif()
