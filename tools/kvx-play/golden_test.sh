#!/usr/bin/env bash
# golden_test.sh KVX_PLAY SCENE PLAIN SPIN INPUTS GOLDENS WORK KVX_MESH_IMPORT ANIMATED
#   GOLDEN_CHECK [--update]
# Plays the scene (PLAIN: its copy without the interactivity container, seen through the
# examine record), the animated sample, and meshes of assimp-testmodels imported by
# kvx-mesh-import (through their own cameras), in each
# case below and compares the written frames with the goldens byte for byte (with
# --update the goldens are replaced by the new frames instead). Then every case again
# through each processor variant the machine has, against the same goldens (see
# golden_check.sh).
set -euo pipefail
play=$1 scene=$2 plain=$3 spin=$4 inputs=$5 goldens=$6 work=$7 import=$8 animated=$9
checker=${10} update=${11:-}
fail=0

# shellcheck source=golden_check.sh
source "$(dirname "$0")/golden_check.sh"

run() {  # run CASE ARGS...: plays PLAIN (or $file when set) into WORK/CASE, keeps its output
  local name=$1; shift
  mkdir -p "$work/$name"
  "$play" --navigation --cpu "$cpu" "$@" --out "$work/$name" "${file:-$plain}" >"$work/$name/out.txt"
}

# Imported meshes play through the camera the importer gives them, their materials'
# colours and textures on them (the spider's are JPEG images).
models=/usr/share/assimp/models
imported=$work/models
mkdir -p "$imported"
for model in OFF/Wuson.off OBJ/spider.obj; do
  name=$(basename "$model")
  "$import" "$models/$model" "$imported/${name%.*}.kvx" >/dev/null 2>&1
done

cases() {  # every case, played into $work with $cpu
  for depth in 8 16 24 32; do
    step=1; [ "$depth" = 16 ] && step=8; [ "$depth" = 8 ] && step=51  # 5 bits; a 6x6x6 cube
    run "examine-$depth" --depth "$depth" --frames 90 --every 30 --input "$spin"
    [ "$(grep -c '^frame ' "$work/examine-$depth/out.txt")" = 90 ] || { echo "$cpu: examine-$depth: not 90 frame lines"; fail=1; }
    check "examine-$depth" 0030 0060 0090
  done
  step=1

  # The scene's own container makes it interactive.
  file=$scene run interactive --frames 60 --input "$inputs/click.txt"
  grep -q '^load status 0 version 0951 interactive yes$' "$work/interactive/out.txt" || { echo "$cpu: interactive: the container did not make the scene interactive"; fail=1; }
  grep -q '^pick 2 160 120 "cube"$' "$work/interactive/out.txt" || { echo "$cpu: interactive: no pick of the cube"; fail=1; }
  grep -q '^pick 4 5 5 -$' "$work/interactive/out.txt" || { echo "$cpu: interactive: a pick beside the cube"; fail=1; }
  tail -n 1 "$work/interactive/out.txt" | grep -q ' idle png ' || { echo "$cpu: interactive: not idle at the end"; fail=1; }
  check interactive 0060

  run sampling-2 --sampling 2 --frames 1
  check sampling-2 0001

  file=$scene run resize --frames 3 --input "$inputs/resize.txt"
  check resize 0003

  # The animated sample: its World start plays a keyframe turn and a vertex wave.
  file=$animated run animated --frames 40 --every 20
  check animated 0020 0040

  for name in Wuson spider; do
    file=$imported/$name.kvx run "mesh-$name" --frames 3
    grep -q '^load status 0 version 0951 interactive yes$' "$work/mesh-$name/out.txt" || { echo "$cpu: mesh-$name: the imported file does not play"; fail=1; }
    check "mesh-$name" 0003
  done
}

for_each_cpu cases "$plain"

# A word that names no feature is refused.
if "$play" --cpu sse9 "$plain" >/dev/null 2>&1; then echo "cpu: an unknown feature was taken"; fail=1; fi

exit "$fail"
