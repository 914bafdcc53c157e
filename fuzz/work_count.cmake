# The work check itself (work_count.h), with and without an instruction counter. Labelled
# apart from "fuzz", which names the targets' replays that the fuzz stage runs.
add_module_tests(player_format NAME fuzz_work_count_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/work_count_test.cpp)
if(TARGET fuzz_work_count_test)
  set_tests_properties(fuzz_work_count_test PROPERTIES LABELS "fuzz/checks")
endif()
