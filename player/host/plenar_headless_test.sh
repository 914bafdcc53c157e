#!/bin/sh
# plenar-host with the control library, headless: the scene sample loads and gives a PNG
# snapshot, also from the sample page; an object with a wrong magic shows its load error at
# the first mouse move; empty, text and cut objects end their load as aborted at once;
# TriggerEvent answers whether the object has the event; the status text gives the
# header's counts; a missing object aborts the load; the classic ("0100") sample shows
# the navigation menu on a right click, and a drag turns it; the property page sets SRC. Once the settings dialog forced
# the engine server, the scene plays through kvxe with the same events, and a server killed
# during a pause leaves the control reporting it and playing in process.
# Usage: plenar_headless_test.sh PLENAR_HOST LIBPLENAR SCENE_KVX CLASSIC_KVX SAMPLE_PAGE
#        KVXF_PACK SCENE_KVXD
set -eu
host=$1
library=$2
scene=$3
classic=$4
page=$5
pack=$6
scene_description=$7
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
grep '^event ' "$work/out" | sort >"$work/events.in-process"

# The page hears whether a trigger reached an event of the object; the first mouse move
# shows the object's name and counts from its header.
printf 'wait-loaded 100000\ncall TriggerEvent Spin\ncall TriggerEvent NoSuchEvent\nmouse-move 10 10\n' \
  >"$work/trigger.script"
run --script "$work/trigger.script" "$scene" || fail "trigger: exit $?"
[ "$(grep '^call plenar TriggerEvent' "$work/out" | tr '\n' ' ')" = \
  "call plenar TriggerEvent = true call plenar TriggerEvent = false " ] ||
  fail "TriggerEvent does not tell a known event from an unknown one"
has 'status plenar "Korvex Object:Korvex scene Polygons:12 Vertices:8"'
# The counts are the meshes' whatever a description's header says: the scene packed
# from a description whose header claims one vertex and no polygon shows its cube's.
sed 's/^  head 8 12 /  head 1 0 /' "$scene_description" >"$work/miscounted.kvxd"
grep -q '^  head 1 0 ' "$work/miscounted.kvxd" || fail "the scene's header line has moved"
"$pack" "$work/miscounted.kvxd" "$work/miscounted.kvx" || fail "kvxf-pack refused the scene"
run --script "$work/trigger.script" "$work/miscounted.kvx" || fail "miscounted: exit $?"
has 'status plenar "Korvex Object:Korvex scene Polygons:12 Vertices:8"'

printf 'NOT A KORVEX OBJECT, ONLY TEXT\n' >"$work/wrong.kvx"
printf 'pause 500\nmouse-move 10 10\n' >"$work/wrong.script"
run --script "$work/wrong.script" "$work/wrong.kvx" || fail "wrong magic: exit $?"
has 'status plenar "Korvex ERROR: Unknown or defect object! Try to upgrade your player!"'

# Objects that do not load end their load at once as aborted, never as loaded, and the
# player stays and says why in the status text as it aborts, before any mouse move: an
# empty file, text, and the scene cut in half (its data ends before its own end). The
# wait for the load fails the run, after the script went on.
: >"$work/empty.kvx"
head -c $(($(wc -c <"$scene") / 2)) "$scene" >"$work/cut.kvx"
printf 'wait-loaded 100000\nversion\n' >"$work/failed.script"
for failed in "empty.kvx|Korvex ERROR: Unknown or defect object! Try to upgrade your player!" \
  "wrong.kvx|Korvex ERROR: Unknown or defect object! Try to upgrade your player!" \
  "cut.kvx|Korvex ERROR: Error loading Korvex Object!"; do
  file=${failed%%|*}
  set +e
  run --script "$work/failed.script" "$work/$file"
  status=$?
  set -e
  [ "$status" = 1 ] || fail "$file: exit $status"
  grep -q "failed.script:1: wait-loaded: plenar: the object did not load" "$work/err" ||
    fail "$file: the wait did not say the load aborted"
  has 'version = "5.3.0.228"'
  has "event plenar OnLoadAborted"
  has "status plenar \"${failed#*|}\""
  for event in OnSceneLoaded OnLoadFinished; do
    grep -qxF "event plenar $event" "$work/out" && fail "$file: $event"
  done
done

# Without a script the run is the host's own load: an object that does not load fails it.
for failed in empty.kvx wrong.kvx cut.kvx; do
  set +e
  run "$work/$failed"
  status=$?
  set -e
  [ "$status" = 1 ] || fail "$failed without a script: exit $status"
  grep -q "the object did not load" "$work/err" || fail "$failed without a script: no word why"
done

printf 'version\n' >"$work/version.script"
run --script "$work/version.script" "$work/missing.kvx" || fail "missing: exit $?"
has "event plenar OnLoadAborted"
has 'version = "5.3.0.228"'
# The property page in its frame: OK with a new file name and the view switch sets both;
# Cancel keeps them.
cat >"$work/page.script" <<END
dialog 1 205=x.kvx 204=on
page
get SRC
get ViewFinished
dialog 2 205=y.kvx
page
get SRC
END
run --script "$work/page.script" "$work/missing.kvx" || fail "page: exit $?"
has "dialog plenar 115 message=\"Object Size:\" options= state=205:\"$work/missing.kvx\",204:0 -> 1"
has "page plenar applied"
has 'get plenar ViewFinished = true'
has 'page plenar cancelled'
[ "$(grep -c '^get plenar SRC = "x.kvx"$' "$work/out")" = 2 ] || fail "SRC is not x.kvx twice"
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

# Through the engine server from here on, when it is built beside the library.
server="$(dirname "$library")/kvxe"
if [ -x "$server" ]; then
  run --snapshot "$work/served.png" "$scene" || fail "served scene: exit $?"
  grep '^event ' "$work/out" | sort >"$work/events.served"
  cmp -s "$work/events.in-process" "$work/events.served" ||
    fail "the served scene's events differ: $(diff "$work/events.in-process" "$work/events.served")"
  grep -Eq "^snapshot plenar $work/served.png [0-9]+\$" "$work/out" || fail "no served snapshot"
  [ "$(head -c 4 "$work/served.png" | tail -c 3)" = "PNG" ] || fail "the served snapshot is no PNG"
  grep -q '^status plenar "Korvex engine server failed"' "$work/out" &&
    fail "the server failed"
fi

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

# kill -9 of the server during a pause (which, while a player runs in a server, passes in
# real time): the next call answers, the failure is told, the object reopens in process
# (its load, begun by the control itself, is the second OnLoadFinished) and a snapshot
# follows. (Where this machine can make no sandbox, no server starts, and the served runs
# above played in process.)
if [ -x "$server" ] && { [ -z "${KVX_SANDBOX_CHECK:-}" ] || "$KVX_SANDBOX_CHECK" >/dev/null; }; then
  cat >"$work/kill.script" <<END
wait-loaded
pause 5000
get Frame
wait-event OnLoadFinished
wait-event OnLoadFinished 100000
snapshot $work/reopened.png
END
  # The earlier run's output goes first: the background job truncates it only when it
  # starts, and its old OnLoadFinished would send the kill to a server mid-handshake.
  rm -f "$work/out" "$work/err"
  "$host" --headless --library "$library" --timeout 120 --script "$work/kill.script" "$scene" \
    >"$work/out" 2>"$work/err" &
  host_pid=$!
  until grep -qxF "event plenar OnLoadFinished" "$work/out" 2>/dev/null; do
    kill -0 "$host_pid" 2>/dev/null || fail "plenar-host ended before the scene loaded"
    sleep 0.1
  done
  # One grep over every process's status: a program per process would take longer than the
  # pause on a loaded machine. Looked for again for a while, as a loaded machine may be slow
  # to show the child; the script's second wait for a load waits for the kill in any case.
  server_pid=
  tries=0
  while [ -z "$server_pid" ] && [ "$tries" -lt 100 ]; do
    for status in $(grep -l "^PPid:[[:space:]]*$host_pid\$" /proc/[0-9]*/status 2>/dev/null); do
      if grep -q "^Name:[[:space:]]*kvxe\$" "$status" 2>/dev/null; then
        server_pid=${status#/proc/}
        server_pid=${server_pid%/status}
      fi
    done
    [ -n "$server_pid" ] && break
    kill -0 "$host_pid" 2>/dev/null || break
    tries=$((tries + 1))
    sleep 0.2
  done
  if [ -z "$server_pid" ]; then
    kill "$host_pid" 2>/dev/null || true
    ps -o pid,ppid,comm --ppid "$host_pid" 2>/dev/null || true
    fail "no engine server runs"
  fi
  kill -9 "$server_pid"
  wait "$host_pid" || fail "killed server: exit $?"
  has 'status plenar "Korvex engine server failed"'
  grep -q '^get plenar Frame = ' "$work/out" || fail "no answer to get Frame"
  failed=$(grep -nxF 'status plenar "Korvex engine server failed"' "$work/out" | cut -d: -f1)
  reloaded=$(grep -nxF "event plenar OnLoadFinished" "$work/out" | tail -n 1 | cut -d: -f1)
  [ "$reloaded" -gt "$failed" ] || fail "no load in process after the failure"
  grep -Eq "^snapshot plenar $work/reopened.png [0-9]+\$" "$work/out" || fail "no snapshot after"
fi
echo "plenar headless: ok"
