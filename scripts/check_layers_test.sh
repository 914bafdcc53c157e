#!/bin/sh
# check-layers over small planted trees that share the project's layer table: each case
# writes one source that includes one header and says whether the check must name it.
# Usage: check_layers_test.sh SOURCE_DIR
set -u
source=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# One tree holds every case; a second holds only the cases that must pass.
# name | file written | what it includes | whether the check must name it (1) or not (0)
cases=$(cat <<'EOF'
down a layer|player/scene/mesh.cpp|player/format/chunk_stream.h|0
two layers down|player/engine/frame.cpp|platform/base/log.h|0
own folder|player/codecs/mesh/decoder.cpp|player/codecs/mesh/bits.h|0
codec on its own base|player/codecs/music/a.cpp|player/codecs/dsp/fft.h|0
up a layer|player/format/chunk_stream.cpp|player/scene/mesh.h|1
up from a header|platform/base/thread.h|platform/window/window.h|1
sideways|player/render/image.cpp|player/sound/sound.h|1
between codecs|player/codecs/mesh/image_use.cpp|player/codecs/image/b.h|1
across worlds|platform/forms/controls.cpp|desktop/plot/plot.h|1
plug-in into the player|xtras/netpane/a.cpp|player/host/control.h|1
library into tools|platform/xtra_host/session.cpp|tools/common/usage.h|1
library into testing|player/engine/engine.cpp|testing/common/chunk_writer.h|1
test into testing|player/engine/engine_test.cpp|testing/common/chunk_writer.h|0
test helper into testing|player/render/image_test_util.h|testing/common/chunk_writer.h|0
test into tools|player/engine/world_test.cpp|tools/common/usage.h|1
test helper in a testing folder into tools|platform/base/testing/probe.h|tools/common/usage.h|1
testing folder upward|platform/base/testing/probe.cpp|player/host/control.h|0
folder missing from the table|player/newpart/a.cpp|player/format/chunk_stream.h|1
EOF
)
plant() {  # plant TREE [only-passing]
  mkdir -p "$1/scripts"
  cp "$source/scripts/layers.txt" "$1/scripts/"
  echo "$cases" | while IFS='|' read -r name file include expected; do
    [ -n "${2:-}" ] && [ "$expected" -ne 0 ] && continue
    mkdir -p "$1/$(dirname "$file")"
    printf '#include <vector>\n#include "%s"\n' "$include" >"$1/$file"
  done
}

plant "$work/all"
python3 "$source/scripts/check-layers" "$work/all" >"$work/all.out" 2>&1
status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: the planted includes: exit $status, expected 1"
  failures=$((failures + 1))
fi
echo "$cases" | while IFS='|' read -r name file include expected; do
  named=0
  grep -q "^$file:" "$work/all.out" && named=1
  if [ "$named" -ne "$expected" ]; then
    echo "FAIL: $name: $file named $named, expected $expected"
    exit 1
  fi
done || { cat "$work/all.out"; failures=$((failures + 1)); }

plant "$work/clean" only-passing
if ! python3 "$source/scripts/check-layers" "$work/clean" >"$work/clean.out" 2>&1; then
  echo "FAIL: the includes that follow the table were refused:"
  cat "$work/clean.out"
  failures=$((failures + 1))
fi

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
