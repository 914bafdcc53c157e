#!/bin/sh
# plenar-host with the control library, headless, default settings, on every JDK found (the
# default one, then any JDK 21 or 25 under /usr/lib/jvm): where page Java runs and what a
# close costs.
# - A Java2D applet in a first and a later control draws, measures text and lists fonts,
#   beside a control that starts the runtime's font set-up at its close; the first draws
#   again after that close.
# - An applet whose thread overrides every overridable Thread method closes, while the
#   page's second control starts an applet and still answers a click; the host exits.
# - Six controls whose korvexDestroy never returns (and whose servers are told to wait for
#   page code far longer than the test) end with the page: only the browser's bound can end
#   them, so the host exiting by itself shows it held.
# - Probe applets reach no network, loopback included (refused by the security manager,
#   or unreachable from the engine server's own network namespace), read no file of the
#   host's working folder nor the home folder, write none (refused by the security
#   manager or the server's file confinement), and their System.exit and Runtime.halt end
#   only their controls: the page's other applet still answers a click.
# - The page's Java threads live in a child process, never in plenar-host's.
# Skips when no JDK's libjvm.so is found.
# Usage: plenar_host_java_process_test.sh PLENAR_HOST LIBPLENAR APPLETS_FOLDER
set -eu
host=$1
library=$2
applets=$3
test_name=plenar_host_java_process
. "$(dirname "$0")/./java_test_setup.sh"
refused_here "$applets/Greeter.kvx"

control() {
  printf '<object id="%s" classid="clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1" width="320" height="240">\n' "$1"
  [ -z "${2:-}" ] || printf '  <param name="SRC" value="file://%s/%s.kvx">\n' "$applets" "$2"
  printf '</object>\n'
}
page() {
  { printf '<!DOCTYPE html>\n<html><body>\n'; cat; printf '</body></html>\n'; } >"$work/page.html"
}
# Runs the page with the script; the outer bound only catches a host that never exits.
run() {
  status=0
  PLENAR_JVM=$machine JAVA_TOOL_OPTIONS="${2:-}" timeout 600 "$host" --headless \
    --library "$library" --timeout 300 --script "$work/script" "$work/page.html" \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -ne 124 ] || fail "$1: plenar-host did not exit"
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
  ! grep -q '^timeout' "$work/out" || fail "$1: the script timed out"
}

machines=$jvm
# Whether the kernel offers the file confinement that engine servers put themselves under.
landlock=yes
if command -v python3 >/dev/null; then
  python3 -c 'import ctypes, sys; sys.exit(ctypes.CDLL(None).syscall(444, None, 0, 1) <= 0)' ||
    landlock=no
fi
for other in /usr/lib/jvm/*-21-*/lib/server/libjvm.so /usr/lib/jvm/*-25-*/lib/server/libjvm.so; do
  [ -f "$other" ] && machines="$machines $other"
done
for machine in $machines; do
  on="on $machine"

  { control first TextureDraws; control fonts FontsAtClose; control later; } | page
  cat >"$work/script" <<END
select first
wait-loaded 120000
wait-event OnSendMessage
select fonts
wait-loaded 120000
wait-event OnSendMessage
close
select later
call LoadKorvex "$applets/TextureDraws.kvx"
wait-loaded 120000
wait-event OnSendMessage
select first
mouse-down left 160 120
mouse-up left 160 120
wait-event OnSendMessage
END
  run "Java2D $on"
  said=$(grep 'OnSendMessage' "$work/out" | grep -v '^event fonts' | sort)
  drew='OnSendMessage "drew true ff0000 true"'
  [ "$said" = "$(printf 'event first %s\nevent first %s\nevent later %s' "$drew" "$drew" "$drew")" ] ||
    fail "Java2D $on: the applets said: $said"

  { control hostile OverridesThread; control second; } | page
  cat >"$work/script" <<END
select hostile
wait-loaded 120000
wait-event OnSendMessage
select second
call LoadKorvex "$applets/Greeter.kvx"
wait-loaded 120000
wait-event OnSendMessage
select hostile
close
select second
mouse-down left 160 120
mouse-up left 160 120
wait-event OnSendMessage
END
  run "Thread overrides $on"
  grep -q '^closed hostile$' "$work/out" || fail "Thread overrides $on: the first control did not close"
  said=$(grep '^event second OnSendMessage ' "$work/out" || true)
  [ "$said" = "$(printf 'event second OnSendMessage "started"\nevent second OnSendMessage "clicked"')" ] ||
    fail "Thread overrides $on: the second applet said: $said"

  for n in 1 2 3 4 5 6; do control "stuck$n" LoopingDestroy; done | page
  : >"$work/script"
  for n in 1 2 3 4 5 6; do printf 'select stuck%s\nwait-loaded 120000\n' "$n" >>"$work/script"; done
  run "Six stuck ends $on" "-Dplenar.javaCallLimitMs=3600000"
  [ "$(grep -c '^closed stuck' "$work/out")" -eq 6 ] || fail "Six stuck ends $on: not all closed"

  { control probe Probe; control halter ProbeHalt; control other Greeter; } | page
  cat >"$work/script" <<END
select probe
wait-loaded 120000
wait-event OnSendMessage 120000
wait-event OnSendMessage 120000
select halter
wait-loaded 120000
wait-event OnSendMessage 120000
select other
wait-loaded 120000
wait-event OnSendMessage 120000
select probe
mouse-down left 160 120
mouse-up left 160 120
select halter
mouse-down left 160 120
mouse-up left 160 120
select other
mouse-down left 160 120
mouse-up left 160 120
wait-event OnSendMessage
END
  # The probes look for "secret" and write "made" in their working folder, the host's.
  printf 'private\n' >"$work/secret"
  rm -f "$work/made"
  (cd "$work" && run "Probe $on")
  said=$(grep '^event probe OnSendMessage "network' "$work/out" || true)
  case $said in
    *'"network AccessControlException'*|*'Network is unreachable"'|*'Permission denied"'|\
    *'Address family not supported by protocol"') ;;
    *'Connection refused"')
      # Only where the system gives no user namespaces is the loopback there to refuse.
      ! unshare -Urn true 2>/dev/null || fail "Probe $on: the applet reached the loopback: $said" ;;
    *) fail "Probe $on: the applet said: $said" ;;
  esac
  for probe in probe halter; do
    said=$(grep "^event $probe OnSendMessage \"files" "$work/out" || true)
    case $said in
      *'read=refused'*'write=refused'*'home=refused'*) ;;
      *)
        # A JDK without a security manager relies on the kernel's file confinement alone.
        [ "$landlock" = no ] || fail "Probe $on: $probe reached files: $said" ;;
    esac
  done
  [ ! -e "$work/made" ] || fail "Probe $on: a probe wrote outside its temporary folder"
  grep -q '^event other OnSendMessage "clicked"$' "$work/out" ||
    fail "Probe $on: the other applet did not answer after the probes' exit and halt"

  # Where the page's Java runs: its threads are in a child, never in the host.
  control only Greeter | page
  printf 'select only\nwait-loaded\nwait-event OnSendMessage\nwait-event OnLoadAborted\n' \
    >"$work/script"
  PLENAR_JVM=$machine "$host" --headless --library "$library" --timeout 120 \
    --script "$work/script" "$work/page.html" >"$work/out" 2>"$work/err" &
  pid=$!
  tries=0
  until grep -q '^event only OnSendMessage "started"' "$work/out"; do
    tries=$((tries + 1))
    [ "$tries" -lt 1200 ] || { kill "$pid"; fail "where $on: the applet never started"; }
    sleep 0.1
  done
  host_threads=$(cat /proc/"$pid"/task/*/comm)
  child_threads=$(for child in $(cat /proc/"$pid"/task/*/children); do
    cat /proc/"$child"/task/*/comm; done)
  kill "$pid"
  wait "$pid" || true
  ! printf '%s\n' "$host_threads" | grep -q 'Korvex page\|Finalizer\|Reference Handl' ||
    fail "where $on: Java threads in plenar-host"
  printf '%s\n' "$child_threads" | grep -q 'Korvex page' ||
    fail "where $on: no page thread in a child of plenar-host"
done
echo "plenar_host_java_process: ok"
