# Seeds for controls_edit_fuzzer: printable runs of typing, keys, pastes, clicks and
# messages (the fuzzer takes each byte's value modulo its operation count). Run with
# cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/typing.txt "a%hello world1a1b1c;;;")
file(WRITE ${dir}/keys.txt "a%abc def2A2B2C2D2E2F2G2H2I2J2K2L2M2N2O")
file(WRITE ${dir}/paste.txt "a%abc0pasted text;;AzBz")
file(WRITE ${dir}/mouse.txt "a%some words hereD0E0F0G0H0I0J0")
file(WRITE ${dir}/messages.txt "a%text4A4B4C4D4E4F4G4H4I4J4K4L4M4N4O4P4Q")
