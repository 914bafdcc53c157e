#!/bin/sh
# plenar-host with the control library, headless, on the applet sample's page with a real
# Java virtual machine: the applet says it started, and a scripted left click on the cube
# reaches its callback, whose message the page's OnSendMessage receives; in process, and
# then in the engine server (ForceOoPEngine) with the Java log (SunJavaLog), whose console
# carries what the applet printed. Skips when no JDK's libjvm.so is found.
# Usage: plenar_host_applet_test.sh PLENAR_HOST LIBPLENAR APPLET_PAGE PLENAR_SETTINGS
set -eu
host=$1
library=$2
page=$3
settings=$4
jvm=
for home in "${JAVA_HOME:-}" /usr/lib/jvm/default-java; do
  if [ -n "$home" ] && [ -f "$home/lib/server/libjvm.so" ]; then
    jvm=$home/lib/server/libjvm.so
    break
  fi
done
if [ -z "$jvm" ]; then
  echo "plenar_host_applet: skipped, no Java virtual machine found"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
fail() {
  echo "FAIL: $*"
  cat "$work/out" "$work/err" 2>/dev/null
  exit 1
}

# The cube spans x 160 to 250 of the 320 x 240 control wherever its motion has taken it.
cat >"$work/click.script" <<END
wait-loaded
wait-event OnSendMessage
mouse-down left 200 120
mouse-up left 200 120
wait-event OnSendMessage
END
play() {
  PLENAR_JVM=$jvm JAVA_TOOL_OPTIONS=-Xcheck:jni "$host" --headless --library "$library" \
    --timeout 120 --script "$work/click.script" "$page" >"$work/out" 2>"$work/err" ||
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
echo "plenar_host_applet: ok"
