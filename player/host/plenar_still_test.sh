#!/bin/sh
# The still page played through the engine server draws what it draws in process: with an
# empty settings folder, a run in process, then ForceOoPEngine set with plenar-settings and
# the same run through kvxe (the Java log on, whose console shows that a server started).
# Both print the same events, and the snapshot and a scripted window-png of the served run
# equal the in-process ones byte for byte. The served window
# shows the engine's frames as they arrive over their own connection, possibly after the
# load events, so its window is taken several times and one picture must match.
# Usage: plenar_still_test.sh PLENAR_HOST PLENAR_SETTINGS STILL_PAGE
set -eu
host=$1
settings=$2
page=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
mkdir "$XDG_CONFIG_HOME"
fail() {
  echo "FAIL: $*"
  cat "$work"/*.out "$work"/*.err 2>/dev/null
  exit 1
}
server="$(dirname "$host")/kvxe"
[ -x "$server" ] || fail "no kvxe beside plenar-host"
shots="1 2 3 4 5 6 7 8"
{
  echo wait-loaded
  for i in $shots; do printf 'pause 400\nwindow-png %s\n' "$work/window-$i.png"; done
} >"$work/window.script"
# play NAME: the page's snapshot run and its window-png run, each file and output kept
# under NAME.
play() {
  "$host" --headless --param AntiAliasing=1 --param DisableHW=true --snapshot "$work/out.png" \
    "$page" >"$work/$1.out" 2>"$work/$1.err" || fail "$1: exit $?"
  mv "$work/out.png" "$work/$1.png"
  "$host" --headless --param AntiAliasing=1 --param DisableHW=true --script "$work/window.script" \
    "$page" >"$work/$1-window.out" 2>"$work/$1-window.err" || fail "$1 window: exit $?"
  for i in $shots; do
    grep -Eq "^window-png plenar $work/window-$i.png 640x480\$" "$work/$1-window.out" ||
      fail "$1: no window-png $i"
    mv "$work/window-$i.png" "$work/$1-window-$i.png"
  done
  grep -Eq "^snapshot plenar $work/out.png [0-9]+\$" "$work/$1.out" || fail "$1: no snapshot"
  grep '^event ' "$work/$1.out" >"$work/$1.events"
  grep -qxF "event plenar OnLoadFinished" "$work/$1.events" || fail "$1: no OnLoadFinished"
}

# The Java log's console opens on standard error whenever a server starts (and only
# then), so that a run that quietly stayed in process cannot pass.
started() { cat "$work/$1.err" "$work/$1-window.err" | grep -c "^Korvex Sun Java Console" || true; }
"$settings" set 'HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer' SunJavaLog dword 1 ||
  fail "plenar-settings: exit $?"
play in-process
[ "$(started in-process)" = 0 ] || fail "the in-process runs started kvxe"
"$settings" set 'HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer' ForceOoPEngine dword 1 ||
  fail "plenar-settings: exit $?"
play served
# Where this machine can make no sandbox, no server starts: the object plays in process.
servers=2
[ -z "${KVX_SANDBOX_CHECK:-}" ] || "$KVX_SANDBOX_CHECK" >/dev/null || servers=0
[ "$(started served)" = "$servers" ] || fail "the served runs started $(started served) kvxe"

for out in served served-window; do
  grep -q '^status plenar "Korvex engine server failed"' "$work/$out.out" &&
    fail "$out: the engine server failed"
done
cmp -s "$work/in-process.events" "$work/served.events" ||
  fail "the events differ: $(diff "$work/in-process.events" "$work/served.events")"
cmp -s "$work/in-process.png" "$work/served.png" || fail "the snapshots differ"
matched=
for i in $shots; do
  cmp -s "$work/in-process-window-8.png" "$work/served-window-$i.png" && matched=$i
done
[ -n "$matched" ] || fail "the window pictures differ"
echo "plenar still page: ok"
