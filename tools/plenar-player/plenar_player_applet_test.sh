#!/bin/sh
# plenar-player on the applet sample when no Java library loads: the player reports the
# missing virtual machine once (2136, template 222) and plays the scene on without Java.
# Usage: plenar_player_applet_test.sh PLENAR_PLAYER APPLET_KVX
set -eu
player=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
fail() { echo "FAIL: $*"; exit 1; }

printf '5 down 160 120 left\n6 up 160 120 left\n' > "$work/click"
PLENAR_JVM=/nonexistent "$player" --png none --pulses 10 --input "$work/click" "$sample" \
  > "$work/out" 2> "$work/err" || fail "exit status $?: $(cat "$work/err")"
[ "$(grep -c '^0 2136 222 0$' "$work/out")" = 1 ] || fail "not one 2136 222: $(cat "$work/out")"
grep -q '^0 2124 ' "$work/out" || fail "never loaded: $(cat "$work/out")"
grep -q '^0 frames [1-9]' "$work/out" || fail "no frames: $(cat "$work/out")"
echo "plenar_player_applet: ok"
