#!/bin/sh
# decode_budget.sh KVX-CIS: a small image whose header claims 2880 x 2880 pixels is refused
# before its planes are made, whole or progressive, since decoding it would hold more than
# a load of its bytes may (64 MiB and 64 bytes a coded byte); the same image with its own
# size decodes.
tool=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/seeds" && "$tool" seeds "$dir/seeds" >/dev/null || exit 1
# The first seed: a whole 24 x 16 image behind the fuzz target's three bytes.
tail -c +4 "$dir/seeds/seed-00-7" >"$dir/valid.cis"
"$tool" decode "$dir/valid.cis" "$dir/valid.png" || { echo "the valid image was refused"; exit 1; }
cp "$dir/valid.cis" "$dir/hostile.cis"
printf '\100\013\100\013' | dd of="$dir/hostile.cis" bs=1 seek=16 conv=notrunc 2>/dev/null
for mode in whole progressive; do
  if [ "$mode" = whole ]; then
    "$tool" decode "$dir/hostile.cis" "$dir/hostile.png" 2>"$dir/err"
  else
    "$tool" decode --progressive "$dir/pass" "$dir/hostile.cis" 2>"$dir/err"
  fi
  status=$?
  [ "$status" -eq 1 ] || { echo "$mode: exit status $status, expected 1"; exit 1; }
  grep -q "allow" "$dir/err" || { echo "$mode: not refused by the budget:"; cat "$dir/err"; exit 1; }
done
cat "$dir/err"
