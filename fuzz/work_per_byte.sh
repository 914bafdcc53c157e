#!/bin/sh
# work_per_byte.sh TARGET INPUT...: replays each input (a file, or every file of a folder)
# through a fuzz target of the plain build under callgrind, which counts the instructions
# LLVMFuzzerTestOneInput retires whether or not the machine has a hardware counter, and
# prints per input its bytes, its instructions and the instructions per byte of its decode
# budget (64 MiB + 64 a byte). Exits 1 when an input passes the target's work check
# (kWorkPerBudgetByte of fuzz/work_count.h), 77 without valgrind.
case ${1:-} in
  -h | --help)
    sed -n '2,7s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
esac
[ $# -ge 2 ] || { echo "usage: work_per_byte.sh TARGET INPUT..." >&2; exit 2; }
fail() {
  echo "work_per_byte.sh: $1" >&2
  exit "$2"
}
command -v valgrind >/dev/null || fail "valgrind is not installed" 77
target=$1
shift
[ -x "$target" ] || fail "$target is not a program" 2
header=$(dirname "$0")/work_count.h
per_budget_byte=$(sed -n 's/.*kWorkPerBudgetByte = \([0-9]*\);.*/\1/p' "$header")
[ -n "$per_budget_byte" ] || fail "no kWorkPerBudgetByte in $header" 2
out=$(mktemp -d) || exit 2
trap 'rm -rf "$out"' EXIT
status=0
for input in $(find "$@" -type f | sort); do
  bytes=$(wc -c <"$input")
  if ! KVX_WORK_COUNTED_OUTSIDE=1 valgrind --tool=callgrind --toggle-collect=LLVMFuzzerTestOneInput \
      --callgrind-out-file="$out/cg" "$target" "$input" >"$out/log" 2>&1; then
    echo "$input: the replay failed:" >&2
    tail -n 20 "$out/log" >&2
    status=1
    continue
  fi
  work=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log")
  budget=$((67108864 + 64 * bytes))
  verdict=ok
  if [ "$work" -gt $((per_budget_byte * budget)) ]; then
    verdict="over the limit of $((per_budget_byte * budget))"
    status=1
  fi
  awk -v n="$input" -v b="$bytes" -v w="$work" -v a="$budget" -v v="$verdict" \
    'BEGIN { printf "%s %s bytes %s instructions %.3f per budget byte %s\n", n, b, w, w / a, v }'
done
exit $status
