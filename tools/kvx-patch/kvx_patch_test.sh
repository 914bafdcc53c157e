#!/bin/sh
# kvx_patch_test.sh KVX_PATCH [REAL_SOURCE REAL_TARGET]: round trips through make and
# apply give cmp-equal files; the figures and exit codes are the documented ones.
set -eu
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

expect_status() {
  want=$1; shift
  set +e
  "$@" >out.txt 2>err.txt
  got=$?
  set -e
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $* exited $got, wanted $want" >&2
    cat err.txt >&2
    exit 1
  fi
}

round_trip() {
  "$tool" make "$1" "$2" p.kvp >figures.txt
  grep -Eq '^blocks [0-9]+ literals [0-9]+ bytes [0-9]+$' figures.txt
  bytes=$(sed 's/.* bytes //' figures.txt)
  [ "$bytes" -eq "$(wc -c <p.kvp)" ]
  [ "$(head -c 3 p.kvp)" = KVP ]
  "$tool" apply "$1" p.kvp out.bin >applied.txt
  [ "$(cat applied.txt)" = "bytes $(wc -c <"$2" | tr -d ' ')" ]
  cmp "$2" out.bin
}

# Synthetic: an edited copy, an empty file each way, a file against itself.
head -c 300000 /dev/urandom >a.bin
{ head -c 1000 a.bin; printf 'inserted'; tail -c +1500 a.bin; head -c 5000 a.bin; } >b.bin
: >empty.bin
round_trip a.bin b.bin
grep -q '^blocks [1-9][0-9]* literals 8 ' figures.txt
round_trip a.bin a.bin
grep -q '^blocks 1 literals 0 ' figures.txt
round_trip empty.bin a.bin
grep -q '^blocks 0 literals 300000 ' figures.txt
round_trip a.bin empty.bin
grep -q '^blocks 0 literals 0 bytes 12$' figures.txt

# Real binaries when they fit.
if [ $# -ge 3 ] && [ "$(wc -c <"$2")" -lt 16777216 ] && [ "$(wc -c <"$3")" -lt 16777216 ]; then
  round_trip "$2" "$3"
  round_trip "$2" "$2"
fi

# --help: the usage on standard output only, exit 0; an unknown option: the usage on
# standard error only, exit 1.
expect_status 0 "$tool" --help
grep -q '^usage: kvx-patch make' out.txt
[ ! -s err.txt ]
for unknown in --frob -x; do
  expect_status 1 "$tool" "$unknown"
  grep -q '^usage: kvx-patch make' err.txt
  [ ! -s out.txt ]
done

# Errors: usage and unreadable input 1, a patch that does not apply 1, too large 2.
expect_status 1 "$tool"
expect_status 1 "$tool" frob a.bin b.bin c.bin
expect_status 1 "$tool" make missing.bin b.bin c.bin
expect_status 1 "$tool" apply a.bin a.bin c.bin
head -c 11 p.kvp >short.kvp
expect_status 1 "$tool" apply a.bin short.kvp c.bin
[ ! -e c.bin ]
truncate -s 16777216 big.bin
expect_status 2 "$tool" make big.bin a.bin c.bin
expect_status 2 "$tool" make a.bin big.bin c.bin
expect_status 2 "$tool" apply big.bin p.kvp c.bin
truncate -s 16777215 edge.bin
expect_status 0 "$tool" make edge.bin a.bin c.bin
echo ok
