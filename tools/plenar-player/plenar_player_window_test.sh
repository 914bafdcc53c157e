#!/bin/sh
# plenar-player --window on a display: the player's window shows the cube, read back from
# the screen. Without a display it says so, which ctest counts as a skip.
# Usage: plenar_player_window_test.sh PLENAR_PLAYER CLASSIC_KVX [SOCKET_HOST]
set -eu
player=$1
sample=$2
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

# Inside a socket of another program: the player's window plugs in and draws there.
if [ -n "${3:-}" ]; then
  mkdir -p "$work/socket"
  "$3" 320 240 "$player" --window --parent XID --pulses 30 --png last --out "$work/socket" \
    "$sample" >"$work/socket.out" 2>"$work/socket.err" || {
    cat "$work/socket.out" "$work/socket.err"
    echo "FAIL: in a socket"
    exit 1
  }
  grep -qx 'plugged yes' "$work/socket.out" || { echo "FAIL: no plug"; exit 1; }
  [ -s "$work/socket/p0-0030.png" ] || { echo "FAIL: no PNG in the socket"; exit 1; }
  echo "plenar-player --parent: passed"
fi
