# Helpers shared by every folder's CMakeLists.txt.

# kvx_add_folders(dir...): add_subdirectory for each folder that has a CMakeLists.txt,
# so that layers and modules join the build as their code arrives.
function(kvx_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# The ctest label of a folder: its path below the source root ("player/format").
function(kvx_folder_label out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# The options that test code compiles with beyond the build's own.
function(kvx_test_compile_options target)
  # Test code is mostly GoogleTest macros: compiled at -O1 it builds far faster, while the
  # code under test keeps the build's own optimisation.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  # Under the sanitizers the same holds more so: unoptimised, with the sanitizers' checks,
  # a test file compiles in about two fifths of the time. The fuzzer's coverage is for the
  # code under test, not for the tests.
  if(KVX_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(KVX_FUZZ_ENGINE)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# kvx_add_test_pch(): the precompiled header that every test binary reuses, so GoogleTest
# is parsed once per build folder instead of once per test file. It is an executable like the tests, so it compiles with exactly their flags
# (position-independent executable code, sanitizers, optimisation); a header compiled
# with other flags would be rejected. KVX_TEST_PCH=OFF checks that every test file
# includes what it uses.
function(kvx_add_test_pch)
  if(NOT KVX_TEST_PCH)
    return()
  endif()
  add_executable(kvx_test_pch ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
  set_target_properties(kvx_test_pch PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(kvx_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  kvx_test_compile_options(kvx_test_pch)
  # GoogleTest alone: it pulls in most of the common standard headers already, and with
  # gcc every further header makes the precompiled file larger and slower to load than
  # the parsing it saves.
  target_precompile_headers(kvx_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

# add_module_tests(library [NAME binary] [THREADS] [GUI] SOURCES test.cpp... [LIBS lib...])
# Builds one GoogleTest binary for a folder (or a named part of it) linked against the
# library, registers it with ctest and labels it with the folder. THREADS adds the label
# "threads", which the ThreadSanitizer build runs; GUI the label "gui": tests that open
# a display, which test.sh runs under one Xvfb (without a display they skip).
function(add_module_tests library)
  if(NOT KVX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADS;GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    set(T_SOURCES ${T_UNPARSED_ARGUMENTS})
  endif()
  if(NOT T_NAME)
    set(T_NAME ${library}_test)
  endif()
  kvx_folder_label(label)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${library} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kvx_test_compile_options(${T_NAME})
  # With KVX_UNITY_BUILD test files compile a few to a unit like the libraries' (test
  # code is most of a build); the ones whose file-local helpers clash with a neighbour's
  # compile alone (KvxUnity.cmake). The precompiled header serves the units as it serves
  # single files.
  # GUI tests compile with GTK's flags (-pthread among them), which the shared header's
  # flags do not match; so may any library found through pkg-config (clang refuses the
  # header then, gcc does not).
  set(pkg_config_libs ${T_LIBS})
  list(FILTER pkg_config_libs INCLUDE REGEX "^PkgConfig::")
  if(TARGET kvx_test_pch AND NOT T_GUI AND NOT pkg_config_libs)
    target_precompile_headers(${T_NAME} REUSE_FROM kvx_test_pch)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(labels ${label})
  if(T_THREADS)
    list(APPEND labels threads)
    # The ThreadSanitizer build compiles only these binaries (target kvx_threads_tests).
    if(NOT TARGET kvx_threads_tests)
      add_custom_target(kvx_threads_tests)
    endif()
    add_dependencies(kvx_threads_tests ${T_NAME})
  endif()
  if(T_GUI)
    list(APPEND labels gui)
    set_property(GLOBAL APPEND PROPERTY KVX_GUI_TEST_TARGETS ${T_NAME})
  else()
    # Sorted once the folder has set its tests' labels.
    # (A deferred call reads its arguments when it runs: the name is written in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kvx_sort_headless_test [[${T_NAME}]])")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${KVX_TEST_TIMEOUT})
endfunction()

# Each test runs in one stage of a full test.sh run, chosen by its labels (test.sh knows
# them too). "java" (a real virtual machine, whose signal handling the sanitizers own),
# "valgrind" (which cannot run the sanitizers' programs) and "plain" (what programs show
# outside: usage, exit statuses, the files they write; the same in every build, and
# quickest to start in the plain one) run in the plain build: their binaries join the
# window suite (a test run by a script adds what it runs to the global property
# KVX_PLAIN_TEST_TARGETS). "threads" runs under ThreadSanitizer only, which builds just
# those binaries. Every other test binary without a window runs in the sanitizer build.
function(kvx_sort_headless_test name)
  get_test_property(${name} LABELS labels)
  set(plain_only ${labels})
  list(FILTER plain_only INCLUDE REGEX "^(java|valgrind|plain)$")
  if(plain_only)
    set_property(GLOBAL APPEND PROPERTY KVX_PLAIN_TEST_TARGETS ${name})
  elseif(threads IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY KVX_THREADS_TEST_TARGETS ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY KVX_HEADLESS_TEST_TARGETS ${name})
  endif()
endfunction()

# kvx_hidden_module(target MAP): a shared library that keeps everything it links to itself,
# exporting only what the version script MAP names. It holds the player's operator new and
# delete, hidden as the rest, so it links the C++ library in as well: the standard library's
# own code (paths, streams, strings it grows) then allocates and frees through the same
# operator new and delete as the library's, and no block made in a load is freed by an
# allocator that cannot give its charge back.
function(kvx_hidden_module target map)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -static-libstdc++)
endfunction()

# add_kvx_bench(name SOURCES bench.cpp... LIBS lib...): a Google Benchmark program.
function(add_kvx_bench name)
  if(NOT KVX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

# kvx_add_fuzz_pch(): the standard headers every fuzz target parses, precompiled once per
# build folder: most of a target's compile time under clang is parsing them (about half of
# the engine's loader target). Built as a target of its own with the targets' exact flags (a
# header compiled with others would be rejected).
function(kvx_add_fuzz_pch)
  if(TARGET kvx_fuzz_pch)
    return()
  endif()
  add_executable(kvx_fuzz_pch ${CMAKE_SOURCE_DIR}/cmake/fuzz_pch.cpp)
  set_target_properties(kvx_fuzz_pch PROPERTIES UNITY_BUILD OFF)
  kvx_fuzz_link(kvx_fuzz_pch)
  target_precompile_headers(kvx_fuzz_pch PRIVATE
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <list> <map>
    <memory> <mutex> <optional> <random> <set> <span> <sstream> <string> <string_view>
    <thread> <unordered_map> <utility> <variant> <vector>)
endfunction()

# kvx_fuzz_link(target): libFuzzer's engine with KVX_FUZZ_ENGINE, else the replay main.
function(kvx_fuzz_link name)
  if(KVX_FUZZ_ENGINE)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # Compiled once and shared by every target.
    if(NOT TARGET kvx_fuzz_replay_main)
      add_library(kvx_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    target_link_libraries(${name} PRIVATE kvx_fuzz_replay_main)
  endif()
endfunction()

# add_fuzz_target(name SOURCES f.cpp... LIBS lib... [SEED_COMMAND cmd args...])
# With clang and KVX_FUZZ_ENGINE the target links libFuzzer; otherwise it links the
# replay main of fuzz/replay_main.cpp, and ctest replays the seed corpus through it.
# SEED_COMMAND writes the seed corpus; the output folder is appended as its last argument.
function(add_fuzz_target name)
  if(NOT KVX_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEED_COMMAND" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  # Every target's budget (fuzz/load_budget.h) is the platform's decode budget.
  target_link_libraries(${name} PRIVATE ${F_LIBS} platform_base)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  # The leak suppressions of scripts/lsan.supp are built in: a target run by hand, without
  # LSAN_OPTIONS, must not end in a report of the system libraries' process-wide caches.
  if(NOT TARGET kvx_fuzz_lsan_suppressions)
    set(supp ${CMAKE_SOURCE_DIR}/scripts/lsan.supp)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${supp})
    file(READ ${supp} KVX_LSAN_SUPPRESSIONS)
    configure_file(${CMAKE_SOURCE_DIR}/fuzz/lsan_suppressions.cpp.in
                   ${CMAKE_BINARY_DIR}/fuzz/lsan_suppressions.cpp @ONLY)
    add_library(kvx_fuzz_lsan_suppressions OBJECT ${CMAKE_BINARY_DIR}/fuzz/lsan_suppressions.cpp)
  endif()
  target_link_libraries(${name} PRIVATE kvx_fuzz_lsan_suppressions)
  kvx_fuzz_link(${name})
  # clang loads a precompiled header lazily; gcc reads all of it (about 100 MB here), which
  # costs as much as it saves.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    kvx_add_fuzz_pch()
    target_precompile_headers(${name} REUSE_FROM kvx_fuzz_pch)
  endif()
  set(seed_dir ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
  if(F_SEED_COMMAND)
    add_custom_target(${name}_seeds ALL
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${seed_dir}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${seed_dir}
      COMMAND ${F_SEED_COMMAND} ${seed_dir}
      COMMENT "Seed corpus for ${name}"
      VERBATIM)
  else()
    file(MAKE_DIRECTORY ${seed_dir})
  endif()
  set_property(GLOBAL APPEND PROPERTY KVX_FUZZ_TARGETS ${name})
  # The fuzzing build compiles only the targets and their seeds (target kvx_fuzz_targets).
  if(NOT TARGET kvx_fuzz_targets)
    add_custom_target(kvx_fuzz_targets)
  endif()
  add_dependencies(kvx_fuzz_targets ${name})
  if(F_SEED_COMMAND)
    add_dependencies(kvx_fuzz_targets ${name}_seeds)
  endif()
  if(KVX_BUILD_TESTS)
    # The seed corpus runs once through the target, with or without libFuzzer.
    if(KVX_FUZZ_ENGINE)
      add_test(NAME ${name}_replay COMMAND ${name} -runs=0 ${seed_dir})
    else()
      add_test(NAME ${name}_replay COMMAND ${name} ${seed_dir})
    endif()
    # With no suppressions file named: the built-in ones must do.
    set_tests_properties(${name}_replay PROPERTIES LABELS "fuzz" TIMEOUT ${KVX_TEST_TIMEOUT}
      ENVIRONMENT "LSAN_OPTIONS=print_suppressions=0")
  endif()
endfunction()

# kvx_build_targets(out): every target the folders declared, folder by folder.
function(kvx_build_targets out)
  set(all "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# kvx_add_headless_suite(): target kvx_headless_suite, everything a full build makes but
# the binaries of the window tests (they need a display) and of the "threads" tests (they
# run under ThreadSanitizer); the other tests, the programs and samples they run, the fuzz targets
# and their seeds are all in it. Called once every folder has declared its targets.
function(kvx_add_headless_suite)
  add_custom_target(kvx_headless_suite)
  get_property(gui GLOBAL PROPERTY KVX_GUI_TEST_TARGETS)
  get_property(threads GLOBAL PROPERTY KVX_THREADS_TEST_TARGETS)
  kvx_build_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded AND NOT target IN_LIST gui
       AND NOT target IN_LIST threads)
      add_dependencies(kvx_headless_suite ${target})
    endif()
  endforeach()
endfunction()

# kvx_add_window_suite(): target kvx_window_suite, everything a full build makes but the
# binaries of the tests without windows: the libraries, programs, samples and benchmarks,
# the window tests and the tests that run in the plain build ("java", "valgrind",
# "plain"). A full test.sh run builds only this in its plain build and runs those tests
# there; every other test runs once, under a sanitizer.
function(kvx_add_window_suite)
  add_custom_target(kvx_window_suite)
  get_property(headless GLOBAL PROPERTY KVX_HEADLESS_TEST_TARGETS)
  get_property(threads GLOBAL PROPERTY KVX_THREADS_TEST_TARGETS)
  get_property(fuzz GLOBAL PROPERTY KVX_FUZZ_TARGETS)
  kvx_build_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded AND NOT target IN_LIST headless
       AND NOT target IN_LIST threads
       AND NOT target IN_LIST fuzz AND NOT target MATCHES "_seeds$"
       AND NOT target STREQUAL "kvx_test_pch")
      add_dependencies(kvx_window_suite ${target})
    endif()
  endforeach()
  get_property(plain GLOBAL PROPERTY KVX_PLAIN_TEST_TARGETS)
  foreach(target IN LISTS plain)
    if(TARGET ${target})
      add_dependencies(kvx_window_suite ${target})
    endif()
  endforeach()
endfunction()

# kvx_write_program_list(): writes tools/programs.txt in the build folder, a line
# "NAME PATH" for every program a user runs, so that the tools' conventions test finds
# every tool of the build, a new one included. Programs are named with hyphens or one word;
# a name with an underscore is the build's own (tests, fuzz targets, benchmarks, seed
# writers, test helpers), and so is a program whose target sets KVX_INTERNAL_PROGRAM (one
# that only the build or another program runs).
function(kvx_write_program_list)
  set(lines "")
  kvx_build_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(internal ${target} KVX_INTERNAL_PROGRAM)
    if(type STREQUAL "EXECUTABLE" AND NOT target MATCHES "_" AND NOT internal)
      string(APPEND lines "${target} $<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tools/programs.txt CONTENT "${lines}")
endfunction()
