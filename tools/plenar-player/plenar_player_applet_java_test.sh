#!/bin/sh
# plenar-player on the applet sample with a real Java virtual machine: the applet starts
# (no 2136) and says so, and a left click on the cube runs its callback, after the start.
# The cube moves before the click (frames 1 and 10 differ) and the last frame is the same
# in two runs. Skips when no JDK's libjvm.so is found.
# Usage: plenar_player_applet_java_test.sh PLENAR_PLAYER APPLET_KVX
set -eu
player=$1
sample=$2
test_name=plenar_player_applet_java
. "$(dirname "$0")/../../player/host/java_test_setup.sh"

printf '30 down 160 120 left\n31 up 160 120 left\n' > "$work/click"
for run in 1 2; do
  mkdir "$work/$run"
  PLENAR_JVM=$jvm JAVA_TOOL_OPTIONS=-Xcheck:jni "$player" --png 1,10,60 --pulses 60 \
    --input "$work/click" --out "$work/$run" "$sample" > "$work/out" 2> "$work/err" ||
    fail "exit status $?: $(cat "$work/err")"
  ! grep -q '^0 2136 ' "$work/out" || fail "Java did not start: $(cat "$work/out")"
  ! grep -q 'WARNING in native method\|FATAL ERROR in native method' "$work/err" ||
    fail "JNI warnings: $(cat "$work/err")"
  messages=$(grep '^0 2129 ' "$work/out" || true)
  [ "$messages" = "$(printf '0 2129 0 "started"\n0 2129 0 "clicked Cube"')" ] ||
    fail "messages: $(cat "$work/out") $(cat "$work/err")"
  grep -q '^0 frames [1-9]' "$work/out" || fail "no frames: $(cat "$work/out")"
done
! cmp -s "$work/1/p0-0001.png" "$work/1/p0-0010.png" || fail "the cube did not move"
cmp -s "$work/1/p0-0060.png" "$work/2/p0-0060.png" || fail "pulse 60 differs between runs"
echo "plenar_player_applet_java: ok"
