add_fuzz_target(engine_load_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_load_fuzzer.cpp
  LIBS player_engine
  SEED_COMMAND kvx-engine-seeds files)

# The seeds' work under callgrind, which counts instructions where no hardware counter does:
# an input whose work passes what its bytes allow fails (work_count.h). Plain builds only;
# valgrind cannot run the sanitizers' programs.
find_program(KVX_VALGRIND valgrind)
if(TARGET engine_load_fuzzer AND KVX_BUILD_TESTS AND KVX_VALGRIND AND NOT KVX_SANITIZE
   AND NOT KVX_FUZZ_ENGINE)
  add_test(NAME engine_load_fuzzer_work
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/work_per_byte.sh $<TARGET_FILE:engine_load_fuzzer>
            ${CMAKE_BINARY_DIR}/fuzz-seeds/engine_load_fuzzer)
  # Label "valgrind": only a plain build runs it, so a full test.sh run's plain stage does.
  set_tests_properties(engine_load_fuzzer_work PROPERTIES LABELS "fuzz;valgrind"
                       SKIP_RETURN_CODE 77)
  set_property(GLOBAL APPEND PROPERTY KVX_PLAIN_TEST_TARGETS engine_load_fuzzer
                                                             engine_load_fuzzer_seeds)
endif()
