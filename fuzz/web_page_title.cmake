# The simulated browser's reader of downloaded pages: the title through libxml2's HTML
# parser.
add_fuzz_target(web_page_title_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/web_page_title_fuzzer.cpp
  LIBS platform_web
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/web_page_title.cmake)
