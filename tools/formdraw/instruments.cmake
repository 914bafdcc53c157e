# The instruments' states that need input or time, rendered headless from a script and
# compared with their goldens: a slider focused and dragged, an LED slider with a key
# held, pipes after 100 ms of flow at each phase.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(case "slider_drag;forms/sliders_vertical.txt"
             "slider_keys;forms/sliders_vertical.txt"
             "pipes_flow;scripts/pipes_flow_form.txt")
  list(GET case 0 name)
  list(GET case 1 form)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW}
                          --input ${SOURCE}/scripts/${name}.txt ${SOURCE}/${form} ${WORK}/${name}.png
                  ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: formdraw failed: ${rc}\n${errors}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/golden/${name}.png
                          ${WORK}/${name}.png RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name}: ${WORK}/${name}.png differs from golden/${name}.png")
  endif()
endforeach()
