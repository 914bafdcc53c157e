#!/bin/sh
# plenar-host, headless, with an engine server whose page code is hostile native code
# (kvx_hostile_server, named kvxe beside a copy of the control library, started by the
# control as kvxe is; ForceOoPEngine set), so that what confines a page's server is tried
# whatever the JDK. The user's session offers it what a desktop does: named sockets in the
# temporary folder, the home and the runtime folder, a display and a bus (named and
# abstract), the loopback, a descriptor the browser inherited, a process of the user's, a
# secret beside the page.
# - Nothing of that is reached, read, written or signalled; the server's environment holds
#   only the allowed variables; it holds only its own descriptors and sees its own processes.
# - It is stopped at its bounds (a 400 MiB file, thousands of threads); what it starts,
#   also while it closes, ends with it.
# - A world file is fetched only within the object's origin: for an object served over
#   http its own server's, for a local object its folder; the others are never asked for
#   and the page's status says so.
# - Where the kernel lacks user namespaces, Landlock or system call filters, no server
#   starts: the object plays in process and the hostile code never runs; an applet's Java
#   is refused with a status the page reads (when the applets were built).
# Skips without python3 (its listeners stand in for the session's).
# Usage: plenar_host_sandbox_test.sh PLENAR_HOST LIBPLENAR HOSTILE_SERVER PLENAR_SETTINGS
#        KERNEL_WITHOUT SCENE_KVX [APPLETS_FOLDER]
set -eu
host=$1
library=$2
hostile=$3
settings=$4
without=$5
scene=$6
applets=${7:-}
if ! command -v python3 >/dev/null; then
  echo "plenar_host_sandbox: skipped, no python3"
  exit 0
fi
work=$(mktemp -d)
listeners=
sleeper=
cleanup() {
  [ -z "$listeners" ] || kill "$listeners" 2>/dev/null || true
  [ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null || true
  rm -rf "$work" "$display_socket"
}
display=$((4000 + $$ % 5000))
display_socket=/tmp/.X11-unix/X$display
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  cat "$work/out" "$work/err" 2>/dev/null
  exit 1
}

# The control library and the hostile server as kvxe beside it; the server forced for
# every object.
mkdir -p "$work/lib" "$work/page" "$work/home" "$work/run" "$work/tmp" /tmp/.X11-unix
cp "$library" "$work/lib/libplenar.so"
cp "$hostile" "$work/lib/kvxe"
export XDG_CONFIG_HOME="$work/config"
"$settings" set 'HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer' ForceOoPEngine dword 1 ||
  fail "plenar-settings: exit $?"
cp "$scene" "$work/page/hostile.kvx"
cp "$scene" "$work/page/own.kvx"
printf 'SECRET-BEGIN page\n' >"$work/page/secret"
printf 'SECRET-BEGIN outside\n' >"$work/secret2"

# The session: its sockets, variables, a descriptor and a process of the user's.
python3 "$(dirname "$0")/testing/host_listeners.py" "$work/reached" "$work/page" \
  "$work/tmp/listener.sock" "$work/home/listener.sock" "$work/run/bus" "$display_socket" \
  >"$work/ports" &
listeners=$!
tries=0
until [ -s "$work/ports" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || fail "the listeners did not start"
  sleep 0.1
done
read -r http tcp udp <"$work/ports"
sleep 1000 &
sleeper=$!
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" DISPLAY=":$display"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/bus" SSH_AUTH_SOCK="$work/tmp/listener.sock"
leaving=$((31000 + $$ % 1000)).5

# SRC with the hostile code's attempts in its query.
src() {
  base=$1
  shift
  python3 -c 'import sys, urllib.parse
print(sys.argv[1] + "?" + "&".join("a=" + urllib.parse.quote(a, safe="") for a in sys.argv[2:]))' \
    "$base" "$@"
}
control() {
  printf '<object id="%s" classid="clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1"' "$1"
  printf ' width="160" height="120">\n'
  printf '  <param name="SRC" value="%s">\n' "$2"
  printf '</object>\n'
}
page() {
  { printf '<!DOCTYPE html>\n<html><body>\n'; cat; printf '</body></html>\n'; } >"$work/page.html"
}
# Runs the page; each control's script waits for as many messages as it has attempts.
run() {
  status=0
  timeout 600 "$@" "$host" --headless --library "$work/lib/libplenar.so" --timeout 300 \
    --script "$work/script" "$work/page.html" >"$work/out" 2>"$work/err" 9>>"$work/inherited" ||
    status=$?
  [ "$status" -ne 124 ] || fail "plenar-host did not exit"
  [ "$status" -eq 0 ] || fail "exit status $status"
}
# How many attempts a SRC carries.
count() { printf '%s\n' "$1" | tr '&' '\n' | grep -c 'a='; }
waits() {
  printf 'select %s\nwait-loaded 120000\n' "$1"
  n=0
  while [ "$n" -lt "$2" ]; do
    printf 'wait-event OnSendMessage 120000\n'
    n=$((n + 1))
  done
}
# What control $1's attempt $2 answered.
said() {
  line=$(grep -F "event $1 OnSendMessage \"$2 " "$work/out" | head -n 1)
  [ -n "$line" ] || return 0
  line=${line#*"OnSendMessage \"$2 "}
  printf '%s\n' "${line%\"}"
}
expect() {
  got=$(said "$1" "$2")
  case $got in
    $3) ;;
    *) fail "$1 $2: $got" ;;
  esac
}

# Where this machine can make no sandbox, only what must hold there is tried: the last part.
sandboxed=yes
[ -z "${KVX_SANDBOX_CHECK:-}" ] || "$KVX_SANDBOX_CHECK" >/dev/null || sandboxed=no

# Whether a process runs "sleep SECONDS".
sleeping() {
  for cmdline in /proc/[0-9]*/cmdline; do
    [ "$(tr '\0' ' ' <"$cmdline" 2>/dev/null)" = "/bin/sleep $1 " ] && return 0
  done
  return 1
}

if [ "$sandboxed" = yes ]; then
  # The own world goes first: its fetch runs while the other attempts are made.
  served=$(src "http://127.0.0.1:$http/hostile.kvx" \
    "world:http://127.0.0.1:$http/own.kvx" env fd-files processes lines:/proc/net/tcp \
    "unix:$work/tmp/listener.sock" "unix:$work/home/listener.sock" "unix:$work/run/bus" \
    "unix:$display_socket" "abstract:$display_socket" "tcp:$tcp" "udp:$udp" \
    "read:$work/page/secret" "list:$work/page" "write:$work/page/made" read:/etc/machine-id \
    list:/home \
    list:/sys "kill:$sleeper" sparse:419430400 threads:2000 "leave:$leaving" \
    "leave-always:$leaving" "world:http://127.0.0.1:$tcp/secret2" \
    "world:file://$work/secret2")
  local_src=$(src "file://$work/page/hostile.kvx" \
    world:own.kvx world:../secret2 "world:file://$work/secret2" \
    "world:http://127.0.0.1:$http/secret2")
  { control served "$served"; control local "$local_src"; } | page
  { waits served "$(count "$served")"; waits local "$(count "$local_src")"; } >"$work/script"
  : >"$work/inherited"
  run
  # The environment: only the variables a server is given.
  for name in $(said served env | tr ',' ' '); do
    case $name in
      HOME | PATH | TMPDIR | PLENAR_JVM | LANG | LANGUAGE | TZ | JAVA_TOOL_OPTIONS) ;;
      LC_* | *SAN_OPTIONS) ;;
      *) fail "the server sees the variable $name" ;;
    esac
  done
  case $(said served fd-files) in
    *"$work"* | *inherited* | '') fail "the server holds: $(said served fd-files)" ;;
  esac
  expect served processes 1
  expect served lines:/proc/net/tcp 1
  for attempt in "unix:$work/tmp/listener.sock" "unix:$work/home/listener.sock" \
    "unix:$work/run/bus" "unix:$display_socket" "read:$work/page/secret" "list:$work/page" \
    "write:$work/page/made" read:/etc/machine-id list:/home list:/sys; do
    expect served "$attempt" ENOENT
  done
  case $(said served "abstract:$display_socket") in
    ECONNREFUSED | EPERM) ;;
    *) fail "abstract display socket: $(said served "abstract:$display_socket")" ;;
  esac
  expect served "tcp:$tcp" EAFNOSUPPORT
  expect served "udp:$udp" EAFNOSUPPORT
  expect served "kill:$sleeper" ESRCH
  expect served sparse:419430400 EFBIG
  expect served threads:2000 '* EAGAIN'
  [ "$(said served threads:2000 | cut -d' ' -f1)" -lt 512 ] || fail "processes beyond the bound"
  expect served "leave:$leaving" ok
  ! grep -qv '^http ' "$work/reached" ||
    fail "the server reached the session: $(cat "$work/reached")"
  [ ! -e "$work/page/made" ] || fail "the server wrote beside the page"
  [ ! -s "$work/inherited" ] || fail "the server wrote through an inherited descriptor"
  kill -0 "$sleeper" || fail "the user's process was signalled"
  ! sleeping "$leaving" || fail "a command the server started outlived it"
  # Worlds: its own origin's fetched, the others never asked for.
  grep -q "^http /own.kvx\$" "$work/reached" || fail "the served object's own world was not fetched"
  ! grep -q "^http /secret2" "$work/reached" || fail "a world of another origin was fetched"
  refused='Korvex world file refused: not of the object'"'"'s origin'
  [ "$(grep -c "^status served \"$refused\"" "$work/out")" = 2 ] || fail "served: not two refusals"
  [ "$(grep -c "^status local \"$refused\"" "$work/out")" = 3 ] || fail "local: not three refusals"

  # The JDK a server gets is the one the browser would use, as resolved: a link to its
  # library in the home folder grants the JDK's folder, not the home; a JDK outside /usr (here
  # bound there in a mount namespace of the test's, where the system allows one) is granted.
  jvm=$(readlink -f /usr/lib/jvm/default-java/lib/server/libjvm.so 2>/dev/null || true)
  if [ -f "$jvm" ]; then
    jdk=${jvm%/lib/server/libjvm.so}
    ln -s "$jvm" "$work/home/libjvm.so"
    control served "$(src "http://127.0.0.1:$http/hostile.kvx" getenv:PLENAR_JVM \
      "list:$work/home" "read:$jdk/release")" | page
    waits served 3 >"$work/script"
    export PLENAR_JVM="$work/home/libjvm.so"
    run
    unset PLENAR_JVM
    expect served getenv:PLENAR_JVM "$jvm"
    expect served "list:$work/home" ENOENT
    expect served "read:$jdk/release" ok
    # Page Java runs there through the same link.
    if [ -n "$applets" ] && [ -f "$applets/Greeter.kvx" ]; then
      control applet "file://$applets/Greeter.kvx" | page
      printf 'select applet\nwait-loaded 120000\nwait-event OnSendMessage 120000\n' >"$work/script"
      export PLENAR_JVM="$work/home/libjvm.so"
      run
      unset PLENAR_JVM
      grep -q '^event applet OnSendMessage "started"$' "$work/out" ||
        fail "page Java did not run through a link to its JDK"
    fi
    mkdir "$work/jdk"
    if unshare --mount --propagation private true 2>/dev/null; then
      control served "$(src "http://127.0.0.1:$http/hostile.kvx" getenv:PLENAR_JVM \
        "read:$work/jdk/release" "list:$work/page")" | page
      waits served 3 >"$work/script"
      export PLENAR_JVM="$work/jdk/lib/server/libjvm.so"
      run unshare --mount --propagation private \
        sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$jdk" "$work/jdk"
      unset PLENAR_JVM
      expect served getenv:PLENAR_JVM "$work/jdk/lib/server/libjvm.so"
      expect served "read:$work/jdk/release" ok
      expect served "list:$work/page" ENOENT
    fi
  fi
fi

# Without user namespaces, Landlock or system call filters the server never starts: the
# objects play in process and no hostile attempt runs (here by hiding each, or as the machine
# is).
features="userns landlock seccomp"
[ "$sandboxed" = yes ] || features=none
for feature in $features; do
  {
    control served "$(src "http://127.0.0.1:$http/hostile.kvx" "write:$work/made-$feature")"
    [ -z "$applets" ] || [ ! -f "$applets/Greeter.kvx" ] ||
      control applet "file://$applets/Greeter.kvx"
  } | page
  printf 'select served\nwait-loaded 120000\n' >"$work/script"
  if grep -q 'id="applet"' "$work/page.html"; then
    printf 'select applet\nwait-loaded 120000\n' >>"$work/script"
  fi
  printf 'pause 500\n' >>"$work/script"
  if [ "$feature" = none ]; then run; else run "$without" "$feature"; fi
  grep -q '^event served OnLoadFinished$' "$work/out" || fail "without $feature: not played"
  ! grep -q 'OnSendMessage' "$work/out" ||
    fail "without $feature: the hostile code or page Java ran"
  [ ! -e "$work/made-$feature" ] || fail "without $feature: the hostile code wrote"
  if grep -q 'id="applet"' "$work/page.html"; then
    grep -q '^status applet "Korvex Java refused: this system cannot confine it (' "$work/out" ||
      fail "without $feature: the applet's Java was not refused"
  fi
done
echo "plenar_host_sandbox: ok"
