#!/bin/sh
# plenar-host with the control library, headless: the scene sample loads and gives a PNG
# snapshot, also from the sample page; an object with a wrong magic shows its load error at
# the first mouse move; a missing object aborts the load; the classic ("0100") sample shows
# the navigation menu on a right click, and a drag turns it.
# Usage: plenar_headless_test.sh PLENAR_HOST LIBPLENAR SCENE_KVX CLASSIC_KVX SAMPLE_PAGE
set -eu
host=$1
library=$2
scene=$3
classic=$4
page=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The players' settings go to a registry file of this run.
export XDG_CONFIG_HOME="$work/config"
fail() {
  echo "FAIL: $*"
  cat "$work/out" "$work/err" 2>/dev/null
  exit 1
}
run() { "$host" --headless --library "$library" --timeout 120 "$@" >"$work/out" 2>"$work/err"; }
has() { grep -qxF "$1" "$work/out" || fail "no line: $1"; }

run --snapshot "$work/scene.png" "$scene" || fail "scene: exit $?"
has "event plenar OnSceneLoaded"
has "event plenar OnLoadFinished"
grep -Eq "^snapshot plenar $work/scene.png [0-9]+\$" "$work/out" || fail "no snapshot line"
[ "$(head -c 4 "$work/scene.png" | tail -c 3)" = "PNG" ] || fail "the snapshot is no PNG"

printf 'NOT A KORVEX OBJECT, ONLY TEXT\n' >"$work/wrong.kvx"
printf 'pause 500\nmouse-move 10 10\n' >"$work/wrong.script"
run --script "$work/wrong.script" "$work/wrong.kvx" || fail "wrong magic: exit $?"
has 'status plenar "Korvex ERROR: Unknown or defect object! Try to upgrade your player!"'

printf 'version\n' >"$work/version.script"
run --script "$work/version.script" "$work/missing.kvx" || fail "missing: exit $?"
has "event plenar OnLoadAborted"
has 'version = "5.3.0.228"'
# Right button held, F12: the settings dialog, answered with "Force OoP engine" checked.
cat >"$work/settings.script" <<END
wait-loaded
dialog 1 249=on
mouse-down right 20 20
key-down F12
key-up F12
mouse-up right 20 20
END
run --script "$work/settings.script" "$scene" || fail "settings: exit $?"
grep -q '^dialog plenar 216 message="Korvex scene" options= state=219:0,220:[01],221:[01],222:[01],218:0,248:0,249:0,250:0 -> 1$' \
  "$work/out" || fail "no settings dialog line"
tab=$(printf '\t')
grep -q "^value${tab}ForceOoPEngine${tab}dword${tab}1\$" "$XDG_CONFIG_HOME/korvex/registry" ||
  fail "ForceOoPEngine was not written"

run --snapshot "$work/page.png" "$page" || fail "page: exit $?"
has "event plenar OnLoadFinished"
grep -Eq "^snapshot plenar $work/page.png [0-9]+\$" "$work/out" || fail "no page snapshot"

cat >"$work/classic.script" <<END
wait-loaded
snapshot $work/before.png
menu 40006
mouse-down right 100 100
mouse-up right 100 100
drag left 100 100 200 180
snapshot $work/after.png
END
run --script "$work/classic.script" "$classic" || fail "classic: exit $?"
has "menu plenar 40014+,40005,40006,40007,40010,40019,40008,40020,40022 -> 40006"
cmp -s "$work/before.png" "$work/after.png" && fail "the drag left the picture as it was"
echo "plenar headless: ok"
