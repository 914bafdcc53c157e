# cmake -DINPUT=FILE -DOUTPUT=FILE.inc -DNAME=kName -P embed_text.cmake: writes FILE's bytes
# as a NUL-terminated char array named NAME.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "inline constexpr char ${NAME}[] = {${bytes}0};\n")
