# cmake -DINPUT_DIR=dir -DOUTPUT=file.inc -DIDS=146,147 -P embed_bitmaps.cmake
# Turns dir/<id>.bmp into packed bitmaps (the file header dropped) as C++ array entries
# {id, {bytes...}} for resources.cpp.
string(REPLACE "," ";" IDS "${IDS}")
set(text "// Made by embed_bitmaps.cmake from xtra-art's files.\n")
foreach(id IN LISTS IDS)
  file(READ ${INPUT_DIR}/${id}.bmp hex HEX)
  string(SUBSTRING "${hex}" 28 -1 hex)  # the 14-byte file header
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "const uint8_t kBitmap${id}[] = {${bytes}};\n")
endforeach()
string(APPEND text "const PackedBitmap kPackedBitmaps[] = {\n")
foreach(id IN LISTS IDS)
  string(APPEND text "  {${id}, kBitmap${id}, sizeof(kBitmap${id})},\n")
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
