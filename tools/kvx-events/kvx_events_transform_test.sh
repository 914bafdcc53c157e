#!/bin/sh
# The transforms of named objects after each frame: the sample's looping rotation turns
# the triangle a quarter turn about Z per second from the frame after world start; an
# unknown name prints a dash.
# usage: kvx_events_transform_test.sh KVX_EVENTS SAMPLE_KVX
set -eu
script=$(mktemp)
out=$(mktemp)
trap 'rm -f "$script" "$out"' EXIT
printf 'transform triangle\ntransform "no such"\n8\nframe 100\nframe 500\nframe 500\n' > "$script"
"$1" --object "$2" "$script" > "$out" 2>/dev/null
expect() {
  if ! grep -qxF "$1" "$out"; then
    echo "kvx-events: missing line: $1" >&2
    cat "$out" >&2
    exit 1
  fi
}
tab=$(printf '\t')
expect "1${tab}transform${tab}\"triangle\"${tab}1 0 0 2 0 1 0 0 0 0 1 0 0 0 0 1${tab}1 0 0 2 0 1 0 0 0 0 1 0 0 0 0 1"
expect "1${tab}transform${tab}\"no such\"${tab}-"
expect "3${tab}transform${tab}\"triangle\"${tab}0.70710677 -0.70710677 0 2 0.70710677 0.70710677 0 0 0 0 1 0 0 0 0 1${tab}0.70710677 -0.70710677 0 2 0.70710677 0.70710677 0 0 0 0 1 0 0 0 0 1"
echo "kvx-events transforms: ok"
