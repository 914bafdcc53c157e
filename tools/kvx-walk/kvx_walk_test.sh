#!/bin/sh
# kvx-walk through a packed room: rays, a wall, a step, a fall and a landing, and the
# command line. $1 is kvx-walk, $2 kvxf-pack, $3 the room's description.
set -u
walk=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$pack" "$3" "$work/room.kvx" || fail "cannot pack the room"

cat >"$work/script" <<'SCRIPT'
# Down onto the floor, at the wall, at the wall from too far for its box, from inside
# the wall, and into the void.
ray 0 0 1.8 0 0 -1
ray 0.5 0 1 1 0 0
ray 0 0 1 1 0 0
ray 3.2 0 1 1 0 0
ray 0 0 1.8 0 0 1

# The wall 1.0 ahead: a step of 1.0 stops 0.15 short, one of 0.5 is taken whole.
walk 2 0 1.8 1 0 0 1 1
walk 2 0 1.8 1 0 0 0.5 1
# Onto the step: the eye rises by its height at once.
walk -1.5 0 1.8 1 0 0 0 1
# One unit above standing height: falls 0.05, 0.10, ... and lands on the floor.
reset
walk 0 0 2.8 1 0 0 0 1
walk 0 0 2.75 1 0 0 0 1
walk 0 0 2.65 1 0 0 0 1
walk 0 0 2.5 1 0 0 0 1
walk 0 0 2.3 1 0 0 0 1
walk 0 0 2.05 1 0 0 0 1
# Walls and floors out of the cast: nothing below.
mode 2
eye 1.8 0.15 0.5
SCRIPT
"$walk" "$work/room.kvx" <"$work/script" >"$work/out" || fail "kvx-walk exits non-zero"
cat >"$work/expected" <<'EXPECTED'
1.8 0 0 -1
2.5 1 0 0
3.4028235e+38 0 0 0
3.4028235e+38 0 0 0
3.4028235e+38 0 0 0
2.85 0 1.8 0.85 0 0 1 0
2.5 0 1.8 0.5 0 0 1 0
-1.5 0 2.1 0 0 0.29999995 0 0
0 0 2.75 0 0 -0.05 1 0.05
0 0 2.65 0 0 -0.1 1 0.1
0 0 2.5 0 0 -0.15 1 0.15
0 0 2.3 0 0 -0.2 1 0.2
0 0 2.05 0 0 -0.25 1 0.25
0 0 1.8 0 0 -0.25 1 0
EXPECTED
diff "$work/expected" "$work/out" || fail "walk values differ"

# A malformed line stops the tool with its line number.
printf 'ray 0 0 1.8 0 0 -1\n\nray 0 0 x 0 0 -1\nray 0 0 1.8 0 0 -1\n' >"$work/bad"
if "$walk" "$work/room.kvx" <"$work/bad" >"$work/out" 2>"$work/err"; then
  fail "a malformed line exits 0"
fi
grep -q "line 3" "$work/err" || fail "the malformed line's number is not reported"
[ "$(wc -l <"$work/out")" -eq 1 ] || fail "commands after the malformed line ran"
"$walk" --help | grep -q "usage: kvx-walk" || fail "--help"
echo PASS
