# What the plotdraw script tests share: running a script and finding what it printed.

# Runs plotdraw on the script text in ${WORK}, with any further arguments as options before
# the script, in the C locale; fails unless it exits 0 and leaves what it printed in
# `printed`.
function(run name text)
  file(WRITE ${WORK}/${name}.txt "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} ${ARGN} --script
                          ${WORK}/${name}.txt ${WORK}/${name}.png
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: plotdraw failed: ${rc}\n${errors}")
  endif()
  set(printed "${out}" PARENT_SCOPE)
endfunction()

function(expect name pattern)
  string(FIND "${printed}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no '${pattern}' in:\n${printed}")
  endif()
endfunction()
