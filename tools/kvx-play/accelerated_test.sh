#!/usr/bin/env bash
# accelerated_test.sh KVX_PLAY GOLDEN_CHECK SCENE PLAIN SPIN INPUTS GOLDENS WORK
# Plays the scene (PLAIN: its copy without the interactivity container, which the spin
# turns) with --accelerated in the golden test's cases and compares the frames
# with the software goldens within the tolerance the two devices' rules allow; on an
# 8-bit display the software pair must take over.
set -euo pipefail
play=$1 check=$2 scene=$3 plain=$4 spin=$5 inputs=$6 goldens=$7 work=$8
fail=0
rm -rf "$work"; mkdir -p "$work"

run() {  # run CASE ARGS...: plays PLAIN (or $file when set) into WORK/CASE; the renderer line must say accel
  local name=$1; shift
  mkdir -p "$work/$name" "$work/compare-$name"
  "$play" --accelerated --navigation "$@" --out "$work/$name" "${file:-$plain}" >"$work/$name/out.txt"
  head -n 1 "$work/$name/out.txt" | grep -qx 'renderer accel' || { echo "$name: not accelerated"; fail=1; }
}

compare() {  # compare CASE GOLDEN_PREFIX SHARE FRAME...
  local name=$1 prefix=$2 share=$3; shift 3
  for frame in "$@"; do
    cp "$work/$name/frame-$frame.png" "$work/compare-$name/$prefix-$frame.png"
  done
  "$check" --partial --tolerance 24 --reach 1 --share "$share" "$work/compare-$name" "$goldens" || fail=1
}

run examine --frames 90 --every 30 --input "$spin"
compare examine examine-32 1 0030 0060 0090

file=$scene run interactive --frames 60 --input "$inputs/click.txt"
grep -q '^pick 2 160 120 "cube"$' "$work/interactive/out.txt" || { echo "interactive: no pick of the cube"; fail=1; }
compare interactive interactive 1 0060

# Four samples per pixel, each shaded, against the software device's 2 x 2 box.
run sampling-2 --sampling 2 --frames 1
compare sampling-2 sampling-2 1 0001

run depth-16 --depth 16 --frames 90 --every 30 --input "$spin"
compare depth-16 examine-16 1 0030 0060 0090

mkdir -p "$work/depth-8"
"$play" --accelerated --navigation --depth 8 --frames 1 --out "$work/depth-8" "$plain" >"$work/depth-8/out.txt"
head -n 1 "$work/depth-8/out.txt" | grep -qx 'renderer soft' || { echo "depth-8: not the software pair"; fail=1; }

exit "$fail"
