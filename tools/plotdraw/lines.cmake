# Checks what plotdraw prints: the visible range after setting the X axis by path, a ring
# keeping its newest points, the toolbar's zoom-out, a cursor's values halfway along a
# line, the add/delete/error lines and a malformed line stopping the run.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${SOURCE}/script_checks.cmake)

run(range "set XAxis0.TrackingEnabled False
ramp Channel0 101 0 1 0 1
set XAxis0.Min 20.5
set XAxis0.Span 10
state
")
expect(range "channel 0 101 20 31 0 100 50 0 100 50\n")

run(ring "set Channel0.RingBufferSize 3
ramp Channel0 5 1 1 10 1
dump Channel0
get Channel0.RingBufferSize
")
expect(ring "point 0 0 3 12 -\npoint 0 1 4 13 -\npoint 0 2 5 14 -\nget Channel0.RingBufferSize = 3\n")

# Zoom out by the toolbar's button (the fifth, its centre at 157, 18 on a new plot).
run(zoom "set XAxis0.TrackingEnabled False
set XAxis0.Min 0
set XAxis0.Span 100
click 157 18
get XAxis0.Min
")
expect(zoom "get XAxis0.Min = -50\n")

# The cursor halfway along (0, 0) to (10, 10) reads 5 within a pixel (10 / 300 units).
run(cursor "set XAxis0.TrackingEnabled False
set XAxis0.Min 0
set XAxis0.Span 10
set YAxis0.TrackingEnabled False
set YAxis0.Min 0
set YAxis0.Span 10
point Channel0 0 0
point Channel0 10 10
set DataCursor0.Visible True
state
")
set(near_five "(4\\.9[7-9][0-9]*|5|5\\.0[0-3][0-9]*)")
if(NOT printed MATCHES "\ncursor 0 0 ${near_five} ${near_five} \"5\\.0, 5\\.0\"\n")
  message(FATAL_ERROR "cursor: no value near 5 in:\n${printed}")
endif()

# Failing plot operations print an error line each and the script goes on; objects are
# added, named and deleted through their kinds; events and popups print as they happen.
run(errors "delete Channel 5
band Limit0 1 2 3
set Channel0.NoSuch 1
get NoSuch
set XAxis0.Min abc
add Channel
get Channel1.TitleText
delete Channel Channel1
add channel
deleteall DataCursor
state
set DataView0.PopupEnabled True
menu cancel
click 200 100 right
")
expect(errors "error 1 \"List index out of bounds (5)\"\n")
expect(errors "error 2 ")
expect(errors "error 3 \"no property Channel0.NoSuch\"\n")
expect(errors "error 4 \"no property NoSuch\"\n")
expect(errors "error 5 ")
expect(errors "Channel 1\nget Channel1.TitleText = Channel 2\nChannel 1\n")
expect(errors "channel 1 0 -1 -1")
expect(errors "event OnGotFocusDataView 0\nevent OnPopupMenuDataView 0 200 100\n")
if(printed MATCHES "\ncursor ")
  message(FATAL_ERROR "errors: a deleted cursor still prints:\n${printed}")
endif()

# A cursor's popup lists sub-menu items by path, with their checks; a path answers it.
run(popup "set DataCursor0.Visible True
menu \"Style/Value Y\"
click 234 100 right
get DataCursor0.Style
")
expect(popup "[\"Style/Value X-Y\", true, true], [\"Style/Value X\", true, false]")
expect(popup "\"chosen\": \"Style/Value Y\"}\nevent OnDataCursorChange 0\nget DataCursor0.Style = 2\n")

# The axes' range changes, one for each point while tracking, print only when asked.
set(tracking "set YAxis0.TrackingEnabled True
sine Channel0 50 0 1 1 20
")
run(axes_quiet "${tracking}")
if(printed MATCHES "event On[XY]Axis")
  message(FATAL_ERROR "axes_quiet: axis events without --axis-events:\n${printed}")
endif()
run(axes_asked "${tracking}" --axis-events)
expect(axes_asked "event OnYAxisMinChange 0 ")
expect(axes_asked "event OnYAxisMinSpanChange 0 ")

# A ring keeps its newest points through a save and a load; dump marks a null point.
run(files "set Channel0.RingBufferSize 3
ramp Channel0 5 1 1 10 1
null Channel0 1
save Channel0 ${WORK}/ring.dat
clear Channel0
dump Channel0
load Channel0 ${WORK}/ring.dat
dump Channel0
")
# A null point has no Y in the file and reads back as 0.
expect(files "point 0 0 3 12 -\npoint 0 1 4 0 null\npoint 0 2 5 14 -\n")

# A malformed line stops the run with exit 1, naming the script and the line.
foreach(line "add Gizmo" "point Channel0 1" "point XAxis0 1 2" "ramp Channel0 -1 0 1 0 1"
             "set Title" "repaint 0" "get .Min" "dump Channel0 extra" "point Channel0 1,5 2"
             "row Table0" "column Table0 \"open")
  file(WRITE ${WORK}/bad.txt "# one bad line\n${line}\n")
  execute_process(COMMAND ${PLOTDRAW} --script ${WORK}/bad.txt ${WORK}/bad.png
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT errors MATCHES "bad.txt:2: " OR NOT out STREQUAL "")
    message(FATAL_ERROR "'${line}': exit ${rc}, ${errors}${out}")
  endif()
endforeach()

# png writes the picture of the moment, as the end does; repaint prints a mean time.
run(picture "sine Channel0 50 0 1 1 20
png ${WORK}/mid.png
repaint 2
")
if(NOT printed MATCHES "(^|\n)repaint 2 [0-9.e+-]+\n")
  message(FATAL_ERROR "picture: no repaint line in:\n${printed}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/mid.png ${WORK}/picture.png
                RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "picture: png wrote another picture than the end")
endif()

# A stored form's plot: its channel titles and axis ranges as stored.
file(WRITE ${WORK}/form.txt "get Channel1.TitleText\nget YAxis0.Span\nget Channel0.Color\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW}
                        --form ${SOURCE}/testdata/plot_form.txt --script ${WORK}/form.txt
                        ${WORK}/form.png
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "form: plotdraw failed: ${rc}\n${errors}")
endif()
expect(form "get Channel1.TitleText = 设定水量\nget YAxis0.Span = 500\nget Channel0.Color = 255\n")
