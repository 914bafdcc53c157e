# Seeds for instruments_property_file_fuzzer: the specimen's property file with and
# without the geometry. Run with cmake -DPROPFILE=... -P; the folder is the last argument.
math(EXPR last "${CMAKE_ARGC} - 1")
set(dir ${CMAKE_ARGV${last}})
foreach(mode default all)
  set(args TgPropertySpecimen ${dir}/${mode}.txt)
  if(mode STREQUAL "all")
    list(PREPEND args --all)
  endif()
  execute_process(COMMAND ${PROPFILE} ${args} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "propfile ${args} failed: ${rc}")
  endif()
endforeach()
