# The desktop program's gain spin edits through formdump and formdraw: the texts they show
# under C and German settings, and what a key, a held button and a typed value do to them.
# With SHOW the scripts that do not wait run on the display and must print and draw what
# headless does.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FORMDUMP} --sample ${WORK}/spin.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdump --sample failed: ${rc}")
endif()

# The line of QmxExtSpinEditP among printed lines.
function(first_edit printed out)
  string(REGEX MATCH "{\"name\":\"QmxExtSpinEditP\"[^\n]*" line "${printed}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(expect printed what)
  string(FIND "${printed}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no ${what} in:\n${printed}")
  endif()
endfunction()

if(NOT SHOW)
  foreach(locale "C;0.8;0.5" "de_DE.UTF-8;0,8;0,5")
    list(GET locale 0 name)
    list(GET locale 1 p)
    list(GET locale 2 i)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${name} ${FORMDRAW} --print
                            ${WORK}/spin.txt ${WORK}/spin.png
                    OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "formdraw --print under ${name} failed: ${rc}")
    endif()
    foreach(pair "QmxExtSpinEditP;${p}" "QmxExtSpinEditI;${i}" "QmxExtSpinEditD;${i}")
      list(GET pair 0 edit)
      list(GET pair 1 text)
      string(REGEX MATCH "{\"name\":\"${edit}\"[^\n]*" line "${printed}")
      expect("${line}" "\"text\":\"${text}\"")
    endforeach()
  endforeach()
endif()

set(show_args)
if(SHOW)
  set(show_args --show --seconds 0.1)
endif()
# Each case: the script, then what its edit's line must hold, separated by "|".
set(cases "spin_up_key|\"text\":\"0.9\"" "spin_typed|\"text\":\"100\"|\"value\":100,")
# The held button's repeats follow the clock: only the manual clock of headless runs
# counts them exactly.
if(NOT SHOW)
  list(APPEND cases "spin_held|\"text\":\"1.1\"")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 script)
  list(SUBLIST case 1 -1 wants)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW} ${show_args}
                          --input ${SOURCE}/scripts/${script}.txt --print ${WORK}/spin.txt
                          ${WORK}/${script}.png
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(rc EQUAL 2 AND SHOW)
    message("formdraw_spin_edit_show: no display")
    return()
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${script}: formdraw failed: ${rc}\n${errors}")
  endif()
  first_edit("${printed}" line)
  foreach(want IN LISTS wants)
    expect("${line}" "${want}")
  endforeach()
  if(SHOW)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW} --input
                            ${SOURCE}/scripts/${script}.txt --print ${WORK}/spin.txt
                            ${WORK}/${script}_headless.png
                    OUTPUT_VARIABLE headless RESULT_VARIABLE rc)
    if(NOT printed STREQUAL headless)
      message(FATAL_ERROR "${script}: the display printed\n${printed}\nheadless\n${headless}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${script}.png
                            ${WORK}/${script}_headless.png RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "${script}: the display drew another picture than headless")
    endif()
  endif()
endforeach()
