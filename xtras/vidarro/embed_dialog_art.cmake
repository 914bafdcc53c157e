# cmake -DINPUT_DIR=dir -DOUTPUT=file.inc -DNAMES=PROPERTIES,TOOLBAR -P embed_dialog_art.cmake
# Turns dir/<name>.bmp into C++ arrays of the whole files and a table {name, bytes, size}
# for dialog_art.cpp.
string(REPLACE "," ";" NAMES "${NAMES}")
set(text "// Made by embed_dialog_art.cmake from xtra-art's files.\n")
string(APPEND text "struct EmbeddedBitmap {\n  const char* name;\n  const uint8_t* bytes;\n  size_t size;\n};\n")
foreach(name IN LISTS NAMES)
  file(READ ${INPUT_DIR}/${name}.bmp hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "const uint8_t kBitmap${name}[] = {${bytes}};\n")
endforeach()
string(APPEND text "const EmbeddedBitmap kEmbeddedBitmaps[] = {\n")
foreach(name IN LISTS NAMES)
  string(APPEND text "  {\"${name}\", kBitmap${name}, sizeof(kBitmap${name})},\n")
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
