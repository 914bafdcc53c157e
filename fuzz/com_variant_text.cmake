# Texts converted to every VARIANT type a script or a property bag can ask for; seeded with
# numbers, bools, edges of the ranges and a few non-numbers.
add_fuzz_target(com_variant_text_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/com_variant_text_fuzzer.cpp
  LIBS platform_com
  SEED_COMMAND sh -c "cd \"$0\" && printf '\\00342' > int && printf '\\004-1.5e-3' > float && printf '\\005 1e400 ' > huge && printf '\\013TrUe' > bool && printf '\\0112147483648' > edge && printf '\\003FF8000' > hex && printf '\\0050.000000000000000000000000000000000000000001e-320' > tiny")
