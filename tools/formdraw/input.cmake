# Checks formdraw --input headless (and, with SHOW, on the display): popup answers, the
# clipboard line, and exit 1 naming the line for what a script cannot say.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(show_args)
if(SHOW)
  set(show_args --show --seconds 0.1)
endif()
execute_process(COMMAND ${FORMDRAW} ${show_args} --input ${SOURCE}/scripts/menu_input.txt --print
                        ${SOURCE}/scripts/menu_form.txt ${WORK}/menu.png
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(rc EQUAL 2 AND SHOW)
  message("formdraw_input_show: no display")
  return()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdraw --input failed: ${rc}\n${errors}")
endif()
set(popup "[[\"&Cut\", false], [\"&Copy\", true], [\"-\", true], [\"&Style\", true]]")
set(want
    "{\"popup\": ${popup}, \"chosen\": \"&Copy\"}\n"
    "{\"popup\": ${popup}, \"chosen\": null}\n"
    "{\"popup\": ${popup}, \"chosen\": null}\n"
    "{\"popup\": ${popup}, \"chosen\": null}\n"
    "{\"popup\": ${popup}, \"chosen\": \"&Period\"}\n")
string(JOIN "" want ${want})
string(FIND "${printed}" "${want}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "popup answers differ:\n${printed}")
endif()
string(FIND "${printed}" "{\"clipboard\": \"hé\"}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no clipboard line:\n${printed}")
endif()
string(FIND "${printed}" "{\"name\":\"Menu1\",\"class\":\"TPopupMenu\"}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no Menu1 line:\n${printed}")
endif()
if(SHOW)
  return()
endif()
foreach(line IN ITEMS "click 1" "key Foo" "focus Nobody" "jump 1 2" "type abc" "wheel 1 1 sideways"
                      "click Menu1/3" "wait -1" "menu")
  file(WRITE ${WORK}/bad.txt "# one bad line\n${line}\n")
  execute_process(COMMAND ${FORMDRAW} --input ${WORK}/bad.txt ${SOURCE}/scripts/menu_form.txt
                          ${WORK}/bad.png ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT errors MATCHES "bad.txt:2: ")
    message(FATAL_ERROR "'${line}': exit ${rc}, ${errors}")
  endif()
endforeach()
