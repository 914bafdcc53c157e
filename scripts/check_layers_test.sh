#!/bin/sh
# check-layers over small planted trees that share the project's layer table: each case
# writes one source that includes one header and says whether the check must pass.
# Usage: check_layers_test.sh SOURCE_DIR
set -u
source=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | file written | what it includes | expected exit status
while IFS='|' read -r name file include expected; do
  [ -z "$name" ] && continue
  tree="$work/$name"
  mkdir -p "$tree/scripts" "$tree/$(dirname "$file")"
  cp "$source/scripts/layers.txt" "$tree/scripts/"
  printf '#include <vector>\n#include "%s"\n' "$include" >"$tree/$file"
  python3 "$source/scripts/check-layers" "$tree" >"$work/$name.out" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $name: exit $status, expected $expected"
    cat "$work/$name.out"
    failures=$((failures + 1))
  elif [ "$expected" -ne 0 ] && ! grep -q "^$file" "$work/$name.out"; then
    echo "FAIL: $name: the report does not name $file"
    cat "$work/$name.out"
    failures=$((failures + 1))
  fi
done <<'EOF'
down a layer|player/scene/mesh.cpp|player/format/chunk_stream.h|0
two layers down|player/engine/engine.cpp|platform/base/log.h|0
own folder|player/codecs/mesh/a.cpp|player/codecs/mesh/b.h|0
codec on its own base|player/codecs/music/a.cpp|player/codecs/dsp/fft.h|0
up a layer|player/format/chunk_stream.cpp|player/scene/mesh.h|1
up from a header|platform/base/thread.h|platform/window/window.h|1
sideways|player/render/image.cpp|player/sound/sound.h|1
between codecs|player/codecs/mesh/a.cpp|player/codecs/image/b.h|1
across worlds|platform/forms/controls.cpp|desktop/plot/plot.h|1
plug-in into the player|xtras/netpane/a.cpp|player/host/control.h|1
library into tools|platform/xtra_host/session.cpp|tools/common/usage.h|1
library into testing|player/engine/engine.cpp|testing/common/chunk_writer.h|1
test into testing|player/engine/engine_test.cpp|testing/common/chunk_writer.h|0
test helper into testing|player/render/image_test_util.h|testing/common/chunk_writer.h|0
testing folder upward|platform/base/testing/probe.cpp|player/host/control.h|0
folder missing from the table|player/newpart/a.cpp|player/format/chunk_stream.h|1
EOF

# The table itself: a circle or a line naming an unknown folder is unusable (status 2).
for table in "player/format: player/scene
player/scene: player/format" "player/format: player/nowhere"; do
  tree="$work/table"
  rm -rf "$tree"
  mkdir -p "$tree/scripts" "$tree/player/format"
  printf '%s\n' "$table" >"$tree/scripts/layers.txt"
  python3 "$source/scripts/check-layers" "$tree" >"$work/table.out" 2>&1
  status=$?
  if [ "$status" -ne 2 ]; then
    echo "FAIL: table '$table': exit $status, expected 2"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "check-layers: all cases as expected"
