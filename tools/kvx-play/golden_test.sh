#!/usr/bin/env bash
# golden_test.sh KVX_PLAY SCENE PLAIN SPIN INPUTS GOLDENS WORK KVX_MESH_IMPORT ANIMATED [--update]
# Plays the scene (PLAIN: its copy without the interactivity container, seen through the
# examine record), the animated sample, and meshes of assimp-testmodels imported by
# kvx-mesh-import (through their own cameras), in each
# case below and compares the written frames with the goldens byte for byte (with
# --update the goldens are replaced by the new frames instead).
set -euo pipefail
play=$1 scene=$2 plain=$3 spin=$4 inputs=$5 goldens=$6 work=$7 import=$8 animated=$9 update=${10:-}
fail=0

# shellcheck source=golden_check.sh
source "$(dirname "$0")/golden_check.sh"

run() {  # run CASE ARGS...: plays PLAIN (or $file when set) into WORK/CASE, keeps its output
  local name=$1; shift
  mkdir -p "$work/$name"
  "$play" --navigation "$@" --out "$work/$name" "${file:-$plain}" >"$work/$name/out.txt"
}

for depth in 8 16 24 32; do
  run "examine-$depth" --depth "$depth" --frames 90 --every 30 --input "$spin"
  [ "$(grep -c '^frame ' "$work/examine-$depth/out.txt")" = 90 ] || { echo "examine-$depth: not 90 frame lines"; fail=1; }
  check "examine-$depth" 0030 0060 0090
done

# Processor switches: SSE2 geometry draws the plain pictures byte for byte; a word that
# names no feature is refused.
run cpu-sse2 --cpu sse2 --frames 90 --every 30 --input "$spin"
for frame in 0030 0060 0090; do
  cmp -s "$work/cpu-sse2/frame-$frame.png" "$goldens/examine-32-$frame.png" || { echo "cpu-sse2: frame $frame differs from the plain picture"; fail=1; }
done
if "$play" --cpu sse9 "$plain" >/dev/null 2>&1; then echo "cpu: an unknown feature was taken"; fail=1; fi

# The scene's own container makes it interactive.
file=$scene run interactive --frames 60 --input "$inputs/click.txt"
grep -q '^load status 0 version 0951 interactive yes$' "$work/interactive/out.txt" || { echo "interactive: the container did not make the scene interactive"; fail=1; }
grep -q '^pick 2 160 120 "cube"$' "$work/interactive/out.txt" || { echo "interactive: no pick of the cube"; fail=1; }
grep -q '^pick 4 5 5 -$' "$work/interactive/out.txt" || { echo "interactive: a pick beside the cube"; fail=1; }
tail -n 1 "$work/interactive/out.txt" | grep -q ' idle png ' || { echo "interactive: not idle at the end"; fail=1; }
check interactive 0060

run sampling-2 --sampling 2 --frames 1
check sampling-2 0001

file=$scene run resize --frames 3 --input "$inputs/resize.txt"
check resize 0003

# The animated sample: its World start plays a keyframe turn and a vertex wave.
file=$animated run animated --frames 40 --every 20
check animated 0020 0040

# Imported meshes play through the camera the importer gives them, their materials'
# colours and textures on them (the spider's are JPEG images).
models=/usr/share/assimp/models
for model in OFF/Wuson.off OBJ/spider.obj; do
  name=$(basename "$model"); name=mesh-${name%.*}
  mkdir -p "$work/$name"
  file=$work/$name/model.kvx
  "$import" "$models/$model" "$file" >/dev/null 2>&1
  run "$name" --frames 3
  grep -q '^load status 0 version 0951 interactive yes$' "$work/$name/out.txt" || { echo "$name: the imported file does not play"; fail=1; }
  check "$name" 0003
done

exit "$fail"
