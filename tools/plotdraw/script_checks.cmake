# What the plotdraw script tests share: a run of a script text and a look for a piece of
# what it printed.

# Runs the script text in WORK (the options after it go before --script) and leaves what
# it printed in `printed`. With NO_ERROR_LINES set, a line reported as failed fails too.
function(run name text)
  file(WRITE ${WORK}/${name}.txt "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} ${ARGN} --script
                          ${WORK}/${name}.txt ${WORK}/${name}.png
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: plotdraw failed: ${rc}\n${errors}")
  endif()
  if(NO_ERROR_LINES AND out MATCHES "(^|\n)error ")
    message(FATAL_ERROR "${name}: a line failed:\n${out}")
  endif()
  set(printed "${out}" PARENT_SCOPE)
endfunction()

function(expect name pattern)
  string(FIND "${printed}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no '${pattern}' in:\n${printed}")
  endif()
endfunction()
