#!/bin/sh
# decode_budget.sh KVX-SPEECH: speech stretched five times holds more than a load of its
# bytes may (64 MiB and 64 bytes a coded byte) once a file passes about 330 KB of LR24 or
# 490 KB of LQ36 base layers: such a file is refused before anything is decoded, and the
# same file decodes at its own pace. The frames are hts1a's (scripts/install-deps).
tool=$1
speech=/usr/share/codec2/raw/hts1a.raw
[ -f "$speech" ] || exit 77
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
# codec, encoder options, copies of the coded recording
for case in "lr24 -- 400" "lq36 --layers=1 420"; do
  set -- $case
  codec=$1 copies=$3
  layers=
  [ "$2" = --layers=1 ] && layers="--layers 1"
  "$tool" encode --codec "$codec" $layers "$speech" "$dir/one.$codec" >/dev/null || exit 1
  seq "$copies" | sed "s|.*|$dir/one.$codec|" | xargs cat >"$dir/many"
  "$tool" decode --codec "$codec" $layers --time-scale 5 "$dir/many" "$dir/slow.raw" 2>"$dir/err"
  status=$?
  [ "$status" -eq 1 ] || { echo "$codec: exit status $status, expected 1"; exit 1; }
  grep -q "allow" "$dir/err" ||
    { echo "$codec: not refused by the budget:"; cat "$dir/err"; exit 1; }
  [ ! -e "$dir/slow.raw" ] || { echo "$codec: the refused decode wrote its output"; exit 1; }
  cat "$dir/err"
  "$tool" decode --codec "$codec" $layers "$dir/many" "$dir/out.raw" >/dev/null ||
    { echo "$codec: the same file at its own pace was refused"; exit 1; }
done
