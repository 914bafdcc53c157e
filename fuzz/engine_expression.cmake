add_fuzz_target(engine_expression_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_expression_fuzzer.cpp
  LIBS player_engine
  SEED_COMMAND kvx-engine-seeds expressions)
