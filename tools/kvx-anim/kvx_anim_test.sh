#!/bin/sh
# kvx-anim on a 60-frame animation of "Cube" (rest at 1 2 3, frame f's key moves by f along
# X): frames 10 to 40 played over one second show frames 10, 25, 39 and 40, each local
# transform the rest transform times that frame's key; a vertex track plays on a mesh; bad
# arguments, files, objects and tracks exit with 1. $1 is kvx-anim, $2 kvxf-pack.
set -u
anim=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

{
  echo 'version "0951"'
  echo 'object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }'
  echo 'object "OBJ " { str "scene" }'
  echo 'object DMMY parent 2 { chunk NODE { node "Cube" at 1 2 3 } chunk MMOV { i32 4 60 } end }'
  echo 'object MMES parent 2 { meshnode "Face" 5 frames 3 { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }'
  echo 'object MEBK { keyframes { ksps 4 {'
  f=0
  while [ $f -lt 60 ]; do echo "  key $f $f 0 0 0 0 0"; f=$((f + 1)); done
  echo '} } }'
  echo 'object VEBK { vertexkeyframes { vsck "Face" {'
  echo '  frame 0 0 0  1 0 0  0 1 0'
  echo '  frame 0 0 1  1 0 1  0 1 1'
  echo '  frame 0 0 2  1 0 2  0 1 2'
  echo '} } }'
} >"$work/anim.kvxd"
"$pack" "$work/anim.kvxd" "$work/anim.kvx" || fail "the scene does not pack"

"$anim" "$work/anim.kvx" Cube --frames 10:40 --at 0,500,999.4,1000 >"$work/out" ||
  fail "kvx-anim exits non-zero"
row() { echo "1 0 0 $1 0 1 0 2 0 0 1 3 0 0 0 1"; }
printf '%s\t%s\t%s\t%s\n' \
  0 10 "$(row 11)" "$(row 11)" \
  500 25 "$(row 26)" "$(row 26)" \
  999.4 39 "$(row 40)" "$(row 40)" \
  1000 40 "$(row 41)" "$(row 41)" >"$work/expected"
cmp -s "$work/out" "$work/expected" || fail "transforms differ: $(cat "$work/out")"

"$anim" --vertex --at 0,40 "$work/anim.kvx" Face >"$work/vertices" || fail "--vertex exits non-zero"
printf '0\t0\t0 0 0 1 0 0 0 1 0\n40\t1\t0 0 1 1 0 1 0 1 1\n' >"$work/expected"
cmp -s "$work/vertices" "$work/expected" || fail "vertices differ: $(cat "$work/vertices")"

for args in "--at 0 $work/anim.kvx Nobody" "--at 0 --vertex $work/anim.kvx Cube" \
            "--animation Walk --at 0 $work/anim.kvx Cube" "--at 5,1 $work/anim.kvx Cube" \
            "--frames 3 --at 0 $work/anim.kvx Cube" "$work/anim.kvx Cube" \
            "--at 0 $work/missing.kvx Cube"; do
  # shellcheck disable=SC2086
  "$anim" $args >/dev/null 2>"$work/err"
  [ $? -eq 1 ] || fail "'$args' does not exit with 1"
  [ -s "$work/err" ] || fail "'$args' gives no message"
done
echo "kvx-anim: ok"
