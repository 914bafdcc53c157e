#!/bin/sh
# decode_budget.sh KVXF-CHUNK: a method-2 payload of runs that decodes to more than a load
# of its bytes may hold (64 MiB and 64 bytes a coded byte) is refused after at most that
# many bytes; the same runs stating a length within it decode whole.
tool=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
# One token: a group of four zeros repeated 241 times (5 bytes give 964); 2^17 of them.
printf '\377\0\0\0\0' >"$dir/runs"
i=0
while [ "$i" -lt 17 ]; do
  cat "$dir/runs" "$dir/runs" >"$dir/twice" && mv "$dir/twice" "$dir/runs"
  i=$((i + 1))
done
printf '\377\377\377\377' | cat - "$dir/runs" >"$dir/hostile"  # claims 4 GiB
size=$(wc -c <"$dir/hostile")
allowed=$((67108864 + 64 * size))
out=$({ "$tool" decode --method 2 <"$dir/hostile" 2>"$dir/err"; echo $? >"$dir/status"; } | wc -c)
[ "$(cat "$dir/status")" -eq 1 ] || { echo "exit status $(cat "$dir/status"), expected 1"; exit 1; }
grep -q "allow" "$dir/err" || { echo "no budget message:"; cat "$dir/err"; exit 1; }
[ "$out" -le "$allowed" ] || { echo "$out bytes decoded, $allowed allowed"; exit 1; }
# 1000 tokens stating their 964 000 bytes: within the budget, decoded whole.
head -c 5000 "$dir/runs" >"$dir/some"
printf '\240\265\016\0' | cat - "$dir/some" >"$dir/valid"
out=$("$tool" decode --method 2 <"$dir/valid" | wc -c)
[ "$out" -eq 964000 ] || { echo "valid payload gave $out bytes, expected 964000"; exit 1; }
echo "refused after $out of $allowed allowed bytes"
