# Checks that plotdraw --show writes, from the display, the PNG of the script's golden.
# Without a display it says so, which ctest counts as a skip.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} --show --seconds 0.1
                        --script ${SOURCE}/scripts/${SCRIPT}.txt ${WORK}/${SCRIPT}.png
                ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(rc EQUAL 2)
  message("plotdraw_show: no display")
  return()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "plotdraw --show failed: ${rc}\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/golden/${SCRIPT}.png
                        ${WORK}/${SCRIPT}.png RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${WORK}/${SCRIPT}.png differs from golden/${SCRIPT}.png")
endif()
