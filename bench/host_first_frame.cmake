# Object files of about 1, 16 and 64 MB received over loopback http: libcurl alone, and
# the URL transfer engine delivering them through the window queue. The control's series
# (first byte to first frame and to OnLoadFinished) join once a control plays.
find_package(CURL QUIET)
if(CURL_FOUND AND TARGET platform_net)
  add_kvx_bench(host_first_frame_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_first_frame_bench.cpp
    LIBS platform_net platform_net_testing CURL::libcurl)
else()
  message(STATUS "libcurl not found: host_first_frame_bench is not built")
endif()
