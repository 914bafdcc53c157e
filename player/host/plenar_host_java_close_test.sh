#!/bin/sh
# plenar-host with the control library, headless, on pages whose first applet holds what a
# player's close or another player's start could wait on, shrugs off its stops, or hands
# work to the runtime's pools, leaves finalisers or a thread whose every overridable method
# never returns; with and without ForceOoPEngine (its Java plays in an engine server either
# way).
# While the first applet is at it, the page's second control loads an applet with
# LoadKorvex, which starts; the first control closes; the second applet's click still
# reaches it; and plenar-host exits by itself when the script ends, long before the outer
# bound. Skips when no JDK's libjvm.so is found.
# Usage: plenar_host_java_close_test.sh PLENAR_HOST LIBPLENAR PLENAR_SETTINGS APPLETS_FOLDER
set -eu
host=$1
library=$2
settings=$3
applets=$4
test_name=plenar_host_java_close
. "$(dirname "$0")/./java_test_setup.sh"
refused_here "$applets/Greeter.kvx"
viewer='HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer'

# The test applets' cube sits in the middle of their 320 x 240 control.
cat >"$work/script" <<END
select hostile
wait-loaded
wait-event OnSendMessage
select second
call LoadKorvex "$applets/Greeter.kvx"
wait-loaded
wait-event OnSendMessage
select hostile
close
select second
mouse-down left 160 120
mouse-up left 160 120
wait-event OnSendMessage
END
for mode in 0 1; do
  "$settings" set "$viewer" ForceOoPEngine dword $mode || fail "plenar-settings: exit $?"
  for applet in HoldsMainClass HoldsKorv HoldsOutput CatchesDeath RuntimePools Finalizes \
    OverridesThread; do
    cat >"$work/page.html" <<END
<!DOCTYPE html>
<html><body>
<object id="hostile" classid="clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1" width="320" height="240">
  <param name="SRC" value="file://$applets/$applet.kvx">
</object>
<object id="second" classid="clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1" width="320" height="240">
</object>
</body></html>
END
    what="$applet (engine server $mode)"
    # The outer bound only catches a host that never exits.
    status=0
    PLENAR_JVM=$jvm JAVA_TOOL_OPTIONS=-Xcheck:jni timeout 600 "$host" --headless \
      --library "$library" --timeout 300 --script "$work/script" "$work/page.html" \
      >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -ne 124 ] || fail "$what: plenar-host did not exit"
    [ "$status" -eq 0 ] || fail "$what: exit status $status"
    ! grep -q '^timeout' "$work/out" || fail "$what: the script timed out"
    ! grep -q 'WARNING in native method\|FATAL ERROR in native method' "$work/err" ||
      fail "$what: JNI warnings"
    grep -q '^closed hostile$' "$work/out" || fail "$what: the first control did not close"
    said=$(grep '^event second OnSendMessage ' "$work/out" || true)
    [ "$said" = "$(printf 'event second OnSendMessage "started"\nevent second OnSendMessage "clicked"')" ] ||
      fail "$what: the second applet said: $said"
  done
done
"$settings" set "$viewer" ForceOoPEngine dword 0 || fail "plenar-settings: exit $?"
echo "plenar_host_java_close: ok"
