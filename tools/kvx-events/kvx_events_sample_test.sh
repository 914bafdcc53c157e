#!/bin/sh
# Runs the sample object's events and compares what they print with the committed trace.
# usage: kvx_events_sample_test.sh KVX_EVENTS SAMPLE_KVX EVENTS_SCRIPT TRACE
set -eu
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" --object "$2" "$3" > "$out" 2>/dev/null
if ! diff -u "$4" "$out"; then
  echo "kvx-events: the sample's trace differs from $4" >&2
  exit 1
fi
echo "kvx-events sample: ok"
