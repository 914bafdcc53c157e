# cmake -DIN=FILE -DOUT=FILE -DBEGIN=TEXT -DEND=TEXT -P drop_section.cmake: copies IN to
# OUT without the lines from the one that starts with BEGIN to the one that starts with
# END, both included (a description without its optional part).
file(STRINGS ${IN} lines)
set(out "")
set(dropping FALSE)
foreach(line IN LISTS lines)
  if(NOT dropping AND line MATCHES "^${BEGIN}")
    set(dropping TRUE)
  elseif(dropping AND line MATCHES "^${END}")
    set(dropping FALSE)
  elseif(NOT dropping)
    string(APPEND out "${line}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${out}")
