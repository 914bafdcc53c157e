#!/bin/sh
# The command line of kvxf-pack: exit status, the line named in messages, standard input,
# and no output file for a refused description. $1 is the kvxf-pack binary.
set -u
pack=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$pack" --help >"$work/help" || fail "--help exits non-zero"
grep -q "object TAG" "$work/help" || fail "--help does not describe objects"

printf 'object HEAD { head 1 2 3 4 "a" "b" "c" "d" 5 6 "e" }\n' >"$work/good.kvxd"
"$pack" "$work/good.kvxd" "$work/good.kvx" || fail "a good description is refused"
[ "$(head -c 8 "$work/good.kvx")" = "KVXF0951" ] || fail "the file does not start KVXF0951"

"$pack" - "$work/stdin.kvx" <"$work/good.kvxd" || fail "standard input is refused"
cmp -s "$work/good.kvx" "$work/stdin.kvx" || fail "standard input packs differently"

printf 'object NODE {\n  i32 1\n  f32 nope\n}\n' >"$work/bad.kvxd"
"$pack" "$work/bad.kvxd" "$work/bad.kvx" 2>"$work/err"
[ $? -eq 1 ] || fail "a bad description does not exit with 1"
grep -q "bad.kvxd:3: 'f32'" "$work/err" || fail "message without its line: $(cat "$work/err")"
[ ! -e "$work/bad.kvx" ] || fail "a refused description leaves an output file"

# "-" as the output names no file; an object whose parent is itself, a later object or none
# is refused (it would load with the object left out), with its line.
(cd "$work" && "$pack" - - <good.kvxd 2>err)
[ $? -eq 1 ] && [ ! -e "$work/-" ] && grep -q "names no output file" "$work/err" ||
  fail "kvxf-pack - - wrote a file named - or said nothing"
for parent in 2 3 -1; do
  printf 'object HEAD { head 1 2 3 4 "a" "b" "c" "d" 5 6 "e" }\nobject NODE parent %s { hex 00 }\n' \
    "$parent" >"$work/parent.kvxd"
  "$pack" "$work/parent.kvxd" "$work/parent.kvx" 2>"$work/err"
  [ $? -eq 1 ] || fail "parent $parent: accepted"
  grep -q "parent.kvxd:2: object 2 names parent $parent" "$work/err" || fail "parent $parent: $(cat "$work/err")"
  [ ! -e "$work/parent.kvx" ] || fail "parent $parent: wrote the file"
done
sed 's/parent -1/parent 1/' "$work/parent.kvxd" >"$work/child.kvxd"
"$pack" "$work/child.kvxd" "$work/child.kvx" || fail "an object under the one before is refused"

"$pack" "$work/missing.kvxd" "$work/x.kvx" 2>/dev/null
[ $? -eq 1 ] || fail "a missing description does not exit with 1"
"$pack" 2>/dev/null
[ $? -eq 1 ] || fail "no arguments do not exit with 1"
echo "kvxf-pack command line: ok"
