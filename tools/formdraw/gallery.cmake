# Checks formdraw against its gallery: the forms it writes equal those in forms/, each
# renders equal to its golden PNG, and bad input gives the documented exit statuses.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/forms)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW} --write-gallery ${WORK}/forms
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--write-gallery failed: ${rc}")
endif()
file(GLOB forms RELATIVE ${SOURCE}/forms ${SOURCE}/forms/*.txt)
if(NOT forms)
  message(FATAL_ERROR "no gallery forms in ${SOURCE}/forms")
endif()
foreach(form IN LISTS forms)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/forms/${form}
                          ${WORK}/forms/${form} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${form}: the writer no longer writes the stored form")
  endif()
  string(REPLACE ".txt" ".png" png ${form})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW} ${SOURCE}/forms/${form} ${WORK}/${png} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${form}: formdraw failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/golden/${png}
                          ${WORK}/${png} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${form}: ${WORK}/${png} differs from golden/${png}")
  endif()
endforeach()

# Exit statuses.
file(WRITE ${WORK}/not_a_form.txt "object Timer1: TTimer\nend\n")
file(WRITE ${WORK}/unknown.txt "object Form1: TForm\n  object X: TNoSuchClass\n  end\nend\n")
foreach(case "1;--size;0x10;${SOURCE}/forms/arrows.txt;${WORK}/x.png"
             "1;--size;5000x10;${SOURCE}/forms/arrows.txt;${WORK}/x.png"
             "1;${WORK}/not_a_form.txt;${WORK}/x.png"
             "1;${WORK}/unknown.txt;${WORK}/x.png"
             "1;${WORK}/missing.txt;${WORK}/x.png"
             "1;${SOURCE}/forms/arrows.txt"
             "0;--size;7x5;${SOURCE}/forms/arrows.txt;${WORK}/small.png")
  list(POP_FRONT case want)
  execute_process(COMMAND ${FORMDRAW} ${case} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL want)
    message(FATAL_ERROR "formdraw ${case}: exit ${rc}, expected ${want}")
  endif()
endforeach()

# --print: a 16 x 16 glyph without text, centred in a 100 x 40 swatch.
execute_process(COMMAND ${FORMDRAW} --print ${SOURCE}/forms/layouts.txt ${WORK}/print.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdraw --print failed: ${rc}")
endif()
string(FIND "${printed}"
       "{\"name\":\"Layout3\",\"class\":\"TCaptionSwatch\",\"rect\":[212,4,312,44],\"union\":[42,12,58,28],\"text\":[43,21,43,21],\"glyph\":[42,12,58,28]"
       at)
if(at EQUAL -1)
  message(FATAL_ERROR "--print does not show Layout3's glyph at [42,12,58,28]:\n${printed}")
endif()

# --print of the control bases: an edit's text model and a button's state.
execute_process(COMMAND ${FORMDRAW} --print ${SOURCE}/forms/edits.txt ${WORK}/print_edits.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdraw --print edits failed: ${rc}")
endif()
foreach(want
    "\"name\":\"Edit3\",\"class\":\"TCustomEditSpecimen\",\"rect\":[4,32,154,56],\"mouse_above\":false,\"text\":\"Selection shown\",\"caret\":1,\"sel_start\":11,\"sel_length\":5,\"modified\":false,\"can_undo\":true,\"display_text\":\"Selection shown\",\"visible\":true,\"enabled\":true,\"focused\":false}"
    "{\"clipboard\": ")
  string(FIND "${printed}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "--print of edits lacks ${want}:\n${printed}")
  endif()
endforeach()
execute_process(COMMAND ${FORMDRAW} --print ${SOURCE}/forms/buttons.txt ${WORK}/print_buttons.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
string(FIND "${printed}" "\"name\":\"Button4\"" at)
string(FIND "${printed}" "\"state\":\"gsDown\",\"pressed\":false,\"clicks\":0" down)
if(NOT rc EQUAL 0 OR at EQUAL -1 OR down EQUAL -1)
  message(FATAL_ERROR "--print of buttons lacks Button4 in gsDown:\n${printed}")
endif()

# --print of edits and buttons: a custom edit's display text under a password character,
# and a speed button's state.
execute_process(COMMAND ${FORMDRAW} --print ${SOURCE}/forms/custom_edits.txt ${WORK}/print_custom.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
string(FIND "${printed}" "\"name\":\"Custom7\",\"class\":\"TCustomEditSpecimen\",\"rect\":[4,60,124,84],\"mouse_above\":false,\"text\":\"secret\",\"caret\":1,\"sel_start\":1,\"sel_length\":0,\"modified\":false,\"can_undo\":true,\"display_text\":\"******\"" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "--print of custom edits lacks Custom7's stars:\n${printed}")
endif()
execute_process(COMMAND ${FORMDRAW} --print ${SOURCE}/forms/speed_buttons.txt ${WORK}/print_speed.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
string(FIND "${printed}" "\"name\":\"Combo20\",\"class\":\"TSpeedButtonSpecimen\",\"rect\":[174,228,204,252],\"state\":\"gsMenuOpen\",\"pressed\":false,\"clicks\":0" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "--print of speed buttons lacks Combo20 with its menu open:\n${printed}")
endif()

# Scripted input: typing, a shifted selection, copying and pasting in an edit; a
# repeating button held through its delay and one interval clicks three times.
execute_process(COMMAND ${FORMDRAW} --input ${SOURCE}/scripts/edits_input.txt --print
                        ${SOURCE}/forms/edits.txt ${WORK}/input_edits.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
foreach(want "\"name\":\"Edit1\",\"class\":\"TCustomEditSpecimen\",\"rect\":[4,4,154,28],\"mouse_above\":false,\"text\":\"abcc\",\"caret\":5,\"sel_start\":5,\"sel_length\":0,\"modified\":true"
             "{\"clipboard\": \"c\"}")
  string(FIND "${printed}" "${want}" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "--input edits_input.txt lacks ${want}:\n${printed}")
  endif()
endforeach()
execute_process(COMMAND ${FORMDRAW} --input ${SOURCE}/scripts/repeat_input.txt --print
                        ${SOURCE}/forms/buttons.txt ${WORK}/input_buttons.png
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
string(FIND "${printed}" "\"name\":\"Repeat\",\"class\":\"TButtonSpecimen\",\"rect\":[4,100,68,128],\"state\":\"gsPushed\",\"pressed\":false,\"clicks\":3" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "a held repeating button does not click three times:\n${printed}")
endif()
