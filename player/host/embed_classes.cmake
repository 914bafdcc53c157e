# Writes OUTPUT, a C++ source carrying the compiled class library: the table's classes (the
# rows of ROWS_SOURCE, nested ones too) as images handed to SetEmbeddedClassImage, and every
# other class in a "DNRC" container handed to the binding as its start-up classes.
# Usage: cmake -DCLASSES=dir -DROWS_SOURCE=embedded_classes.cpp -DOUTPUT=file -P this
cmake_minimum_required(VERSION 3.20)

# The bytes of a hex string as a C initializer, 16 to a line.
function(hex_to_initializer hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
    "\\1\n    " bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# A 32-bit little-endian integer as a hex string.
function(u32le value out)
  math(EXPR v "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${v}" 2 -1 v)
  string(LENGTH "${v}" n)
  while(n LESS 8)
    string(PREPEND v "0")
    math(EXPR n "${n} + 1")
  endwhile()
  string(TOLOWER "${v}" v)
  string(SUBSTRING "${v}" 6 2 b0)
  string(SUBSTRING "${v}" 4 2 b1)
  string(SUBSTRING "${v}" 2 2 b2)
  string(SUBSTRING "${v}" 0 2 b3)
  set(${out} "${b0}${b1}${b2}${b3}" PARENT_SCOPE)
endfunction()

# The table's class names, read from the rows themselves.
file(READ ${ROWS_SOURCE} rows_text)
string(REGEX MATCHALL "\\{\"[A-Za-z0-9]+\\.class\", \"[A-Za-z0-9/]+\"\\}" rows "${rows_text}")
set(row_names)
foreach(row ${rows})
  string(REGEX REPLACE ".*, \"([A-Za-z0-9/]+)\"\\}" "\\1" name "${row}")
  list(APPEND row_names ${name})
endforeach()
list(REMOVE_DUPLICATES row_names)
list(LENGTH row_names row_count)
if(NOT row_count EQUAL 36)
  message(FATAL_ERROR "expected 36 table classes in ${ROWS_SOURCE}, found ${row_count}")
endif()

file(GLOB_RECURSE files RELATIVE ${CLASSES} ${CLASSES}/*.class)
list(SORT files)
set(table)
set(startup)
foreach(file ${files})
  string(REGEX REPLACE "\\.class$" "" name "${file}")
  string(REGEX REPLACE "\\$.*" "" outer "${name}")
  if(outer IN_LIST row_names)
    # The table holds its rows only: a nested class of one would have nowhere to go.
    if(NOT name STREQUAL outer)
      message(FATAL_ERROR "${name}: the table's classes cannot have nested classes")
    endif()
    list(APPEND table ${name})
  else()
    list(APPEND startup ${name})
  endif()
endforeach()
foreach(name ${row_names})
  if(NOT name IN_LIST table)
    message(FATAL_ERROR "the class library has no ${name}")
  endif()
endforeach()
# A class is defined after the types it extends: the loader's interfaces (Korvex*) sort
# after the classes implementing them (IEKorvex*), so the reverse order defines them first.
list(REVERSE startup)

# The container: header, entries, names, class files.
list(LENGTH startup count)
u32le(${count} count_hex)
u32le(1 one_hex)
u32le(0 zero_hex)
set(header "444e5243${count_hex}${one_hex}${zero_hex}")
math(EXPR offset "16 + 12 * ${count}")
set(name_offsets)
set(names_hex)
foreach(name ${startup})
  list(APPEND name_offsets ${offset})
  string(HEX "${name}" h)
  string(APPEND names_hex "${h}00")
  string(LENGTH "${name}" n)
  math(EXPR offset "${offset} + ${n} + 1")
endforeach()
set(entries_hex)
set(files_hex)
set(k 0)
foreach(name ${startup})
  file(READ ${CLASSES}/${name}.class h HEX)
  string(LENGTH "${h}" n)
  math(EXPR size "${n} / 2")
  list(GET name_offsets ${k} name_offset)
  u32le(${name_offset} a)
  u32le(${size} b)
  u32le(${offset} c)
  string(APPEND entries_hex "${a}${b}${c}")
  string(APPEND files_hex "${h}")
  math(EXPR offset "${offset} + ${size}")
  math(EXPR k "${k} + 1")
endforeach()
hex_to_initializer("${header}${entries_hex}${names_hex}${files_hex}" container)

set(images "")
set(hand_over "")
set(k 0)
foreach(name ${table})
  file(READ ${CLASSES}/${name}.class h HEX)
  hex_to_initializer("${h}" bytes)
  string(APPEND images "const uint8_t kImage${k}[] = {\n    ${bytes}};\n")
  string(APPEND hand_over "    plenar::SetEmbeddedClassImage(\"${name}\", kImage${k});\n")
  math(EXPR k "${k} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from the compiled class library; not edited by hand.
#include <cstdint>

#include \"player/host/embedded_classes.h\"
#include \"player/host/java_vm.h\"

namespace {

const uint8_t kStartupContainer[] = {
    ${container}};

${images}
// Hands the classes over as the program starts, before any player exists.
struct HandOver {
  HandOver() {
    plenar::CMicrosoftVM::Get().SetStartupContainer(kStartupContainer);
${hand_over}  }
} hand_over;

}  // namespace
")
# Rewritten only when changed, so an unchanged library recompiles nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
