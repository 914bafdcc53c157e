#!/usr/bin/env bash
# extras_golden_test.sh KVX_PLAY PARTICLES TOOLTIP INPUTS GOLDENS WORK GOLDEN_CHECK [--update]
# Plays the particle sample (a fountain started by its world start event, also with the
# nodes' boxes shown) and the tooltip sample (a hover that fades its tooltip in and out,
# a click on its hotspot) and compares the written frames with the goldens byte for
# byte (with --update the goldens are replaced by the new frames instead); then again
# through each processor variant the machine has (see golden_check.sh).
set -euo pipefail
play=$1 particles=$2 tooltip=$3 inputs=$4 goldens=$5 work=$6 checker=$7 update=${8:-}
fail=0

# shellcheck source=golden_check.sh
source "$(dirname "$0")/golden_check.sh"

run() {  # run CASE FILE ARGS...: plays FILE into WORK/CASE, keeps its output
  local name=$1 file=$2; shift 2
  mkdir -p "$work/$name"
  "$play" --cpu "$cpu" "$@" --out "$work/$name" "$file" >"$work/$name/out.txt"
}

cases() {  # every case, played into $work with $cpu
  run particles "$particles" --frames 90 --every 30
  check particles 0030 0060 0090

  run particles-bounds "$particles" --bounds --frames 30 --every 30
  check particles-bounds 0030

  run tooltip "$tooltip" --frames 30 --every 6 --input "$inputs/tooltip.txt"
  grep -q '^pick 14 160 120 "Label"$' "$work/tooltip/out.txt" || { echo "$cpu: tooltip: the click did not pick the hotspot"; fail=1; }
  check tooltip 0006 0012 0018 0024 0030
}

for_each_cpu cases "$particles"

exit "$fail"
