# The plot's files through plotdraw and propfile: a plot holding every kind saves its
# configuration, data and annotations; a fresh plot loading them (by the options or by
# propfile) saves the same bytes. Then the log commands, and a file that does not load
# ending the run with exit 3.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${SOURCE}/script_checks.cmake)

function(same name a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name}: ${b} differs from ${a}")
  endif()
endfunction()

# Every kind beside the new plot's own objects, values away from their defaults, points
# with a null one and channels of unequal length.
run(every "add XAxis
add YAxis
add DataView
add Label
add Legend
add Table
add ToolBar
add Channel
add DataCursor
add Limit
add Annotation
add Annotation
set Annotation1.Text \"Peak, 3 m\"
set Channel1.TitleText \"Level, m\"
set Channel1.RingBufferSize 50
set XAxis1.Min 20.5
set Limit0.Line1Position 3.25
set Label1.Caption \"A = B\"
set XYAxesReverse True
point Channel0 1 2
point Channel0 2.5 -3
point Channel0 1e-7 123456.789
null Channel0 1
point Channel1 0.1 7
config save a.cfg
data save d.dat
annotations save n.ann
")
file(READ ${WORK}/a.cfg head LIMIT 25 HEX)
string(HEX "File Type = Plot Config" expected)
if(NOT head STREQUAL "${expected}0d0a")
  message(FATAL_ERROR "a.cfg does not begin with its file type line: ${head}")
endif()

run(config "config save b.cfg\n" --config a.cfg)
same(config a.cfg b.cfg)

execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PROPFILE} TgPlot a.cfg c.cfg
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "propfile TgPlot a.cfg c.cfg failed: ${rc}\n${errors}")
endif()
same(propfile a.cfg c.cfg)

run(data "data save e.dat\nannotations save m.ann\nget Annotation1.Text\n"
    --config a.cfg --data d.dat --annotations n.ann)
same(data d.dat e.dat)
same(annotations n.ann m.ann)
expect(annotations "get Annotation1.Text = Peak, 3 m\n")

# The log: a header, then a row per point of channel 0 in groups of LogBufferSize, the
# rest at the stop; append keeps what is there.
run(log "add Channel
set LogFileName plot.log
set LogBufferSize 2
log start
point Channel1 1 -1
point Channel0 1 10
point Channel0 2 20
point Channel0 3 30
log stop
log append
point Channel0 4 40
log flush
log stop
log stop
")
expect(log "error 14 \"Logging not Active\"\n")
file(READ ${WORK}/plot.log log HEX)
string(HEX "(X)\tChannel 1(Y)\tChannel 2(Y)\r\n1\t10\t-1\r\n2\t20\t\r\n3\t30\t\r\n4\t40\t\r\n"
       expected)
if(NOT log STREQUAL expected)
  message(FATAL_ERROR "log: the log holds ${log}, not ${expected}")
endif()

# A file that does not load ends the run before the script with exit 3, its message on
# standard error.
file(WRITE ${WORK}/slider.cfg "File Type = TgSlider\r\n")
file(WRITE ${WORK}/bad.dat "A(X)\tA(Y)\r\n1\tx\r\n")
foreach(case "--config;slider.cfg;Error Loading Properties - Incompatible Plot Configuration"
             "--data;bad.dat;Error Loading Data - "
             "--annotations;missing.ann;Error Loading Annotations - ")
  list(GET case 0 option)
  list(GET case 1 name)
  list(GET case 2 message)
  file(WRITE ${WORK}/never.txt "add Channel\n")
  execute_process(COMMAND ${PLOTDRAW} ${option} ${name} --script ${WORK}/never.txt
                          ${WORK}/never.png
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 3 OR NOT errors MATCHES "^plotdraw: ${message}" OR NOT out STREQUAL "")
    message(FATAL_ERROR "${option} ${name}: exit ${rc}, ${errors}${out}")
  endif()
endforeach()
