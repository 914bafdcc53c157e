# cmake -DINPUT=form.txt -DOUTPUT=form.inc -DNAME=kSymbol -P embed_form.cmake
# Turns a form file into a C++ character array (NUL-terminated) for the program to read.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(text "// Made by embed_form.cmake from ${INPUT}.\nconst char ${NAME}[] = {${bytes}0x00};\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
