#!/bin/sh
# plenar-host with the control library, headless, on the applet sample's page with a real
# Java virtual machine: the applet says it started, and a scripted left click on the cube
# reaches its callback, whose message the page's OnSendMessage receives; in process, and
# then in the engine server (ForceOoPEngine) with the Java log (SunJavaLog), whose console
# carries what the applet printed. Given the folder of the test applets, it then opens, in
# process, pages whose applet never returns (from its start, from a click's callback, or
# from its end): each page is closed when its script ends, and plenar-host must exit by
# itself, long before the outer bound. Skips when no JDK's libjvm.so is found.
# Usage: plenar_host_applet_test.sh PLENAR_HOST LIBPLENAR APPLET_PAGE PLENAR_SETTINGS
#        [TEST_APPLETS_FOLDER]
set -eu
host=$1
library=$2
page=$3
settings=$4
applets=${5:-}
test_name=plenar_host_applet
. "$(dirname "$0")/./java_test_setup.sh"
refused_here "$page"

# Each wait lasts as long as the whole run: a loaded machine may take any time to start the
# Java virtual machine, and a page whose start never returns loads only once the player has
# abandoned that call (after its limit on page code), so no shorter bound holds. The run's
# own bound, and the outer one, only catch a host that never gets there.
run_s=300
wait_ms=$((run_s * 1000))
# The cube spans x 160 to 250 of the 320 x 240 control wherever its motion has taken it.
cat >"$work/click.script" <<END
wait-loaded $wait_ms
wait-event OnSendMessage $wait_ms
mouse-down left 200 120
mouse-up left 200 120
wait-event OnSendMessage $wait_ms
END
play() {
  PLENAR_JVM=$jvm JAVA_TOOL_OPTIONS=-Xcheck:jni "$host" --headless --library "$library" \
    --timeout $run_s --script "$work/click.script" "$page" >"$work/out" 2>"$work/err" ||
    fail "$1: exit status $?"
  ! grep -q 'WARNING in native method\|FATAL ERROR in native method' "$work/err" ||
    fail "$1: JNI warnings"
  messages=$(grep '^event plenar OnSendMessage ' "$work/out" || true)
  [ "$messages" = "$(printf 'event plenar OnSendMessage "started"\nevent plenar OnSendMessage "clicked Cube"')" ] ||
    fail "$1: messages: $messages"
}
play "in process"
viewer='HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer'
"$settings" set "$viewer" ForceOoPEngine dword 1 || fail "plenar-settings: exit $?"
"$settings" set "$viewer" SunJavaLog dword 1 || fail "plenar-settings: exit $?"
play "in the engine server"
grep -q '^Korvex Sun Java Console$' "$work/err" || fail "no Java console"
grep -q '^Spinner: started$' "$work/err" || fail "the applet's output missed the console"
"$settings" set "$viewer" ForceOoPEngine dword 0 || fail "plenar-settings: exit $?"
# The test applets' cube sits in the middle of their 320 x 240 control.
[ -n "$applets" ] || { echo "plenar_host_applet: ok"; exit 0; }
for applet in LoopingStart LoopingEvent LoopingDestroy; do
  cat >"$work/page.html" <<END
<!DOCTYPE html>
<html><body>
<object id="plenar" classid="clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1" width="320" height="240">
  <param name="SRC" value="file://$applets/$applet.kvx">
</object>
</body></html>
END
  case $applet in
    LoopingStart) printf 'wait-loaded %s\nwait-event OnSendMessage %s\n' $wait_ms $wait_ms \
                    >"$work/script" ;;
    *) printf 'wait-loaded %s\nmouse-down left 160 120\nmouse-up left 160 120\nwait-event OnSendMessage %s\n' \
         $wait_ms $wait_ms >"$work/script" ;;
  esac
  # The outer bound only catches a host that never exits.
  status=0
  PLENAR_JVM=$jvm JAVA_TOOL_OPTIONS=-Xcheck:jni timeout 600 "$host" --headless \
    --library "$library" --timeout $run_s --script "$work/script" "$work/page.html" \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -ne 124 ] || fail "$applet: plenar-host did not exit"
  [ "$status" -eq 0 ] || fail "$applet: exit status $status"
  ! grep -q 'WARNING in native method\|FATAL ERROR in native method' "$work/err" ||
    fail "$applet: JNI warnings"
  grep -q '^event plenar OnSendMessage ' "$work/out" || fail "$applet: the applet said nothing"
  ! grep -q '^timeout' "$work/out" || fail "$applet: the script timed out"
done
echo "plenar_host_applet: ok"
