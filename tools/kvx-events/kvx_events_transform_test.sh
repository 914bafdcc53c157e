#!/bin/sh
# The transforms of named objects after each frame: the sample's looping rotation turns
# the cube a quarter turn per second about its own Z axis from the frame after world start
# (its first two columns turn, its third and its place stay); an unknown name prints a dash.
# usage: kvx_events_transform_test.sh KVX_EVENTS SAMPLE_KVX
set -eu
script=$(mktemp)
out=$(mktemp)
trap 'rm -f "$script" "$out"' EXIT
printf 'transform cube\ntransform "no such"\n8\nframe 100\nframe 500\nframe 500\n' > "$script"
"$1" --object "$2" "$script" > "$out" 2>/dev/null
expect() {
  if ! grep -qxF "$1" "$out"; then
    echo "kvx-events: missing line: $1" >&2
    cat "$out" >&2
    exit 1
  fi
}
tab=$(printf '\t')
rest="0.819152 0 0.573576 -1.2 0.242404 0.906308 -0.346189 0.4 -0.519837 0.422618 0.742404 0 0 0 0 1"
turned="0.5792279 -0.5792279 0.573576 -1.2 0.812262 0.469451 -0.346189 0.4 -0.06874421 0.6664163 0.742404 0 0 0 0 1"
expect "1${tab}transform${tab}\"cube\"${tab}${rest}${tab}${rest}"
expect "1${tab}transform${tab}\"no such\"${tab}-"
expect "3${tab}transform${tab}\"cube\"${tab}${turned}${tab}${turned}"
echo "kvx-events transforms: ok"
