# The page's member requests as plenar-host reads them from the web process (and the
# answers the extension reads), each decoded one re-encoded to the same bytes; seeded with
# requests of every kind and put to a page that answers only its own document.
if(KVX_BUILD_FUZZ)
  add_executable(web_member_request_seeds ${CMAKE_CURRENT_SOURCE_DIR}/web_member_request_seeds.cpp)
  target_link_libraries(web_member_request_seeds PRIVATE platform_web_members)
endif()
add_fuzz_target(web_member_request_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/web_member_request_fuzzer.cpp
  LIBS platform_web_members
  SEED_COMMAND web_member_request_seeds)
