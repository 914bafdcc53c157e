#!/bin/sh
# plenar-player --window on a display: the player's window shows the cube, read back from
# the screen. Without a display it says so, which ctest counts as a skip.
# A pointer resting over the view prints its cursor once, not once a frame.
# A window run without --pulses stays: a local object of 2.2 MB loads at once and the run
# lasts until the time asked for, then ends as done, writing no frame.
# Usage: plenar_player_window_test.sh PLENAR_PLAYER CLASSIC_KVX KVXF_PACK SCENE_KVXD
#        [SOCKET_HOST]
set -eu
player=$1
sample=$2
pack=$3
scene_description=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The players' settings go to a registry file of this run.
export XDG_CONFIG_HOME="$work/config"
set +e
"$player" --window --pulses 30 --out "$work" "$sample" >"$work/out" 2>"$work/err"
rc=$?
set -e
if [ "$rc" = 2 ]; then
  echo "plenar_player_window: no display"
  exit 0
fi
[ "$rc" = 0 ] || { cat "$work/err"; echo "FAIL: exit status $rc"; exit 1; }
grep -q '^0 2124 ' "$work/out" || { cat "$work/out"; echo "FAIL: no 2124"; exit 1; }
[ -s "$work/p0-0030.png" ] || { echo "FAIL: no PNG"; exit 1; }
echo "plenar-player --window: passed"

# An object of 2.2 MB: the scene and a large object of a kind the player passes over.
{ cat "$scene_description"; echo 'object ZZZZ { repeat 550000 { u32 0 } }'; } >"$work/big.kvxd"
"$pack" "$work/big.kvxd" "$work/big.kvx"
[ "$(wc -c <"$work/big.kvx")" -gt 2200000 ] || { echo "FAIL: the large object is small"; exit 1; }
mkdir "$work/stay"
set +e
(cd "$work/stay" && "$player" --window --timeout-ms 10000 "$work/big.kvx") >"$work/stay.out" \
  2>"$work/stay.err"
rc=$?
set -e
[ "$rc" = 0 ] || { cat "$work/stay.err"; echo "FAIL: a staying window run: exit $rc"; exit 1; }
grep -q '^0 2124 ' "$work/stay.out" || { echo "FAIL: the large object did not load"; exit 1; }
grep -qx '0 status 0' "$work/stay.out" || { cat "$work/stay.out"; echo "FAIL: load status"; exit 1; }
[ -z "$(ls -A "$work/stay")" ] || { echo "FAIL: wrote $(ls -A "$work/stay")"; exit 1; }
echo "plenar-player --window stays: passed"

# Inside a socket of another program: the player's window plugs in and draws there.
if [ -n "${5:-}" ]; then
  mkdir -p "$work/socket"
  "$5" 320 240 "$player" --window --parent XID --pulses 30 --png last --out "$work/socket" \
    "$sample" >"$work/socket.out" 2>"$work/socket.err" || {
    cat "$work/socket.out" "$work/socket.err"
    echo "FAIL: in a socket"
    exit 1
  }
  grep -qx 'plugged yes' "$work/socket.out" || { echo "FAIL: no plug"; exit 1; }
  [ -s "$work/socket/p0-0030.png" ] || { echo "FAIL: no PNG in the socket"; exit 1; }
  echo "plenar-player --parent: passed"

  # The pointer resting over an object's view (nudged by a pixel now and then): the cursor
  # and status are posted on every frame while it is there, but printed only when they
  # change, a few lines however many frames the run draws.
  "$pack" "$scene_description" "$work/scene.kvx"
  mkdir -p "$work/rest"
  (cd "$work/rest" && "$5" --pointer 320 240 "$player" --window --parent XID --timeout-ms 4000 \
    "$work/scene.kvx") >"$work/rest.out" 2>"$work/rest.err" || {
    cat "$work/rest.out" "$work/rest.err"
    echo "FAIL: a pointer over the view"
    exit 1
  }
  grep -q '^0 2130 1 ' "$work/rest.out" || {
    cat "$work/rest.out"
    echo "FAIL: the pointer did not reach the view"
    exit 1
  }
  state_lines=$(grep -c '^0 213[014] ' "$work/rest.out")
  [ "$state_lines" -le 20 ] || {
    cat "$work/rest.out"
    echo "FAIL: $state_lines cursor and status lines for a resting pointer"
    exit 1
  }
  echo "plenar-player --window with the pointer at rest: passed ($state_lines lines)"
fi
