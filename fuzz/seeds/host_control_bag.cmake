# Seeds for host_control_bag_fuzzer: PARAM lists, one NAME=VALUE a line. Run with cmake -P;
# the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/page.txt "SRC=models/car.kvx\nBGCOLOR=FF8000\nSPEED=30\nAXIS=y\nLINK=next.htm\n")
file(WRITE ${dir}/numbers.txt "INITROTX=12.5\nAntiAliasing=2\nAntiAliasingDelay=250\nDisablePB=true\n")
file(WRITE ${dir}/wrong.txt "antialiasing=high\nAntiAliasingDelay=-5\nFrameSkip=maybe\nRESIZE=1e999\n_cx=640\n")
