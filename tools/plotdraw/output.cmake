# Checks the files plotdraw's printplot, export and clipboard commands write, with programs
# written by others: the printed page with poppler (one letter landscape page, the plot
# within 2 pixels of 300...3000 x 300...1380 at 300 dpi), the bitmap and JPEG files with
# ImageMagick (the bitmap equal to the plot's pixels, the JPEG's brightness within 40 dB and progressive
# where exported, baseline where copied), the metafile with emf2svg-conv.
# The page's plot has no border: the lowered border's right and bottom lines are white,
# which the paper would hide.
# With SHOW set, only the page is checked, printed through GTK's print operation on the
# display (plotdraw --show); without a display it says so, which ctest counts as a skip.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(check_run rc errors what)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${rc}\n${errors}")
  endif()
endfunction()

if(SHOW)
  file(WRITE ${WORK}/script.txt
       "set PrintShowDialog False\nset BorderStyle 0\nprintplot ${WORK}/p.pdf\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} --show --seconds 0
                          --script ${WORK}/script.txt ${WORK}/plot.png
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(rc EQUAL 2)
    message("plotdraw_output_show: no display")
    return()
  endif()
else()
  file(WRITE ${WORK}/script.txt "set PrintShowDialog False
set BorderStyle 0
printplot ${WORK}/p.pdf
set BorderStyle 2
export ${WORK}/plot.jpg
export ${WORK}/PLOT.BMP
export ${WORK}/plot.emf
set CopyToClipBoardFormat 1
copy
clipboard 2 ${WORK}/copy.bmp
set CopyToClipBoardFormat 0
copy
clipboard 14 ${WORK}/copy.emf
set CopyToClipBoardFormat 2
copy
clipboard 87 ${WORK}/copy.jpg
")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW}
                          --script ${WORK}/script.txt ${WORK}/plot.png
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
endif()
check_run("${rc}" "${errors}" "plotdraw")
if(NOT printed MATCHES "^event OnBeforePrint\nevent OnAfterPrint\n")
  message(FATAL_ERROR "no print events first in:\n${printed}")
endif()

# The page.
execute_process(COMMAND ${PDFINFO} ${WORK}/p.pdf OUTPUT_VARIABLE info ERROR_VARIABLE errors
                RESULT_VARIABLE rc)
check_run("${rc}" "${errors}" "pdfinfo")
if(NOT info MATCHES "\nPages: +1\n" OR NOT info MATCHES "\nPage size: +792 x 612 pts")
  message(FATAL_ERROR "not one letter landscape page:\n${info}")
endif()
execute_process(COMMAND ${PDFTOPPM} -r 300 -png -singlefile ${WORK}/p.pdf ${WORK}/page
                ERROR_VARIABLE errors RESULT_VARIABLE rc)
check_run("${rc}" "${errors}" "pdftoppm")
# The bounds of what is not paper white.
execute_process(COMMAND ${IDENTIFY} -fuzz 2% -format "%@" ${WORK}/page.png
                OUTPUT_VARIABLE trim ERROR_VARIABLE errors RESULT_VARIABLE rc)
check_run("${rc}" "${errors}" "identify")
if(NOT trim MATCHES "^([0-9]+)x([0-9]+)\\+([0-9]+)\\+([0-9]+)$")
  message(FATAL_ERROR "no bounds on the page: ${trim}")
endif()
math(EXPR right "${CMAKE_MATCH_3} + ${CMAKE_MATCH_1}")
math(EXPR bottom "${CMAKE_MATCH_4} + ${CMAKE_MATCH_2}")
foreach(pair "${CMAKE_MATCH_3};300" "${CMAKE_MATCH_4};300" "${right};3000" "${bottom};1380")
  list(GET pair 0 got)
  list(GET pair 1 want)
  math(EXPR off "${got} - ${want}")
  if(off GREATER 2 OR off LESS -2)
    message(FATAL_ERROR "the plot's box on the page is ${trim}, not 2700x1080+300+300")
  endif()
endforeach()
if(SHOW)
  return()
endif()

# The images. Exported files keep the toolbar, as the window shows it; copies leave it out.
foreach(name PLOT.BMP plot.jpg copy.bmp copy.jpg)
  execute_process(COMMAND ${IDENTIFY} -format "%m %wx%h" ${WORK}/${name}
                  OUTPUT_VARIABLE format ERROR_VARIABLE errors RESULT_VARIABLE rc)
  check_run("${rc}" "${errors}" "identify ${name}")
  if(NOT format MATCHES "^(BMP3?|JPEG) 500x200$")
    message(FATAL_ERROR "${name} is ${format}, not a 500x200 image")
  endif()
endforeach()
execute_process(COMMAND ${COMPARE} -metric AE ${WORK}/PLOT.BMP ${WORK}/plot.png null:
                ERROR_VARIABLE differing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT differing STREQUAL "0")
  message(FATAL_ERROR "PLOT.BMP differs from the plot's pixels: ${differing}")
endif()
# The JPEG keeps colour at half resolution (4:2:0), which thin coloured lines and text
# feel (about 32 dB over RGB); its brightness is kept at full resolution.
execute_process(COMMAND ${COMPARE} -metric PSNR -colorspace Gray ${WORK}/plot.jpg
                        ${WORK}/plot.png null:
                ERROR_VARIABLE psnr)
if(NOT psnr MATCHES "^inf" AND (NOT psnr MATCHES "^[0-9.]+$" OR psnr LESS 40))
  message(FATAL_ERROR "plot.jpg's brightness is ${psnr} dB from the plot's, below 40")
endif()
foreach(pair "plot.jpg;JPEG" "copy.jpg;None")
  list(GET pair 0 name)
  list(GET pair 1 interlace)
  execute_process(COMMAND ${IDENTIFY} -verbose ${WORK}/${name} OUTPUT_VARIABLE verbose)
  if(NOT verbose MATCHES "\n +Interlace: ${interlace}\n")
    message(FATAL_ERROR "${name} is not interlaced as ${interlace}")
  endif()
endforeach()
foreach(name plot.emf copy.emf)
  execute_process(COMMAND ${EMF2SVG} -i ${WORK}/${name} -o ${WORK}/${name}.svg
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  check_run("${rc}" "${errors}" "emf2svg-conv ${name}")
  file(READ ${WORK}/${name}.svg svg)
  if(NOT svg MATCHES "<svg")
    message(FATAL_ERROR "${name} converts to no SVG")
  endif()
endforeach()

# Answers wait in turn for the dialogs: a cancelled print dialog prints nothing and fires
# nothing, the next one chooses the printer. A malformed answer stops the run.
file(WRITE ${WORK}/answers.txt "answer print cancel
answer print PDF
printplot ${WORK}/cancelled.pdf
printplot ${WORK}/chosen.pdf
")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW}
                        --script ${WORK}/answers.txt ${WORK}/answers.png
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
check_run("${rc}" "${errors}" "plotdraw answers")
if(EXISTS ${WORK}/cancelled.pdf OR NOT EXISTS ${WORK}/chosen.pdf OR
   NOT printed MATCHES "^event OnBeforePrint\nevent OnAfterPrint\nchannel")
  message(FATAL_ERROR "the answers were not taken in turn:\n${printed}")
endif()
# A dialog takes the first answer of its kind: an answer queued for another dialog neither
# cancels it nor is lost.
file(WRITE ${WORK}/mixed.txt "answer color 0x0000FF
answer print PDF
printplot ${WORK}/mixed.pdf
")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW}
                        --script ${WORK}/mixed.txt ${WORK}/mixed.png
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
check_run("${rc}" "${errors}" "plotdraw answers of two kinds")
if(NOT EXISTS ${WORK}/mixed.pdf)
  message(FATAL_ERROR "the print answer behind a colour answer was not taken:\n${printed}")
endif()
# What writes nothing says so and fails the run: a print dialog no answer waits for, an
# export into a folder that does not exist, a clipboard holding no bitmap.
foreach(case "printplot ${WORK}/unanswered.pdf" "export ${WORK}/missing/plot.bmp"
             "set CopyToClipBoardFormat 2\ncopy\nclipboard 2 ${WORK}/none.bmp")
  file(WRITE ${WORK}/unwritten.txt "${case}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW}
                          --script ${WORK}/unwritten.txt ${WORK}/unwritten.png
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 4 OR NOT printed MATCHES "(^|\n)error [1-3] " OR
     NOT errors MATCHES "wrote nothing" OR EXISTS ${WORK}/unanswered.pdf OR
     EXISTS ${WORK}/missing OR EXISTS ${WORK}/none.bmp)
    message(FATAL_ERROR "${case} gave ${rc}:\n${printed}${errors}")
  endif()
endforeach()
file(WRITE ${WORK}/malformed.txt "answer font Sans\n")
execute_process(COMMAND ${PLOTDRAW} --script ${WORK}/malformed.txt ${WORK}/malformed.png
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT errors MATCHES "malformed.txt:1:")
  message(FATAL_ERROR "a malformed answer gave ${rc}: ${errors}")
endif()

# At any --size the plot fills the client: the picture has the size asked for and shows
# the plot's many colours, not one.
foreach(size 300x150 500x201 900x400)
  execute_process(COMMAND ${PLOTDRAW} --size ${size} ${WORK}/size-${size}.png
                  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE rc)
  check_run("${rc}" "${errors}" "plotdraw --size ${size}")
  execute_process(COMMAND ${IDENTIFY} -format "%wx%h %k" ${WORK}/size-${size}.png
                  OUTPUT_VARIABLE described RESULT_VARIABLE rc)
  check_run("${rc}" "" "identify size-${size}.png")
  string(REGEX MATCH "^([0-9]+x[0-9]+) ([0-9]+)$" matched "${described}")
  if(NOT CMAKE_MATCH_1 STREQUAL size OR NOT CMAKE_MATCH_2 GREATER 8)
    message(FATAL_ERROR "plotdraw --size ${size} drew ${described}")
  endif()
endforeach()
