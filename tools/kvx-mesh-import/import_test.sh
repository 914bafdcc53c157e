#!/bin/sh
# kvx-mesh-import on a real mesh, the file it writes listed by kvxf-dump, and a refused
# input. $1 kvx-mesh-import, $2 kvxf-dump.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
"$1" /usr/share/assimp/models/OFF/Wuson.off "$work/w.kvx" >/dev/null || fail "import failed"
# The file's 3205 vertices, those at one place joined: 2117.
"$2" --json "$work/w.kvx" >"$work/dump" || fail "dump failed"
grep -q '"vertices": 2117, "faces": 3732' "$work/dump" || fail "wrong counts: $(cat "$work/dump")"
# The content root that reads the file brings its main and progress layers.
grep -q '"tag": "RLYR", "parent": 0, "attached": false, "order": 5000, "kind": 0' "$work/dump" ||
  fail "no main layer: $(cat "$work/dump")"
grep -q '"order": 9900, "kind": 1, "visible": false' "$work/dump" ||
  fail "no progress layer: $(cat "$work/dump")"
"$1" /usr/share/assimp/models/invalid/empty.off "$work/x.kvx" 2>/dev/null
[ $? -eq 1 ] || fail "an empty mesh is not refused"
[ ! -e "$work/x.kvx" ] || fail "a refused mesh leaves a file"
# Compressed: smaller, and read back with the same counts and box as the raw form.
for model in OFF/Wuson.off OBJ/spider.obj OBJ/WusonOBJ.obj; do
  in=/usr/share/assimp/models/$model
  "$1" "$in" "$work/r.kvx" >/dev/null || fail "$model: raw import failed"
  "$1" --compress "$in" "$work/c.kvx" >/dev/null || fail "$model: compressed import failed"
  [ "$(wc -c <"$work/c.kvx")" -lt "$(wc -c <"$work/r.kvx")" ] || fail "$model: not compressed"
  raw=$("$2" --json "$work/r.kvx" | grep '"MMES"') || fail "$model: raw dump failed"
  packed=$("$2" --json "$work/c.kvx" | grep '"MMES"') || fail "$model: compressed dump failed"
  [ "$raw" = "$packed" ] || fail "$model: $packed differs from $raw"
  # In an engine the mesh node has its mesh object, whose vertex extents are the box.
  box=$(echo "$raw" | sed -n 's/.*"box": \(\[[^]]*\]\).*/\1/p')
  count=$(echo "$raw" | sed -n 's/.*"vertices": \([0-9]*\),.*/\1/p')
  "$2" --engine --json "$work/r.kvx" >"$work/engine" || fail "$model: engine dump failed"
  grep -q "\"class\": \"mesh\", \"node\": \"MMES\"" "$work/engine" || fail "$model: no mesh object"
  grep -qF "\"vertices\": $count, \"extents\": $box, \"centroid\": [" "$work/engine" ||
    fail "$model: engine view differs: $(grep '"mesh"' "$work/engine" | sed 's/"properties".*"vertices"/.../')"
done
echo "kvx-mesh-import command line: ok"
