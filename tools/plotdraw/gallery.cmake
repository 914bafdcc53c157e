# Checks plotdraw against its gallery: each script in scripts/ renders equal to its golden
# PNG, and bad input gives the documented exit statuses.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB scripts RELATIVE ${SOURCE}/scripts ${SOURCE}/scripts/*.txt)
if(NOT scripts)
  message(FATAL_ERROR "no gallery scripts in ${SOURCE}/scripts")
endif()
foreach(script IN LISTS scripts)
  string(REPLACE ".txt" ".png" png ${script})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} --script
                          ${SOURCE}/scripts/${script} ${WORK}/${png}
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${script}: plotdraw failed: ${rc}\n${errors}")
  endif()
  if(printed MATCHES "(^|\n)error ")
    message(FATAL_ERROR "${script}: a line failed:\n${printed}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/golden/${png}
                          ${WORK}/${png} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${script}: ${WORK}/${png} differs from golden/${png}")
  endif()
endforeach()

# Exit statuses.
file(WRITE ${WORK}/not_a_form.txt "object Timer1: TTimer\nend\n")
file(WRITE ${WORK}/no_plot.txt "object Form1: TForm\nend\n")
file(WRITE ${WORK}/empty.txt "")
file(WRITE ${WORK}/input.txt "click 10 10\n")
foreach(case "1;--size;0x10;${WORK}/x.png"
             "1;--size;4097x10;${WORK}/x.png"
             "1;--form;${WORK}/not_a_form.txt;${WORK}/x.png"
             "1;--form;${WORK}/no_plot.txt;${WORK}/x.png"
             "1;--form;${WORK}/missing.txt;${WORK}/x.png"
             "1;--script;${WORK}/missing.txt;${WORK}/x.png"
             "1;--bogus;${WORK}/x.png"
             "1;--show;--script;${WORK}/input.txt;${WORK}/x.png"
             "1;--script;${WORK}/empty.txt"
             "0;--size;7x5;--script;${WORK}/empty.txt;${WORK}/small.png")
  list(POP_FRONT case want)
  execute_process(COMMAND ${PLOTDRAW} ${case} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL want)
    message(FATAL_ERROR "plotdraw ${case}: exit ${rc}, expected ${want}")
  endif()
endforeach()

# --show without a display.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        ${PLOTDRAW} --show ${WORK}/x.png
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "plotdraw --show without a display: exit ${rc}, expected 2")
endif()
