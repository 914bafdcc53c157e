# Expression evaluation beside muparser, and the time to merge a downloaded world.
find_library(KVX_MUPARSER muparser)
if(KVX_MUPARSER)
  add_kvx_bench(engine_expression_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_expression_bench.cpp
    LIBS player_engine testing_common testing_scene ${KVX_MUPARSER})
endif()
